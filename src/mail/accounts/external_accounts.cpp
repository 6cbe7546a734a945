#include "mail/accounts/external_accounts.h"

#include "mail/mail_server_exception.h"
#include "model/json_fields.h"
#include "model/model_error.h"
#include "pod/client/pod_paths.h"
#include "store/mail_folders.h"
#include "store/pod_mail_store.h"

#include <QRandomGenerator>

namespace corvane {
namespace {

const QStringList kSyncedRoles = {QStringLiteral("inbox"), QStringLiteral("sent"), QStringLiteral("drafts")};

std::string key(const QString& text)
{
    return text.toStdString();
}

/// The roles whose cursors (and, but for the inbox, Pod folders) no longer match the account.
QStringList resetRoles(const MailAccount& before, const MailAccount& after)
{
    const auto& a = before.incoming;
    const auto& b = after.incoming;
    if (a.has_value() != b.has_value() || (a && (a->protocol != b->protocol || a->server.host != b->server.host)))
        return kSyncedRoles;
    if (!a)
        return {};
    QStringList roles;
    for (const QString& role : kSyncedRoles) {
        if (a->pathFor(role) != b->pathFor(role))
            roles.append(role);
    }
    return roles;
}

} // namespace

Observable<QList<MailAccount>>& mailAccounts()
{
    static Observable<QList<MailAccount>> value;
    return value;
}

QString syncCursorKey(const QString& accountId, const QString& role)
{
    if (role == QLatin1String("inbox"))
        return accountId;
    return accountId + QLatin1Char('/') + role;
}

QString newAccountId()
{
    static const char digits[] = "0123456789abcdef";
    QString id;
    for (int i = 0; i < 6; ++i)
        id.append(QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]));
    return id;
}

ExternalAccounts::ExternalAccounts(pod::PodClient& pod, PodMailStore& mail) : m_pod(pod), m_mail(mail) {}

ExternalAccounts::~ExternalAccounts() = default;

std::shared_ptr<pod::AsyncMutex> ExternalAccounts::queueOf(const QString& name)
{
    auto& queue = m_queues[name];
    if (!queue)
        queue = std::make_shared<pod::AsyncMutex>(&m_context);
    return queue;
}

void ExternalAccounts::addRemovalListener(std::function<void(const QString&)> listener)
{
    m_removalListeners.push_back(std::move(listener));
}

// --- Files ---

QCoro::Task<Json> ExternalAccounts::_readJsonFile(QString name)
{
    const QUrl url = co_await m_pod.fileUrl(pod::dataDirectoryPath() + QLatin1Char('/') + name);
    switch (co_await m_pod.status(url)) {
    case pod::ResourceStatus::NotFound:
        co_return Json::object();
    case pod::ResourceStatus::Exists:
        break;
    case pod::ResourceStatus::Forbidden:
        throw MailServerException(QStringLiteral("Access to %1 is not allowed").arg(url.toString()));
    case pod::ResourceStatus::Unknown:
        throw MailServerException(QStringLiteral("%1 in your Pod cannot be read right now; please try again.").arg(name));
    }
    const QString text = co_await m_pod.readResource(name);
    const QByteArray bytes = text.toUtf8();
    Json object = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw MailServerException(QStringLiteral("%1 in your Pod is not a JSON object; it was left as it is.").arg(name));
    co_return object;
}

QCoro::Task<void> ExternalAccounts::_writeJsonFile(QString name, Json object)
{
    pod::WriteOptions options;
    options.encrypted = true;
    options.overwrite = true;
    co_await m_pod.writeResource(name, QString::fromStdString(json_fields::dumpCompact(object)), options);
}

// --- Accounts ---

QCoro::Task<QList<MailAccount>> ExternalAccounts::readAccounts()
{
    const Json file = co_await _readJsonFile(QString::fromLatin1(kAccountsFileName));
    QList<MailAccount> accounts;
    try {
        const json_fields::Fields<Json> fields(file, kAccountsFileName);
        if (const Json* list = fields.optionalArray("accounts")) {
            for (const Json& entry : *list)
                accounts.append(MailAccount::fromJson(entry));
        }
    } catch (const ModelFormatError& error) {
        throw MailServerException(QStringLiteral("The account list in your Pod cannot be read (%1); it was left as it is.")
                                      .arg(QString::fromUtf8(error.what())));
    }
    co_return accounts;
}

QCoro::Task<QList<MailAccount>> ExternalAccounts::loadMailAccounts()
{
    QList<MailAccount> accounts = co_await readAccounts();
    mailAccounts().set(accounts);
    co_return accounts;
}

QCoro::Task<void> ExternalAccounts::writeAccountsUnlocked(QList<MailAccount> list)
{
    Json file = Json::object();
    file["version"] = 1;
    Json accounts = Json::array();
    for (const MailAccount& account : list)
        accounts.push_back(account.toJson());
    file["accounts"] = std::move(accounts);
    co_await _writeJsonFile(QString::fromLatin1(kAccountsFileName), std::move(file));
    mailAccounts().set(list);
}

QCoro::Task<void> ExternalAccounts::_writeAccounts(QList<MailAccount> list)
{
    const auto queue = queueOf(QString::fromLatin1(kAccountsFileName));
    const auto guard = co_await queue->lock();
    co_await writeAccountsUnlocked(std::move(list));
}

