// Session behaviour a real Solid server does not show on demand, against a scripted
// provider: DPoP nonce challenges, a WebID naming another issuer, redirects, bad servers.
#include "fake_provider.h"
#include "pod/auth/dpop_proof.h"
#include "pod/auth/loopback_receiver.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/auth/stored_session.h"
#include "pod/pod_storage.h"
#include "support/async.h"

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

using test::FakeProvider;
using test::runTask;

SolidSessionOptions testOptions()
{
    SolidSessionOptions options;
    options.loopbackRedirectUri = QUrl("http://localhost:0/redirect.html");
    options.clientProfileDocument = QUrl("https://corvane.invalid/client-profile.jsonld");
    return options;
}

void signIn(SolidSession& session, const FakeProvider& provider)
{
    runTask(session.signInWithClientCredentials(QUrl(provider.issuer()), "id", "secret"));
}

std::string errorOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SessionWithScriptedProvider, AnswersTheTokenEndpointsNonceChallengeOnce)
{
    FakeProvider provider({.tokenEndpointWantsNonce = true});
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);
    EXPECT_EQ(session.webId(), provider.webId());

    const auto tokenRequests = provider.requestsTo("/token");
    ASSERT_EQ(tokenRequests.size(), 2);
    EXPECT_FALSE(test::dpopClaimsOf(tokenRequests[0]).contains("nonce"));
    EXPECT_EQ(test::dpopClaimsOf(tokenRequests[1])["nonce"], FakeProvider::kTokenNonce);
}

TEST(SessionWithScriptedProvider, AnswersTheResourceServersNonceChallengeOnceAndBindsTheToken)
{
    FakeProvider provider({.resourceWantsNonce = true});
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);

    const HttpResponse response = runTask(session.send("GET", provider.privateResource(), {}, {}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "private text");
    const auto requests = provider.requestsTo("/private");
    ASSERT_EQ(requests.size(), 2);
    const auto retried = test::dpopClaimsOf(requests[1]);
    EXPECT_EQ(retried["nonce"], FakeProvider::kResourceNonce);
    EXPECT_EQ(retried["htm"], "GET");
    EXPECT_EQ(retried["htu"], provider.privateResource().toString().toStdString());
    const QByteArray token = requests[1].header("Authorization").mid(5);
    EXPECT_EQ(retried["ath"], accessTokenHash(QString::fromLatin1(token)).toStdString());

    // The nonce is remembered: the next request carries it at once.
    EXPECT_EQ(runTask(session.send("GET", provider.privateResource(), {}, {})).status, 200);
    EXPECT_EQ(provider.requestsTo("/private").size(), 3);
}

TEST(SessionWithScriptedProvider, GivesUpAfterOneNonceRetry)
{
    FakeProvider provider;
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);
    // A server that keeps asking for a new nonce gets one retry, then its answer is returned.
    provider.server.setScript([](const test::ScriptedRequest&) {
        return test::ScriptedReply{401, {{"WWW-Authenticate", R"(DPoP error="use_dpop_nonce")"}, {"DPoP-Nonce", "again"}}, {}};
    });
    EXPECT_EQ(runTask(session.send("GET", provider.privateResource(), {}, {})).status, 401);
    EXPECT_EQ(provider.requestsTo("/private").size(), 2);
}

TEST(SessionWithScriptedProvider, AnExpiringTokenIsRenewedOnceForRequestsThatWaitTogether)
{
    FakeProvider provider({.expiresIn = 5});  // inside the renewal margin: stale at once
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);
    provider.setTokenLifetime(3600);

    auto twoRequests = [&]() -> QCoro::Task<std::pair<int, int>> {
        auto first = session.send("GET", provider.privateResource(), {}, {});
        auto second = session.send("GET", provider.privateResource(), {}, {});
        const int a = (co_await std::move(first)).status;
        const int b = (co_await std::move(second)).status;
        co_return std::pair{a, b};
    };
    EXPECT_EQ(runTask(twoRequests()), std::pair(200, 200));
    EXPECT_EQ(provider.requestsTo("/token").size(), 2) << "sign-in plus exactly one renewal";
}

TEST(SessionWithScriptedProvider, AFailedBrowserSignInGivesTheLoopbackPortBack)
{
    QTcpServer probe;  // a free port for the redirect URI, as a fixed one would be in use
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl redirect(QStringLiteral("http://localhost:%1/redirect.html").arg(probe.serverPort()));
    probe.close();
    SolidSessionOptions options = testOptions();
    options.loopbackRedirectUri = redirect;

    FakeProvider provider;  // a loopback issuer without dynamic registration
    MemorySecretStore secrets;
    SolidSession session(secrets, options);
    bool opened = false;
    EXPECT_EQ(errorOf(session.signInWithBrowser(QUrl(provider.issuer()), [&](const QUrl&) { opened = true; })),
              "The Solid server does not let this application register.");
    EXPECT_FALSE(opened);
    EXPECT_NO_THROW(LoopbackReceiver again(redirect));
}

TEST(SessionWithScriptedProvider, CancellingBeforeTheBrowserOpensStopsTheSignIn)
{
    FakeProvider provider;
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    bool opened = false;
    auto flow = [&]() -> QCoro::Task<void> {
        auto signIn = session.signInWithBrowser(QUrl(provider.issuer()), [&](const QUrl&) { opened = true; });
        session.cancelBrowserSignIn();  // while discovery is under way
        co_await std::move(signIn);
    };
    EXPECT_THROW(runTask(flow()), SignInCancelled);
    EXPECT_FALSE(opened);
}

