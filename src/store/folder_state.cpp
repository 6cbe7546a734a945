#include "store/folder_state.h"

#include "base/log.h"
#include "pod/auth/sign_in_error.h"
#include "pod/client/pod_paths.h"
#include "store/mail_folders.h"

namespace corvane {
namespace {

QString statePath(const QString& folder)
{
    if (!pod::isValidContainerName(folder))
        throw pod::PodError(QStringLiteral("Invalid folder name \"%1\"").arg(folder).toStdString());
    return folder + QLatin1Char('/') + QLatin1String(kFolderStateFileName);
}

std::optional<Json> decodeObject(const QString& text)
{
    Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

MessageFlags entryOf(const Json& state, const QString& id, MessageFlags missing)
{
    const auto found = state.find(id.toStdString());
    if (found == state.end())
        return missing;
    return MessageFlags::fromJson(found->is_object() ? *found : Json::object());
}

void logStore(const QString& message)
{
    logLine(u"pod_mail_store", message);
}

constexpr int kMaxWriteAttempts = 5;

} // namespace

FolderStateFiles::FolderStateFiles(pod::PodClient& pod) : m_pod(pod) {}

FolderStateFiles::~FolderStateFiles() = default;

void FolderStateFiles::reset()
{
    m_queues.clear();
}

std::shared_ptr<pod::AsyncMutex> FolderStateFiles::queueOf(const QString& folder)
{
    auto& queue = m_queues[folder];
    if (!queue)
        queue = std::make_shared<pod::AsyncMutex>(&m_context);
    return queue;
}

QCoro::Task<QUrl> FolderStateFiles::stateFileUrl(const QString& folder)
{
    co_return co_await m_pod.fileUrl(pod::dataDirectoryPath() + QLatin1Char('/') + statePath(folder));
}

QCoro::Task<Json> FolderStateFiles::_readFolderStateRaw(QString folder)
{
    try {
        const QString text = co_await m_pod.readResource(statePath(folder));
        if (auto object = decodeObject(text))
            co_return std::move(*object);
    } catch (const std::exception&) {
    }
    co_return Json::object();
}

QCoro::Task<void> FolderStateFiles::_writeFolderStateRaw(QString folder, Json object)
{
    pod::WriteOptions options;
    options.encrypted = true;
    options.overwrite = true;
    co_await m_pod.writeResource(statePath(folder), QString::fromStdString(object.dump()), options);
}

QCoro::Task<FolderStateFiles::StateRead> FolderStateFiles::readForUpdate(QString folder)
{
    // Only a file that is not there, or whose content cannot be opened anyway, may be started
    // afresh; a passing failure (network, access, server) must not turn the folder's state
    // into a single entry, so it goes to the caller.
    const QUrl url = co_await stateFileUrl(folder);
    const std::optional<pod::StoredResource> stored = co_await m_pod.fetch(url);
    if (!stored)
        co_return StateRead{Json::object(), std::nullopt};
    QString text;
    try {
        text = co_await m_pod.keys().openDocument(url, stored->body);
    } catch (const pod::UnreadableContent& error) {
        logStore(QStringLiteral("state of %1 cannot be decrypted, starting afresh: %2").arg(folder, QString::fromUtf8(error.what())));
        co_return StateRead{Json::object(), stored->etag};
    }
    std::optional<Json> object = decodeObject(text);
    if (!object)
        logStore(QStringLiteral("state of %1 is not a JSON object, starting afresh").arg(folder));
    co_return StateRead{object.value_or(Json::object()), stored->etag};
}

QCoro::Task<void> FolderStateFiles::writeChecked(QString folder, const Json& object, const StateRead& read)
{
    const QString text = QString::fromStdString(object.dump());
    if (!read.etag || read.etag->isEmpty()) {
        // A new file is created only if still missing; a server without validators gets
        // the plain write (the queue still orders this process's own updates).
        pod::WriteOptions options;
        options.encrypted = true;
        options.overwrite = read.etag.has_value();
        co_await m_pod.writeResource(statePath(folder), text, options);
        co_return;
    }
    const QUrl url = co_await stateFileUrl(folder);
    const QByteArray body = co_await m_pod.keys().encryptDocument(url, text);
    pod::WriteCondition condition;
    condition.ifMatch = *read.etag;
    co_await m_pod.put(url, body, QStringLiteral("text/turtle"), condition);
}

QCoro::Task<void> FolderStateFiles::update(QString folder, std::function<void(Json&)> change)
{
    const auto queue = queueOf(folder);
    const auto guard = co_await queue->lock();
    for (int attempt = 1;; ++attempt) {
        StateRead read = co_await readForUpdate(folder);
        change(read.object);
        bool changedMeanwhile = false;
        try {
            co_await writeChecked(folder, read.object, read);
        } catch (const pod::PreconditionFailed&) {
            if (attempt == kMaxWriteAttempts)
                throw;
            changedMeanwhile = true;  // another program wrote it: read its content and change that
        }
        if (!changedMeanwhile)
            co_return;
    }
}

QCoro::Task<void> FolderStateFiles::_updateFolderFlags(QString folder, QString id, std::optional<bool> read,
                                                       std::optional<bool> starred)
{
    co_await update(folder, [id, read, starred](Json& state) {
        const MessageFlags current = entryOf(state, id, MessageFlags{false, false});
        const MessageFlags next{read.value_or(current.read), starred.value_or(current.starred)};
        state[id.toStdString()] = next.toJson();
    });
}

QCoro::Task<void> FolderStateFiles::markMessagesRead(QString folder, QStringList ids)
{
    co_await update(folder, [ids](Json& state) {
        for (const QString& id : ids) {
            const MessageFlags current = entryOf(state, id, MessageFlags{false, false});
            state[id.toStdString()] = MessageFlags{true, current.starred}.toJson();
        }
    });
}

QCoro::Task<QHash<QString, MessageFlags>> FolderStateFiles::_loadFolderFlags(QString folder, QStringList ids)
{
    QHash<QString, MessageFlags> flags;
    const QUrl url = co_await stateFileUrl(folder);
    // One GET tells whether the state file is there and what it holds (a status request
    // first would cost a listing one more round trip to the server).
    pod::ResourceStatus status = pod::ResourceStatus::Exists;
    std::optional<pod::StoredResource> stored;
    try {
        stored = co_await m_pod.fetch(url);
        if (!stored)
            status = pod::ResourceStatus::NotFound;
    } catch (const pod::SignInError&) {
        throw;
    } catch (const pod::PodError&) {
        status = pod::ResourceStatus::Unknown;  // forbidden, a server error or no answer
    }
    if (status == pod::ResourceStatus::NotFound && !ids.isEmpty()) {
        // Created in the folder's queue, and only if still missing there (create-only, so
        // also when another program got in first): an update that made the file first
        // has entries that must stay.
        const auto queue = queueOf(folder);
        const auto guard = co_await queue->lock();
        Json state = Json::object();
        for (const QString& id : ids)
            state[id.toStdString()] = MessageFlags{true, false}.toJson();
        bool created = true;
        try {
            co_await writeChecked(folder, state, StateRead{});
        } catch (const pod::PreconditionFailed&) {
            created = false;
        }
        if (created) {
            for (const QString& id : ids)
                flags.insert(id, MessageFlags{true, false});
            co_return flags;
        }
        status = pod::ResourceStatus::Exists;  // written meanwhile: read below
    }
    if (status == pod::ResourceStatus::NotFound) {
        for (const QString& id : ids)
            flags.insert(id, MessageFlags{true, false});
        co_return flags;
    }
    if (status != pod::ResourceStatus::Exists) {
        logLine(u"pod_mail_store",
                QStringLiteral("state of %1 cannot be told, showing its messages as unread").arg(folder));
    }
    Json state = Json::object();
    if (stored) {
        // As `_readFolderStateRaw`: content that does not open or decode counts as empty.
        try {
            if (auto object = decodeObject(co_await m_pod.keys().openDocument(url, stored->body)))
                state = std::move(*object);
        } catch (const std::exception&) {
        }
    } else if (status == pod::ResourceStatus::Exists) {
        state = co_await _readFolderStateRaw(folder);
    }
    for (const QString& id : ids)
        flags.insert(id, entryOf(state, id, MessageFlags{false, false}));
    co_return flags;
}

} // namespace corvane
