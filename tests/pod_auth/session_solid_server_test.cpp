// Sign-in against the real Community Solid Server of the solid_server fixture: client
// credentials, the browser authorization-code flow end to end (its login and consent
// pages driven over HTTP), the saved session and its refresh token, sign-out.
#include "css_browser.h"
#include "pod/auth/jose.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/auth/stored_session.h"
#include "support/async.h"
#include "support/solid_fixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::pod {
namespace {

using test::browserSignIn;
using test::CssBrowser;
using test::Tamper;
using test::UserAnswer;
using test::runTask;
using test::SolidTestUser;

// The tests look in the store under the same key the sessions are given, so finding or missing an
// entry there speaks about the session's own saved state.
const QString kStoreKey = QStringLiteral("corvane.solid.session");

// Sessions built in one test share these options and therefore the store key, which is how a
// second SolidSession finds what the first one saved.
SolidSessionOptions testOptions()
{
    SolidSessionOptions options;
    options.loopbackRedirectUri = QUrl("http://localhost:0/redirect.html");
    // The .invalid top-level domain is reserved and does not resolve, so the server cannot fetch a
    // document from this address.
    options.clientProfileDocument = QUrl("https://corvane.invalid/client-profile.jsonld");
    options.storeKey = kStoreKey;
    return options;
}

QUrl privateResource(const SolidTestUser& user)
{
    // Resolving replaces what follows the last slash, so podUrl has to end in one: /alice/ gives
    // /alice/.acl, while /alice would give /.acl at the host root.
    return user.podUrl.resolved(QUrl(".acl"));  // only the owner (acl:Control) may read it
}

// Turns a thrown exception into its text so that a test can compare the exact message. An action
// that does not throw gives "(no error)", which then shows up in the failed comparison. Exceptions
// not derived from std::exception pass through to the test framework.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// GoogleTest builds a new fixture object for each test, so the secret store starts empty each time
// and no saved sign-in leaks from one test to the next. The accounts on the server are shared
// between tests.
class SessionWithSolidServer : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so server must stay above alice and
    // bob, which are taken from its users. At least two users are needed.
    const test::SolidTestServer server = test::requireSolidTestServer();
    const SolidTestUser alice = server.users[0];
    const SolidTestUser bob = server.users[1];
    MemorySecretStore secrets;
    PlainHttp anonymous;
};

TEST_F(SessionWithSolidServer, ClientCredentialsSignInReadsOnlyTheUsersOwnPrivateResources)
{
    SolidSession session(secrets, testOptions());
    runTask(session.signInWithClientCredentials(server.baseUrl, alice.clientId, alice.clientSecret));
    EXPECT_EQ(session.webId(), alice.webId);
    EXPECT_EQ(session.issuer(), server.baseUrl);
    EXPECT_TRUE(session.idToken().isEmpty()) << "the client-credentials grant gives no ID token";

    // The three statuses tell three situations apart: 200 for the owner, 401 for a request without
    // credentials, and 403 for a user the server recognises but who has no rights on the other
    // Pod's .acl.
    EXPECT_EQ(runTask(session.send("GET", privateResource(alice), {}, {})).status, 200);
    EXPECT_EQ(runTask(anonymous.send("GET", privateResource(alice))).status, 401);
    EXPECT_EQ(runTask(session.send("GET", privateResource(bob), {}, {})).status, 403);
    EXPECT_FALSE(runTask(secrets.read(kStoreKey))) << "not remembered unless asked";
}

TEST_F(SessionWithSolidServer, WrongClientSecretIsRefused)
{
    SolidSession session(secrets, testOptions());
    // The text in brackets is the OAuth error code for failed client authentication, so this also
    // checks that the server's reason reaches the message.
    EXPECT_EQ(errorOf([&] {
                  runTask(session.signInWithClientCredentials(server.baseUrl, alice.clientId, "wrong-secret"));
              }),
              "The Solid server refused the sign-in (invalid_client).");
    EXPECT_FALSE(session.isSignedIn());
}

