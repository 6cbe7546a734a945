#pragma once
// Mail folders in the Pod's data directory and the names of message files: pure functions
// on folder ids ("inbox", "sent", "drafts", "trash", "spam", "account-{id}",
// "account-{id}-{role}"). Account ids are lowercase letters and digits, so the first "-"
// after "account-" separates an account folder's id from its role.

#include "model/message.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace corvane {

/// The base folders, in the order `ensureMailFolders` creates them.
inline constexpr std::array<const char*, 5> kBaseMailFolders = {"inbox", "sent", "drafts", "trash", "spam"};

/// The name of each folder's read/starred state file.
inline constexpr char kFolderStateFileName[] = ".state.ttl";

bool isAccountFolder(const QString& folder);
/// For an account folder, the text after "account-" up to the first "-"; otherwise none.
std::optional<QString> accountIdForFolder(const QString& folder);
/// For an account folder, "inbox" when it names no role, else the role; otherwise none.
std::optional<QString> accountRoleForFolder(const QString& folder);
/// "inbox", or an account folder of the role "inbox".
bool isInboxFolder(const QString& folder);
/// "inbox", or any account folder (all roles).
bool isReceivingFolder(const QString& folder);
/// "account-" + accountId, followed by "-" + role unless the role is "inbox".
QString accountFolder(const QString& accountId, const QString& role = QStringLiteral("inbox"));

/// The file of message `id` in `folder`: "ext-{key}.ttl" for a message imported into its
/// own account folder (the folder already says which account and role), else id + ".ttl".
QString mailFileNameFor(const QString& folder, const QString& id);
QString mailFileName(const QString& folder, const Message& message);

/// Whether a listing of `folder` counts `name` as a message file: "*.ttl" but not the
/// state file (nor any name ending like it), and in receiving folders also a name without
/// any "." (a server's own name for a delivery whose name was taken). Everything else in a
/// folder (access-control and other auxiliary documents) is not mail.
bool isMessageFileName(const QString& folder, const QString& name);

} // namespace corvane
