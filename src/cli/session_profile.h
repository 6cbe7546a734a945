#pragma once
// The command line's signed-in session. A profile directory (--profile DIR) keeps what is
// not secret: the server, the WebID and a client id. Secrets live only in the keychain
// (the session `corvane-cli login` saved) or in the environment (CORVANE_CLIENT_ID,
// CORVANE_CLIENT_SECRET: client credentials, read on every run, for machines without a
// keychain). Every command that acts as the user gets its session from here.

#include "pod/auth/solid_session.h"
#include "pod/secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::cli {

struct SessionProfile {
    QString server;
    QString webId;
    QString clientId;  // of client credentials; empty after a browser sign-in

    /// The profile in `directory`, or none when there is none (or it cannot be read).
    static std::optional<SessionProfile> load(const QString& directory);
    /// Throws std::runtime_error when the file cannot be written.
    void save(const QString& directory) const;
    static void remove(const QString& directory);
};

/// The options every session-using command accepts.
struct ProfileOptions {
    QString directory;              // --profile DIR (default: the user's data location)
    std::optional<QString> server;  // --server URL
};

/// Removes --profile DIR and --server URL from `args` and returns them. Throws
/// std::invalid_argument when an option lacks its value.
ProfileOptions takeProfileOptions(QStringList& args);
/// The value of `--name VALUE` in `args`, removed from them; none when absent.
std::optional<QString> takeOption(QStringList& args, const QString& name);

using ProfileCommand = std::function<QCoro::Task<int>(ProfileOptions options, QStringList args, QTextStream& out)>;

/// Runs a command that acts as the profile's user: takes the profile options from `args`
/// and hands the rest to `command`. A usage error (std::invalid_argument, no arguments, or
/// a first word that is none of `verbs` when they are given: `usage`, found before anything
/// is opened) gives exit code 2, any other failure 1, each as its text on standard error.
QCoro::Task<int> runProfileCommand(QStringList args, const char* usage, ProfileCommand command, QStringList verbs = {});

/// The keychain key of the profile's saved session (one per profile directory).
QString sessionStoreKey(const QString& profileDirectory);

/// A signed-in session with the secret store it keeps its sign-in in.
class CliSession {
public:
    CliSession(std::unique_ptr<pod::SecretStore> secrets, const QString& profileDirectory);
    pod::SolidSession& session() { return *session_; }
    pod::SecretStore& secrets() { return *secrets_; }
    /// What keeps this profile's device secrets apart from other profiles' (its folder).
    const QString& secretScope() const { return scope_; }

private:
    QString scope_;
    std::unique_ptr<pod::SecretStore> secrets_;  // declared first: the session refers to it
    std::unique_ptr<pod::SolidSession> session_;
};

/// The signed-in session of the profile: client credentials from the environment when
/// CORVANE_CLIENT_SECRET is set (the id from CORVANE_CLIENT_ID or the profile), otherwise
/// the session `login` saved in the keychain. Throws "Not logged in: run corvane-cli login
/// first" when there is neither. `secrets` defaults to the platform keychain.
QCoro::Task<std::unique_ptr<CliSession>> openSignedInSession(ProfileOptions options,
                                                             std::unique_ptr<pod::SecretStore> secrets = nullptr);

} // namespace corvane::cli
