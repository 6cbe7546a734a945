#pragma once
// corvane-cli mail commands over the Pod mail store: folders, listing (optionally as one
// JSON object per line), reading, Pod-to-Pod sending, flags, Trash, spam and the repair of
// inbox files that cannot be shown. Acts as the profile's signed-in user; the Pod's keys
// are unlocked with the security key from CORVANE_SECURITY_KEY.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

/// The command's usage text.
extern const char kMailUsage[];

/// `mail folders | list FOLDER [--json] | read FOLDER ID | send --to WEBID... --subject S
/// --body B | mark FOLDER ID read|unread|star|unstar | delete FOLDER ID | restore ID |
/// spam FOLDER ID | unspam ID | purge-trash | orphans scan|fix|delete`.
QCoro::Task<int> mailCommand(QStringList args);

} // namespace corvane::cli