QCoro::Task<void> ExternalAccounts::saveMailAccount(MailAccount account)
{
    QStringList foldersToDelete;
    {
        const auto queue = queueOf(QString::fromLatin1(kAccountsFileName));
        const auto guard = co_await queue->lock();
        QList<MailAccount> list = co_await readAccounts();
        qsizetype index = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].id == account.id) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            list.append(account);
        } else {
            const MailAccount& old = list[index];
            const QStringList reset = resetRoles(old, account);
            if (!reset.isEmpty())
                co_await _clearSyncCursors(account.id, reset);
            if (old.incoming && old.incoming->syncFolders) {
                for (const QString& role : reset) {
                    if (role != QLatin1String("inbox"))
                        foldersToDelete.append(role);
                }
            }
            list[index] = account;
        }
        co_await writeAccountsUnlocked(std::move(list));
    }
    // Only once the account no longer points at them: a failure before this leaves the
    // old folders in place, never an account whose mail is gone.
    if (!foldersToDelete.isEmpty())
        co_await m_mail.deleteAccountMail(account.id, foldersToDelete);
}

QCoro::Task<void> ExternalAccounts::removeMailAccount(MailAccount account)
{
    {
        const auto queue = queueOf(QString::fromLatin1(kAccountsFileName));
        const auto guard = co_await queue->lock();
        QList<MailAccount> list = co_await readAccounts();
        const qsizetype removed = list.removeIf([&](const MailAccount& a) { return a.id == account.id; });
        if (removed > 0)
            co_await writeAccountsUnlocked(std::move(list));
        else
            mailAccounts().set(list);
    }
    co_await forgetEverythingOf(account);
}

QCoro::Task<void> ExternalAccounts::forgetEverythingOf(MailAccount account)
{
    co_await _clearSyncCursors(account.id, kSyncedRoles);
    co_await forgetOAuthTokens(account.id);
    for (const auto& listener : m_removalListeners)
        listener(account.id);
    co_await m_mail.deleteAccountMail(account.id);

    // Deleting a folder logs and carries on past a file it could not delete; the account
    // must not leave mail behind unnoticed.
    QStringList left;
    for (const QString& role : kSyncedRoles) {
        const QString folder = accountFolder(account.id, role);
        const QUrl url = co_await m_pod.containerUrl(pod::dataDirectoryPath() + QLatin1Char('/') + folder);
        if (co_await m_pod.status(url) != pod::ResourceStatus::NotFound)
            left.append(folder);
    }
    if (!left.isEmpty()) {
        throw MailServerException(
            QStringLiteral("%1 was removed, but some of its mail could not be deleted from your Pod (%2). Remove it again to finish.")
                .arg(account.label, left.join(QStringLiteral(", "))));
    }
}

void ExternalAccounts::clearMailAccounts()
{
    mailAccounts().set({});
}

// --- Refresh tokens ---

QCoro::Task<std::optional<QString>> ExternalAccounts::readOAuthRefreshToken(QString accountId)
{
    const Json file = co_await _readJsonFile(QString::fromLatin1(kOAuthFileName));
    const auto entry = file.find(key(accountId));
    if (entry == file.end() || !entry->is_object())
        co_return std::nullopt;
    const auto native = entry->find("native");
    if (native == entry->end() || !native->is_string())
        co_return std::nullopt;
    co_return QString::fromStdString(native->get<std::string>());
}

QCoro::Task<void> ExternalAccounts::writeOAuthRefreshToken(QString accountId, std::optional<QString> token)
{
    const QString name = QString::fromLatin1(kOAuthFileName);
    const auto queue = queueOf(name);
    const auto guard = co_await queue->lock();
    Json file = co_await _readJsonFile(name);
    const auto found = file.find(key(accountId));
    Json entry = found != file.end() && found->is_object() ? *found : Json::object();
    if (token) {
        entry["native"] = key(*token);
    } else {
        if (!entry.contains("native"))
            co_return;
        entry.erase("native");
    }
    if (entry.empty())
        file.erase(key(accountId));
    else
        file[key(accountId)] = std::move(entry);
    co_await _writeJsonFile(name, std::move(file));
}

QCoro::Task<void> ExternalAccounts::forgetOAuthTokens(QString accountId)
{
    const QString name = QString::fromLatin1(kOAuthFileName);
    const auto queue = queueOf(name);
    const auto guard = co_await queue->lock();
    Json file = co_await _readJsonFile(name);
    if (file.erase(key(accountId)) == 0)
        co_return;
    co_await _writeJsonFile(name, std::move(file));
}

// --- Sync cursors ---

QCoro::Task<std::optional<Json>> ExternalAccounts::readSyncCursor(QString cursorKey)
{
    const Json file = co_await _readJsonFile(QString::fromLatin1(kSyncStateFileName));
    const auto found = file.find(key(cursorKey));
    if (found == file.end() || found->is_null())
        co_return std::nullopt;
    co_return Json(*found);
}

QCoro::Task<void> ExternalAccounts::writeSyncCursor(QString cursorKey, std::optional<Json> cursor)
{
    const QString name = QString::fromLatin1(kSyncStateFileName);
    const auto queue = queueOf(name);
    const auto guard = co_await queue->lock();
    Json file = co_await _readJsonFile(name);
    if (cursor) {
        file[key(cursorKey)] = std::move(*cursor);
    } else if (file.erase(key(cursorKey)) == 0) {
        co_return;
    }
    co_await _writeJsonFile(name, std::move(file));
}

QCoro::Task<void> ExternalAccounts::_clearSyncCursors(QString accountId, QStringList roles)
{
    const QString name = QString::fromLatin1(kSyncStateFileName);
    const auto queue = queueOf(name);
    const auto guard = co_await queue->lock();
    Json file = co_await _readJsonFile(name);
    bool removed = false;
    for (const QString& role : roles)
        removed = file.erase(key(syncCursorKey(accountId, role))) > 0 || removed;
    if (removed)
        co_await _writeJsonFile(name, std::move(file));
}

} // namespace corvane
