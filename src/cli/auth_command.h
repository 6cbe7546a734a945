#pragma once
// corvane-cli login and logout.
//
//   login [--server URL] [--profile DIR] [--client-id ID --client-secret SECRET]
//     Without client credentials: prints the address to open in a browser and waits for
//     the sign-in to come back on the loopback redirect. The client id and secret may
//     also come from CORVANE_CLIENT_ID / CORVANE_CLIENT_SECRET (better than the command
//     line, where other users of the machine can see them).
//   logout [--profile DIR]
//     Forgets the saved session (keychain) and the profile.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

extern const char kLoginUsage[];
extern const char kLogoutUsage[];
QCoro::Task<int> loginCommand(QStringList args);
QCoro::Task<int> logoutCommand(QStringList args);

} // namespace corvane::cli
