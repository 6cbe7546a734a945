/*
 * Signs the command-line user in and out. loginCommand settles the server, signs in with client
 * credentials or through the browser, and then saves a profile in the chosen directory;
 * logoutCommand ends the session and removes that profile. Usage mistakes return 2, while failures
 * of the sign-in or sign-out itself leave as exceptions.
 */
#include "cli/auth_command.h"

#include "base/app_settings.h"
#include "cli/session_profile.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/provider_discovery.h"

#include <QTextStream>

namespace corvane::cli {

const char kLoginUsage[]
    = "usage: corvane-cli login [--server URL] [--profile DIR] [--client-id ID --client-secret SECRET]";
const char kLogoutUsage[] = "usage: corvane-cli logout [--profile DIR]";

namespace {

QString fromEnvironment(const char* name)
{
    // An unset variable and one holding only spaces both come out empty, which loginCommand treats
    // as not given.
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

QCoro::Task<int> loginCommand(QStringList args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    ProfileOptions options;
    QString clientId;
    QString clientSecret;
    try {
        options = takeProfileOptions(args);
        clientId = takeOption(args, QStringLiteral("--client-id")).value_or(fromEnvironment("CORVANE_CLIENT_ID"));
        clientSecret
            = takeOption(args, QStringLiteral("--client-secret")).value_or(fromEnvironment("CORVANE_CLIENT_SECRET"));
    } catch (const std::invalid_argument& error) {
        err << error.what() << '\n' << kLoginUsage << '\n';
        co_return 2;
    }
    // The id and secret go together: with an id but no secret the comparison is false != true, and
    // the usage is shown.
    if (!args.isEmpty() || clientId.isEmpty() != clientSecret.isEmpty()) {
        err << kLoginUsage << '\n';
        co_return 2;
    }
    const auto previous = SessionProfile::load(options.directory);
    // An explicit --server wins, then the server of the saved profile, then the default, so a
    // repeated login needs no address.
    const QString serverText = options.server.value_or(
        previous && !previous->server.isEmpty() ? previous->server : appSettings().defaultSolidServer);
    const QUrl server = pod::normaliseServerUrl(serverText);

    CliSession cli(std::make_unique<pod::KeychainSecretStore>(), options.directory);
    const bool withClientCredentials = !clientId.isEmpty();
    if (withClientCredentials) {
        co_await cli.session().signInWithClientCredentials(server, clientId, clientSecret, /*remember=*/true);
    } else {
        // Capturing `out` by reference works because the sign-in is awaited while this frame is
        // alive. The flush matters: the command now waits, and buffered text would not reach the
        // user.
        co_await cli.session().signInWithBrowser(server, [&out](const QUrl& url) {
            out << "Open this address in your browser to sign in:\n  " << url.toString(QUrl::FullyEncoded) << "\n"
                << "Waiting for the browser to come back...\n"
                << Qt::flush;
        });
    }

    // Filled after the sign-in, from what the session reports and not from the typed address. The
    // client secret is not part of the profile.
    SessionProfile profile{cli.session().issuer().toString(), cli.session().webId().value_or(QString()),
                           withClientCredentials ? clientId : QString()};
    profile.save(options.directory);
    out << "Signed in as " << profile.webId << " at " << profile.server << '\n';
    // Reads the session entry back to learn whether it was really stored. A missing one only
    // causes a note, as the sign-in itself succeeded.
    if (!co_await cli.secrets().read(sessionStoreKey(options.directory))) {
        err << (withClientCredentials
                    ? "note: no keychain here, so nothing was saved; set CORVANE_CLIENT_SECRET (and CORVANE_CLIENT_ID) "
                      "for each run\n"
                    : "note: the sign-in could not be saved (no keychain, or the server gave no refresh token); "
                      "commands will ask you to log in again\n");
    }
    co_return 0;
}

QCoro::Task<int> logoutCommand(QStringList args)
{
    ProfileOptions options;
    try {
        options = takeProfileOptions(args);
    } catch (const std::invalid_argument& error) {
        QTextStream(stderr) << error.what() << '\n' << kLogoutUsage << '\n';
        co_return 2;
    }
    if (!args.isEmpty()) {
        QTextStream(stderr) << kLogoutUsage << '\n';
        co_return 2;
    }
    CliSession cli(std::make_unique<pod::KeychainSecretStore>(), options.directory);
    // Signing out comes first: if it throws, the profile is still there and the command can be
    // repeated.
    co_await cli.session().signOut();
    SessionProfile::remove(options.directory);
    QTextStream(stdout) << "Signed out.\n";
    co_return 0;
}

} // namespace corvane::cli