TEST_F(SessionWithSolidServer, BrowserSignInEndToEndThenContinueUsesTheRefreshToken)
{
    {
        // The inner block destroys the session and its browser before the store is read, so what
        // follows can rest only on what was saved.
        SolidSession session(secrets, testOptions());
        CssBrowser browser(alice);
        browserSignIn(session, server.baseUrl, browser);
        EXPECT_EQ(session.webId(), alice.webId);
        // A signed token in compact form is header.payload.signature, hence exactly two dots.
        EXPECT_EQ(session.idToken().count(u'.'), 2);
        EXPECT_EQ(runTask(session.send("GET", privateResource(alice), {}, {})).status, 200);
    }
    const auto stored = StoredSession::fromJson(runTask(secrets.read(kStoreKey)).value_or(QString()));
    ASSERT_TRUE(stored) << "the browser sign-in is kept for Continue";
    EXPECT_EQ(stored->webId, alice.webId);
    EXPECT_FALSE(stored->refreshToken.isEmpty());

    // "Continue" in a new process: only the saved session, no browser.
    SolidSession continued(secrets, testOptions());
    ASSERT_TRUE(runTask(continued.continueStoredSession(server.baseUrl)));
    EXPECT_EQ(continued.webId(), alice.webId);
    EXPECT_FALSE(continued.idToken().isEmpty());
    EXPECT_EQ(runTask(continued.send("GET", privateResource(alice), {}, {})).status, 200);

    // A saved session the server no longer honours (a refresh token it does not know, or
    // one presented with another DPoP key than it is bound to) is expired: it is forgotten.
    StoredSession unknownToken = *stored;
    unknownToken.refreshToken = QStringLiteral("revoked-or-expired");
    StoredSession otherKey = *stored;
    // Only the key differs from the saved session here; the refresh token stays the one that was
    // issued for the original key.
    otherKey.dpopKeyPem = privateKeyPem(generateP256Key().get());
    for (const StoredSession& refused : {unknownToken, otherKey}) {
        // Written again in each round, because the round before ends with the entry deleted from
        // the store.
        runTask(secrets.write(kStoreKey, refused.toJson()));
        SolidSession stale(secrets, testOptions());
        EXPECT_EQ(errorOf([&] { runTask(stale.continueStoredSession(server.baseUrl)); }),
                  "The saved sign-in has expired. Please log in again.");
        EXPECT_FALSE(stale.isSignedIn());
        EXPECT_FALSE(runTask(secrets.read(kStoreKey)));
    }
}

TEST_F(SessionWithSolidServer, WithoutStayingSignedInThereIsNoRefreshTokenAndNothingIsSaved)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(bob);
    browserSignIn(session, server.baseUrl, browser, UserAnswer::ConsentForNow);
    EXPECT_EQ(session.webId(), bob.webId);
    // Declining to stay signed in affects only what is saved: the session still works in memory
    // for as long as it lives.
    EXPECT_EQ(runTask(session.send("GET", privateResource(bob), {}, {})).status, 200);
    EXPECT_FALSE(runTask(secrets.read(kStoreKey)));
}

TEST_F(SessionWithSolidServer, SignOutForgetsTheSessionInMemoryAndOnTheDevice)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(bob);
    browserSignIn(session, server.baseUrl, browser);
    // Shows that an entry existed before signing out, so its absence further down is the work of
    // signOut.
    ASSERT_TRUE(runTask(secrets.read(kStoreKey)));

    runTask(session.signOut());
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_TRUE(session.idToken().isEmpty());
    EXPECT_FALSE(runTask(secrets.read(kStoreKey)));
    // After signing out, send throws instead of falling back to an unauthenticated request.
    EXPECT_THROW(runTask(session.send("GET", privateResource(bob), {}, {})), SignInError);
    SolidSession next(secrets, testOptions());
    // Having nothing saved is an ordinary false, unlike a saved session the server refuses, which
    // throws.
    EXPECT_FALSE(runTask(next.continueStoredSession(std::nullopt)));
}

