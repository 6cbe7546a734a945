/*
 * Takes folder ids apart and builds them, and derives message file names, by plain string work
 * without state or Pod access. accountFolder leaves out the role "inbox", and accountRoleForFolder
 * reads a missing role back as "inbox", so the two must change together.
 */
#include "store/mail_folders.h"

#include "model/message_id.h"

namespace corvane {
namespace {

const QLatin1String kAccountPrefix("account-");
const QLatin1String kInbox("inbox");

} // namespace

bool isAccountFolder(const QString& folder)
{
    return folder.startsWith(kAccountPrefix);
}

std::optional<QString> accountIdForFolder(const QString& folder)
{
    if (!isAccountFolder(folder))
        return std::nullopt;
    const QString rest = folder.mid(kAccountPrefix.size());
    // "account-ab1-sent" leaves "ab1-sent" with the dash at 3, giving "ab1"; "account-ab1" has no
    // further dash and gives "ab1" whole.
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    return dash < 0 ? rest : rest.left(dash);
}

std::optional<QString> accountRoleForFolder(const QString& folder)
{
    if (!isAccountFolder(folder))
        return std::nullopt;
    const QString rest = folder.mid(kAccountPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    return dash < 0 ? QString(kInbox) : rest.mid(dash + 1);
}

bool isInboxFolder(const QString& folder)
{
    // For a folder such as "sent" the role is empty, and an empty optional never equals a string.
    return folder == kInbox || accountRoleForFolder(folder) == QString(kInbox);
}

bool isReceivingFolder(const QString& folder)
{
    return folder == kInbox || isAccountFolder(folder);
}

QString accountFolder(const QString& accountId, const QString& role)
{
    if (role == kInbox)
        return kAccountPrefix + accountId;
    return kAccountPrefix + accountId + QLatin1Char('-') + role;
}

QString mailFileNameFor(const QString& folder, const QString& id)
{
    if (isAccountFolder(folder)) {
        // An id that does not parse as external keeps the plain name below, even in an account
        // folder.
        if (const auto external = parseExternalMessageId(id))
            return QStringLiteral("ext-") + external->key + QStringLiteral(".ttl");
    }
    return id + QStringLiteral(".ttl");
}

QString mailFileName(const QString& folder, const Message& message)
{
    return mailFileNameFor(folder, message.id);
}

bool isMessageFileName(const QString& folder, const QString& name)
{
    if (name.endsWith(QLatin1String(".ttl")))
        return !name.endsWith(QLatin1String(kFolderStateFileName));
    return isReceivingFolder(folder) && !name.contains(QLatin1Char('.'));
}

} // namespace corvane
