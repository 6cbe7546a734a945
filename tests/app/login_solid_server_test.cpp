#include "app/login/login_view_model.h"
#include "app/login/sign_in_backend.h"
#include "app/services/link_launcher.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "support/async.h"
#include "support/solid_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::runTask;

namespace {

struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

pod::SolidSessionOptions testOptions()
{
    pod::SolidSessionOptions options;
    options.loopbackRedirectUri = QUrl(QStringLiteral("http://localhost:0/redirect.html"));
    return options;
}

// The same server under another name: a session kept for one is not one for the other.
QUrl otherNameOf(const QUrl& server)
{
    QUrl other = server;
    other.setHost(QStringLiteral("127.0.0.1"));
    return other;
}

} // namespace

// The login screen on the real session and a real Solid server: a session kept on the
// device is used by Continue for its own server, and forgotten when Continue names another.
TEST(LoginWithSolidServer, ContinueUsesTheKeptSessionOnlyForItsServer)
{
    const auto server = test::requireSolidTestServer();
    const test::SolidTestUser& user = server.users.at(0);
    pod::MemorySecretStore device;
    const QString storeKey = testOptions().storeKey;
    {
        pod::SolidSession earlierRun(device, testOptions());
        runTask(earlierRun.signInWithClientCredentials(server.baseUrl, user.clientId, user.clientSecret, true));
        ASSERT_TRUE(runTask(device.read(storeKey)).has_value());
    }

    // Same server: signed in without a browser.
    {
        pod::SolidSession session(device, testOptions());
        SolidSessionSignIn backend(session);
        Snacks snacks;
        QList<QUrl> browserPages;
        LoginViewModel model(backend, snacks, [&](const QUrl& page) {
            browserPages << page;
            return false;
        });
        model.setServerUrl(server.baseUrl.toString());
        QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
        runTask(model.continueSession());
        EXPECT_EQ(signedIn.count(), 1) << snacks.shown.join(u'\n').toStdString();
        EXPECT_TRUE(browserPages.isEmpty());
        EXPECT_EQ(session.webId(), user.webId);
    }

    // Another server: the kept session is forgotten and a fresh sign-in starts there; with
    // no browser to open it ends in a message, never in a frozen screen.
    {
        pod::SolidSession session(device, testOptions());
        SolidSessionSignIn backend(session);
        Snacks snacks;
        LoginViewModel model(backend, snacks, [](const QUrl&) { return false; });
        model.setServerUrl(otherNameOf(server.baseUrl).toString());
        QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
        runTask(model.continueSession());
        EXPECT_EQ(signedIn.count(), 0);
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(snacks.shown.size(), 1);
        EXPECT_FALSE(runTask(device.read(storeKey)).has_value()) << "the other server's session must be cleared";
        EXPECT_FALSE(session.isSignedIn());
    }
}