// A server that takes connections and never answers.
struct SilentServer {
    QTcpServer server;
    SilentServer() { server.listen(QHostAddress::LocalHost); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }
};

// The cancel aborts the request waiting for the silent server: a browser sign-in ends as
// cancelled, and continuing a kept session fails, both at once instead of at the transfer
// timeout; the kept session stays for a later try.
TEST(SessionWithScriptedProvider, CancellingWhileTheServerIsSilentEndsTheSignInAtOnce)
{
    SilentServer silent;
    ASSERT_TRUE(silent.server.isListening());
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    bool opened = false;
    auto browser = [&]() -> QCoro::Task<void> {
        auto signIn = session.signInWithBrowser(QUrl(silent.origin()), [&](const QUrl&) { opened = true; });
        QTimer::singleShot(200, [&] { session.cancelBrowserSignIn(); });  // the request is waiting
        co_await std::move(signIn);
    };
    EXPECT_THROW(runTask(browser()), SignInCancelled);
    EXPECT_FALSE(opened);

    StoredSession kept;
    kept.issuer = silent.origin();
    kept.webId = silent.origin() + QStringLiteral("alice/profile/card#me");
    kept.clientId = QStringLiteral("client-1");
    kept.refreshToken = QStringLiteral("refresh-1");
    kept.dpopKeyPem = QByteArray("-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n");
    const QString storeKey = testOptions().storeKey;
    ASSERT_TRUE(runTask(secrets.write(storeKey, kept.toJson())));
    auto continuing = [&]() -> QCoro::Task<void> {
        auto resume = session.continueStoredSession(QUrl(silent.origin()));
        QTimer::singleShot(200, [&] { session.cancelBrowserSignIn(); });
        co_await std::move(resume);
    };
    EXPECT_THROW(runTask(continuing(), std::chrono::seconds(30)), PodError);
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_TRUE(runTask(secrets.read(storeKey)).has_value());
}

TEST(SessionWithScriptedProvider, RefusesAnIssuerTheWebIdDoesNotName)
{
    FakeProvider provider({.profileIssuers = {QStringLiteral("https://solidcommunity.net/")}});
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    EXPECT_EQ(errorOf(session.signInWithClientCredentials(QUrl(provider.issuer()), "id", "secret")),
              QStringLiteral("The WebID %1 does not name %2 as its identity provider.")
                  .arg(provider.webId(), provider.issuer())
                  .toStdString());
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_FALSE(session.webId());
}

TEST(SessionWithScriptedProvider, ARedirectToAnotherOriginIsReturnedAndNeverFollowedWithTheToken)
{
    test::ScriptedHttpServer elsewhere([](const test::ScriptedRequest&) { return test::ScriptedReply{200, {}, "x"}; });
    FakeProvider provider({.redirectTarget = elsewhere.origin() + QStringLiteral("/collect")});
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);

    const HttpResponse response = runTask(session.send("GET", provider.server.url("/moved"), {}, {}));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("Location"), (elsewhere.origin() + "/collect").toUtf8());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(SessionWithScriptedProvider, CallerHeadersCannotReplaceTheCredentials)
{
    FakeProvider provider;
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);
    const HttpResponse response = runTask(
        session.send("GET", provider.privateResource(), {{"authorization", "Bearer forged"}, {"dpop", "forged"}}, {}));
    EXPECT_EQ(response.status, 200);
    const auto sent = provider.requestsTo("/private").value(0);
    int authorizationHeaders = 0;
    for (const auto& [name, value] : sent.headers)
        authorizationHeaders += name.compare("Authorization", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(authorizationHeaders, 1);
}

TEST(SessionWithScriptedProvider, SignedOutSessionSendsNothing)
{
    FakeProvider provider;
    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    signIn(session, provider);
    runTask(session.signOut());
    EXPECT_FALSE(session.webId());
    EXPECT_TRUE(session.issuer().isEmpty());
    const qsizetype before = provider.server.requests().size();
    try {
        runTask(session.send("GET", provider.privateResource(), {}, {}));
        ADD_FAILURE() << "sent while signed out";
    } catch (const SignInError& error) {
        EXPECT_STREQ(error.what(), "Not signed in to a Solid server.");
    }
    EXPECT_EQ(provider.server.requests().size(), before);
}

TEST(SessionWithScriptedProvider, ServersThatAreNotSolidOrNotThereGiveClearErrors)
{
    test::ScriptedHttpServer notSolid([](const test::ScriptedRequest&) { return test::ScriptedReply{404, {}, {}}; });
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString closedUrl = QStringLiteral("http://localhost:%1/").arg(closed.serverPort());
    closed.close();

    MemorySecretStore secrets;
    SolidSession session(secrets, testOptions());
    const QString notSolidUrl = notSolid.origin() + "/";
    EXPECT_EQ(errorOf(session.signInWithClientCredentials(QUrl(notSolidUrl), "id", "secret")),
              (notSolidUrl + " is not a Solid server (it has no OpenID configuration).").toStdString());
    EXPECT_EQ(errorOf(session.signInWithClientCredentials(QUrl(closedUrl), "id", "secret")),
              ("Cannot reach the Solid server at " + closedUrl + ".").toStdString());
    EXPECT_EQ(errorOf(session.signInWithBrowser(QUrl(closedUrl), [](const QUrl&) {})),
              ("Cannot reach the Solid server at " + closedUrl + ".").toStdString());
}

} // namespace
} // namespace corvane::pod