TEST_F(SessionWithSolidServer, ContinueForAnotherServerKeepsTheSavedSession)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(alice);
    browserSignIn(session, server.baseUrl, browser);
    SolidSession other(secrets, testOptions());
    // A saved session for a different issuer is reported as false and left in place. The same
    // object can then continue with the right server, as the last check does.
    EXPECT_FALSE(runTask(other.continueStoredSession(QUrl("https://solidcommunity.net/"))));
    EXPECT_TRUE(runTask(secrets.read(kStoreKey))) << "only a new sign-in replaces it";
    EXPECT_TRUE(runTask(other.continueStoredSession(server.baseUrl)));
}

TEST_F(SessionWithSolidServer, ARequestWithoutThisSignInsStateDoesNotEndIt)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(alice);
    // The tamper function hands the answer on unchanged, so the sign-in must still succeed with
    // the last argument set to true.
    browserSignIn(session, server.baseUrl, browser, UserAnswer::ConsentAndStaySignedIn, [](QUrl url) { return url; }, true);
    EXPECT_EQ(session.webId(), alice.webId);
}

// One altered answer and the exact message it must lead to. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct AnswerCase {
    const char* name;
    Tamper tamper;
    const char* error;
};

// The fixture already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class TamperedBrowserAnswer : public SessionWithSolidServer, public testing::WithParamInterface<AnswerCase> {};

TEST_P(TamperedBrowserAnswer, IsRejectedAndLeavesNobodySignedIn)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(alice);
    // The user agrees to stay signed in, so an accepted answer would have been saved. That gives
    // the empty-store check below its meaning.
    EXPECT_EQ(errorOf([&] { browserSignIn(session, server.baseUrl, browser, UserAnswer::ConsentAndStaySignedIn, GetParam().tamper); }),
              GetParam().error);
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_FALSE(runTask(secrets.read(kStoreKey)));
}

// Replaces a query item, or just removes it when value is nullopt. Earlier items with the same key
// go first, so the result holds at most one.
QUrl withQueryItem(QUrl url, const QString& key, const std::optional<QString>& value)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    // The value is percent-encoded before it is added, so its reserved characters cannot be read
    // as part of the query's own syntax: ":" becomes "%3A" and "/" becomes "%2F".
    if (value)
        query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(*value)));
    url.setQuery(query);
    return url;
}

// A missing iss is treated like a wrong one and gives the same message. The last lambda names the
// tests after their case, so one ends in /IssuerMissing instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Answers, TamperedBrowserAnswer,
    testing::Values(
        AnswerCase{"IssuerOfAnotherServer",
                   [](QUrl url) { return withQueryItem(url, "iss", QStringLiteral("https://solidcommunity.net/")); },
                   "The browser sign-in answer came from another server."},
        AnswerCase{"IssuerMissing", [](QUrl url) { return withQueryItem(url, "iss", std::nullopt); },
                   "The browser sign-in answer came from another server."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionWithSolidServer, RefusingOnTheServersPageCancelsTheSignIn)
{
    SolidSession session(secrets, testOptions());
    CssBrowser browser(alice);
    // A refusal arrives as its own exception type, so callers can tell a user's choice from a
    // failed sign-in.
    EXPECT_THROW(browserSignIn(session, server.baseUrl, browser, UserAnswer::Refuse), SignInCancelled);
    EXPECT_FALSE(session.isSignedIn());
}

TEST_F(SessionWithSolidServer, TheCallerCanCancelAWaitingBrowserSignIn)
{
    SolidSession session(secrets, testOptions());
    // The coroutine reads its captures from the lambda object, so the lambda is kept in a variable
    // that lives until runTask returns.
    auto flow = [&]() -> QCoro::Task<void> {
        co_await session.signInWithBrowser(server.baseUrl, [&](const QUrl&) {
            // No page is opened here, so nothing will answer the sign-in. The zero timer runs on a
            // later turn of the event loop, so the cancellation comes after this callback has
            // returned and not from inside it.
            QTimer::singleShot(0, [&] { session.cancelBrowserSignIn(); });
        });
    };
    EXPECT_THROW(runTask(flow()), SignInCancelled);
}

} // namespace
} // namespace corvane::pod
