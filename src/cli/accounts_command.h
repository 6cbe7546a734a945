#pragma once
// corvane-cli accounts: the user's other mail accounts, stored in their Pod, managed from
// the command line over the same account store and Microsoft sign-in as the desktop
// program. Passwords come from standard input or the environment, never from arguments,
// and are never printed.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

extern const char kAccountsUsage[];

/// `accounts list [--json] | add ... | remove ID | signin-microsoft ID [--login-hint ADDRESS]`.
QCoro::Task<int> accountsCommand(QStringList args);

} // namespace corvane::cli
