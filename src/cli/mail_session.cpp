/*
 * Opens everything a mail command needs, one layer on top of the other, and runs the command on
 * it. openMailSession builds the CLI session, the Pod client, the mail files and the store in that
 * order, each from the one before, and MailSession's members are destroyed in the reverse order.
 * runWithMailSession wraps this in runProfileCommand and holds the session until the command and
 * the cache writes are done.
 */
#include "cli/mail_session.h"

#include "base/preference_store.h"
#include "pod/keys/key_manager.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"

#include <QDir>

#include <stdexcept>

namespace corvane::cli {

QCoro::Task<std::unique_ptr<MailSession>> openMailSession(ProfileOptions options)
{
    auto opened = std::make_unique<MailSession>();
    // The local mail cache lives with the profile: two profiles (two users) on one machine
    // would otherwise keep replacing each other's cached folders.
    QDir().mkpath(options.directory);
    // Must come before the next statement, which moves options away, and before the mail cache is
    // first used.
    setPreferenceStore(makeFilePreferenceStore(QDir(options.directory).filePath(QStringLiteral("preferences.ini"))));
    opened->cli = co_await openSignedInSession(std::move(options));
    opened->pod = std::make_unique<pod::PodClient>(opened->cli->session(), opened->cli->secrets(),
                                                    opened->cli->secretScope());
    co_await opened->pod->podRootOf();
    pod::KeyManager& keys = opened->pod->keys();
    // The environment variable is read only when the client has no security key yet.
    if (!co_await keys.hasSecurityKey()) {
        const QString key = qEnvironmentVariable("CORVANE_SECURITY_KEY");
        if (key.isEmpty())
            throw std::runtime_error("Set CORVANE_SECURITY_KEY to unlock the Pod's mail");
        co_await keys.initialisePodKeys(key);
    }
    store::setMailKeyAccess(store::makePodClientKeyAccess(*opened->pod));
    opened->files = std::make_unique<PodMailFiles>(*opened->pod);
    opened->store = std::make_unique<PodMailStore>(*opened->files, store::mailCrypto(), store::mailCache());
    co_await opened->files->ensureMailFolders();
    co_return opened;
}

QCoro::Task<int> runWithMailSession(QStringList args, const char* usage, QStringList verbs, MailSessionCommand command)
{
    co_return co_await runProfileCommand(
        std::move(args), usage,
        [command](ProfileOptions options, QStringList rest, QTextStream& out) -> QCoro::Task<int> {
            const auto session = co_await openMailSession(std::move(options));
            const int code = co_await command(*session, std::move(rest), out);
            // Shows the results before the wait for the cache, which may take a moment. The wait
            // has to finish while the process still runs, or pending cache writes would be lost.
            out.flush();
            co_await store::mailCache().waitForStores();
            co_return code;
        },
        std::move(verbs));
}

} // namespace corvane::cli
