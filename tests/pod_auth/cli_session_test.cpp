// The command line's session: profile options, the non-secret profile file, and a signed-in
// session from the environment's client credentials (the headless case) against the real server.
#include "cli/session_profile.h"
#include "pod/auth/memory_secret_store.h"
#include "support/async.h"
#include "support/solid_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

using test::runTask;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const QString& value)
    {
        // The old value has to be read before qputenv overwrites it. Only the name's pointer is
        // kept, so callers pass string literals or other text that outlives this object.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, wasSet, value] : saved_) {
            // A variable that was not set is removed again, not left behind as an empty one.
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> saved_;
};

TEST(CliSessionProfile, OptionsAreTakenOutOfTheArgumentsAndTheProfileRoundTrips)
{
    // The list is edited in place: both options go together with their values, and the two other
    // arguments keep their order.
    QStringList args{"ls", "--server", "http://localhost:3000", "--profile", "/tmp/p", "x"};
    const ProfileOptions options = takeProfileOptions(args);
    EXPECT_EQ(args, QStringList({"ls", "x"}));
    EXPECT_EQ(options.directory, "/tmp/p");
    EXPECT_EQ(options.server, "http://localhost:3000");
    // An option at the end with no value after it is an error, not silently dropped. It needs a
    // named list because the function changes its argument.
    QStringList dangling{"--server"};
    EXPECT_THROW(takeProfileOptions(dangling), std::invalid_argument);

    QTemporaryDir dir;
    EXPECT_FALSE(SessionProfile::load(dir.path()));
    // The fields are the server, the WebID and the client id, in that order.
    SessionProfile{"http://localhost:3000/", "http://localhost:3000/a/profile/card#me", "id-1"}.save(dir.path());
    const auto loaded = SessionProfile::load(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->webId, "http://localhost:3000/a/profile/card#me");
    EXPECT_EQ(loaded->clientId, "id-1");
    SessionProfile::remove(dir.path());
    EXPECT_FALSE(SessionProfile::load(dir.path()));
    // The key depends on the profile directory, so two profiles do not overwrite each other's
    // entry in one secret store.
    EXPECT_NE(sessionStoreKey("/tmp/a"), sessionStoreKey("/tmp/b"));
}

TEST(CliSession, ClientCredentialsFromTheEnvironmentSignInOnEveryRunWithoutAKeychain)
{
    const auto server = test::requireSolidTestServer();
    const auto& bob = server.users[1];
    QTemporaryDir dir;
    // The profile names the server and the client id; only the secret comes from the environment.
    SessionProfile{server.baseUrl.toString(), bob.webId, bob.clientId}.save(dir.path());
    ScopedEnvironment environment;
    // Replaces whatever the machine running the test has in this variable, so that the result does
    // not depend on it.
    environment.set("CORVANE_CLIENT_ID", QString());
    environment.set("CORVANE_CLIENT_SECRET", bob.clientSecret);

    // No server is given here, so the address has to come from the profile saved above.
    auto cli = runTask(openSignedInSession({dir.path(), std::nullopt}, std::make_unique<pod::MemorySecretStore>()));
    EXPECT_EQ(cli->session().webId(), bob.webId);
    EXPECT_FALSE(runTask(cli->secrets().read(sessionStoreKey(dir.path())))) << "environment secrets are not stored";
}

// The test's keychain, shared by several sessions as the real one is.
class SharedSecrets final : public pod::SecretStore {
public:
    // A session takes ownership of its store through a unique_ptr, so each gets its own thin
    // wrapper while the entries live in `inner`. That store must outlive every wrapper.
    explicit SharedSecrets(pod::SecretStore& inner) : inner_(inner) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await inner_.read(key); }
    QCoro::Task<bool> write(QString key, QString value) override { co_return co_await inner_.write(key, value); }
    QCoro::Task<void> remove(QString key) override { co_await inner_.remove(key); }

private:
    pod::SecretStore& inner_;
};

TEST(CliSession, AnotherServerOnTheCommandLineLeavesTheSavedSignInAlone)
{
    const auto server = test::requireSolidTestServer();
    const auto& alice = server.users[0];
    QTemporaryDir dir;
    ScopedEnvironment environment;
    environment.set("CORVANE_CLIENT_ID", QString());
    environment.set("CORVANE_CLIENT_SECRET", QString());
    pod::MemorySecretStore keychain;
    {
        CliSession login(std::make_unique<SharedSecrets>(keychain), dir.path());
        runTask(login.session().signInWithClientCredentials(server.baseUrl, alice.clientId, alice.clientSecret, true));
        SessionProfile{login.session().issuer().toString(), alice.webId, alice.clientId}.save(dir.path());
    }
    // Makes sure there is an entry to lose; otherwise the later check that it was kept would say
    // nothing about the refused attempt.
    ASSERT_TRUE(runTask(keychain.read(sessionStoreKey(dir.path()))));

    const QString elsewhere = QStringLiteral("http://127.0.0.1:9/");
    try {
        runTask(openSignedInSession({dir.path(), elsewhere}, std::make_unique<SharedSecrets>(keychain)));
        // Without this line the test would pass if no exception came.
        ADD_FAILURE() << "signed in at another server";
    } catch (const pod::SignInError& error) {
        // The wording matters: a failed connection to the other address could also end in a
        // SignInError, but the refusal must come from comparing servers.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("The saved sign-in is with ")) << error.what();
    }
    EXPECT_TRUE(runTask(keychain.read(sessionStoreKey(dir.path())))) << "the saved sign-in is kept";
    // The same directory without a server option signs in again from the kept entry, which shows
    // that it is still usable and not merely present.
    auto cli = runTask(openSignedInSession({dir.path(), std::nullopt}, std::make_unique<SharedSecrets>(keychain)));
    EXPECT_EQ(cli->session().webId(), alice.webId);
}

TEST(CliSession, WithoutCredentialsOrASavedSessionAsksToLogIn)
{
    // A new directory has no profile, and the store passed below starts empty, so neither place
    // offers a sign-in to resume.
    QTemporaryDir dir;
    ScopedEnvironment environment;
    environment.set("CORVANE_CLIENT_ID", QString());
    environment.set("CORVANE_CLIENT_SECRET", QString());
    try {
        runTask(openSignedInSession({dir.path(), std::nullopt}, std::make_unique<pod::MemorySecretStore>()));
        ADD_FAILURE() << "opened a session";
    } catch (const pod::SignInError& error) {
        // Pinned word for word, because the message tells the user which command to run.
        EXPECT_STREQ(error.what(), "Not logged in: run corvane-cli login first");
    }
}

} // namespace
} // namespace corvane::cli
