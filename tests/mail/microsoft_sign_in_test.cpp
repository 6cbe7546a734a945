// Microsoft sign-in and the token holder against the local identity-platform stand-in
// (fixture identity_platform): the browser flow from the authorize redirect to a refreshed
// access token, the platform's failures, one refresh per account, the expiry margin, and
// no token in any log line or error text.
#include "mail/microsoft/microsoft_oauth.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "memory_refresh_tokens.h"
#include "pod/auth/plain_http.h"
#include "support/async.h"
#include "support/identity_fixture.h"
#include "../pod_client/captured_log.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace corvane;
using corvane::test::failureOf;
using corvane::test::MemoryRefreshTokens;
using corvane::test::runTask;

namespace {

// Drives sign-in and token refresh over real HTTP against a local server whose next answers are
// scripted through control(). The opener from browser() plays the user's browser, and its page
// loads run in the same event loop as the sign-in. Tests then compare the returned tokens, the
// in-memory store, the server's counters and the set of accounts that need reconnecting. The
// server and that set outlive a single test, so SetUp() resets both.
class MicrosoftSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.clientId = server.clientId;
        settings.authorizeEndpoint = server.authorizeEndpoint;
        settings.tokenEndpoint = server.tokenEndpoint;
        settings.issuer = server.issuer;
        // Scopes come from the application's defaults, so the sign-in asks for what the
        // application itself would ask for.
        settings.scopes = MicrosoftIdentitySettings::from(AppSettings::defaults()).scopes;
        // Built here rather than as a plain member, because the settings have to be filled in
        // first.
        identity = std::make_unique<MicrosoftIdentity>(settings);
        tokens = std::make_unique<MicrosoftTokens>(*identity, store);
        // Tests compare counters with absolute numbers, so each has to start from a reset server.
        control(R"({"reset": true})");
        // The set is reached through a free function rather than owned by the fixture, so a mark
        // left by an earlier test would otherwise still be there.
        accountsNeedingReconnect().set({});
        account.id = QStringLiteral("a1b2c3");
        account.label = QStringLiteral("Work mail");
        account.emailAddress = QStringLiteral("alice@identity.test");
        account.signIn = MailSignIn::microsoft;
    }

    // Sends one instruction to the server. Scripted answers are used up by the requests that meet
    // them; after that the server answers normally again.
    nlohmann::json control(const char* json)
    {
        const auto response = runTask(http.send("POST", server.controlUrl, {{"Content-Type", "application/json"}}, json));
        EXPECT_EQ(response.status, 200);
        return counters();
    }
    nlohmann::json counters()
    {
        const auto response = runTask(http.send("GET", server.controlUrl));
        return nlohmann::json::parse(response.body.toStdString())["counters"];
    }

    /// A browser that follows the authorization page's redirects to our loopback listener
    /// and keeps the page it was shown at the end.
    MicrosoftSignIn::BrowserOpener browser()
    {
        // The opener returns at once and the page load starts from the event loop, so the sign-in
        // can go on to wait for the redirect. The task is kept so that waitForBrowser() can finish
        // it.
        return [this](const QUrl& url) {
            opened = url;
            QTimer::singleShot(0, [this, url] { browsing.push_back(browse(url)); });
        };
    }
    QCoro::Task<void> browse(QUrl url)
    {
        // A failed load becomes a page text instead of an exception, so it shows up where a test
        // checks shownPage rather than in waitForBrowser().
        try {
            const auto response = co_await http.getFollowingRedirects(url);
            shownPage = QString::fromUtf8(response.body);
        } catch (const std::exception&) {
            shownPage = QStringLiteral("(browser failed)");
        }
    }

    MicrosoftTokenSet signIn(std::optional<QString> hint = std::nullopt)
    {
        const MicrosoftTokenSet set = runTask(signInWithMicrosoft(*identity, browser(), hint));
        // The sign-in can finish before the browser has read its answer; without this wait
        // shownPage could still be empty.
        waitForBrowser();
        return set;
    }
    /// Lets the browser read the page it was answered with.
    void waitForBrowser()
    {
        // Call this once the sign-in has ended: a page load started during the loop would append
        // to the vector being walked.
        for (auto& page : browsing)
            runTask(std::move(page));
        browsing.clear();
    }

    test::IdentityTestServer server = test::requireIdentityTestServer();
    pod::PlainHttp http;
    MicrosoftIdentitySettings settings;
    std::unique_ptr<MicrosoftIdentity> identity;
    // Declared before tokens, which writes to it, so it is destroyed after tokens.
    MemoryRefreshTokens store;
    std::unique_ptr<MicrosoftTokens> tokens;
    MailAccount account;
    QUrl opened;
    QString shownPage;
    std::vector<QCoro::Task<void>> browsing;
};

} // namespace

TEST(MicrosoftIdToken, AddressFromEmailElsePreferredUsername)
{
    // Builds the three dot-separated parts of a JWT, with the claims as unpadded Base64url in the
    // middle. The outer parts are constant, so the address found can depend on the claims alone.
    const auto token = [](const char* claims) {
        return "eyJhbGciOiJSUzI1NiJ9." + QByteArray(claims).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            + ".c2ln";
    };
    EXPECT_EQ(_emailFromIdToken(token(R"({"email":"ann@example.test","preferred_username":"x@y"})")), "ann@example.test");
    // These claims are 40 bytes, one more than a multiple of three, so the encoded form has 54
    // characters and lacks two "=".
    EXPECT_EQ(_emailFromIdToken(token(R"({"preferred_username":"bo@example.test"})")), "bo@example.test");
    // Payload lengths that need one and two "=" of padding.
    EXPECT_EQ(_emailFromIdToken(token(R"({"email":"é@x.test"})")), QStringLiteral("é@x.test"));
    // Each é takes two bytes in UTF-8, which makes 23 bytes and 31 encoded characters, one short
    // of a multiple of four.
    EXPECT_EQ(_emailFromIdToken(token(R"({"email":"éé@x.test"})")), QStringLiteral("éé@x.test"));
    // In order: no separators, a payload that is not Base64, a JSON array instead of an object,
    // text that is not JSON, an object with neither claim, and nothing at all. Each has to give no
    // address rather than throw.
    for (const QByteArray& bad : {QByteArray("no-dots-at-all"), QByteArray("a.%%%.c"), token("[1,2]"), token("not json"),
                                  token(R"({"name":"no address"})"), QByteArray()}) {
        EXPECT_EQ(_emailFromIdToken(bad), std::nullopt) << bad.toStdString();
    }
}

TEST_F(MicrosoftSignInTest, BrowserSignInThenCachedThenRefreshedWithRotation)
{
    const MicrosoftTokenSet set = signIn(QStringLiteral("alice@identity.test"));
    // The request the browser was sent to.
    const QUrlQuery asked(opened);
    EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(asked.queryItemValue("prompt"), "select_account");
    EXPECT_EQ(asked.queryItemValue("response_mode"), "query");
    EXPECT_EQ(asked.queryItemValue("state").size(), 32);
    // The redirect address is itself percent-encoded inside the query, hence the full decoding.
    // QUrl::port() gives -1 when no port is written, so this requires an explicit one.
    EXPECT_TRUE(QUrl(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port() > 0);
    EXPECT_TRUE(shownPage.contains("You are signed in")) << shownPage.toStdString();

    EXPECT_FALSE(set.accessToken.isEmpty());
    ASSERT_TRUE(set.refreshToken);
    EXPECT_EQ(set.email, "alice@identity.test");
    EXPECT_GT(set.expiresAt, QDateTime::currentDateTimeUtc().addSecs(3500));

    runTask(tokens->remember(account.id, set));
    EXPECT_EQ(store.tokens.value(account.id), *set.refreshToken);
    // remember() also fills the holder's cache: the same access token comes back, and the counter
    // below shows no refresh request.
    EXPECT_EQ(runTask(tokens->accessToken(account)), set.accessToken);
    EXPECT_EQ(counters()["refresh_token"], 0);

    // A server rejected it: the next use refreshes, and the refresh token rotates.
    tokens->invalidate(account.id);
    // invalidate() drops the access token but not the refresh token, so this call can renew
    // without the user.
    const QString refreshed = runTask(tokens->accessToken(account));
    EXPECT_NE(refreshed, set.accessToken);
    EXPECT_EQ(counters()["refresh_token"], 1);
    EXPECT_NE(store.tokens.value(account.id), *set.refreshToken);

    // The rotated token is the live one: a new holder (a restart) refreshes with it.
    MicrosoftTokens restarted(*identity, store);
    // The new holder shares the store but none of the cached state, so it has to refresh with what
    // was written there.
    EXPECT_FALSE(runTask(restarted.accessToken(account)).isEmpty());
    EXPECT_TRUE(accountsNeedingReconnect().value().isEmpty());
}

TEST_F(MicrosoftSignInTest, AddressFromPreferredUsernameWhenTheIdTokenHasNoEmail)
{
    EXPECT_EQ(signIn(QStringLiteral("bob@identity.test")).email, "bob@identity.test");
}

TEST_F(MicrosoftSignInTest, FailedAuthorizationsEndInTheirTextAndTheBrowserIsToldSo)
{
    struct Case {
        const char* script;
        const char* text;
    };
    // The authorize scripts fail before a code exists, the token scripts after the redirect has
    // come back. An error without a description ends at its colon.
    const Case cases[] = {
        {R"({"authorize": [{"error": "access_denied", "error_description": "The user declined consent."}]})",
         "access_denied: The user declined consent."},
        {R"({"authorize": [{"error": "access_denied"}]})", "access_denied:"},
        {R"({"authorize": [{"state": "0123456789abcdef0123456789abcdef"}]})",
         "Sign-in response didn't match the request; please try again."},
        {R"({"authorize": [{"state": ""}]})", "Sign-in response didn't match the request; please try again."},
        {R"({"authorize": ["no_code"]})", "Microsoft returned no sign-in code."},
        {R"({"token": ["no_access_token"]})", "Microsoft's answer carried no access token."},
        {R"({"token": ["html"]})", "Microsoft's sign-in service gave an answer that is not JSON (HTTP 502)."},
        {R"({"token": ["503"]})", "temporarily_unavailable: AADSTS90033: A transient error has occurred. Please try again."},
    };
    for (const Case& c : cases) {
        // Sent before the script, so that nothing left from the previous case can answer this one.
        control(R"({"reset": true})");
        control(c.script);
        shownPage.clear();
        EXPECT_EQ(failureOf(signInWithMicrosoft(*identity, browser(), std::nullopt)), c.text) << c.script;
        waitForBrowser();
        // This holds for the token failures too, so the browser gets its page only after the code
        // exchange has ended, not as soon as the redirect arrives.
        EXPECT_TRUE(shownPage.contains("did not complete")) << c.script << " " << shownPage.toStdString();
    }
    // Signing in does not write to the store; that is left to remember().
    EXPECT_TRUE(store.tokens.isEmpty());
}

TEST_F(MicrosoftSignInTest, ABrowserThatNeverComesBackIsCancelledAndTheListenerCloses)
{
    control(R"({"authorize": ["hang"]})");
    // Uses the class directly, because cancelling needs an object to call while run() is waiting.
    MicrosoftSignIn signIn(*identity, browser());
    // Passing signIn as the context object drops the timer if signIn is destroyed first, so the
    // callback can't reach a dead object.
    QTimer::singleShot(300, &signIn, [&] { signIn.cancel(); });
    EXPECT_EQ(failureOf(signIn.run(std::nullopt)), "Sign-in was cancelled.");
    waitForBrowser();
    // Nothing listens on the redirect port any more.
    const QUrl redirect(QUrlQuery(opened).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // Accepts any failure, since the text of a refused connection is not fixed. "(no failure)" is
    // what failureOf gives when the task succeeds.
    EXPECT_NE(failureOf(http.send("GET", QUrl(redirect.toString() + "/?code=x&state=y"))), "(no failure)");
}

TEST_F(MicrosoftSignInTest, RefreshRefusedMarksTheAccountUntilItSignsInAgain)
{
    const MicrosoftTokenSet set = signIn();
    runTask(tokens->remember(account.id, set));
    // Without this the cached access token would be returned and the scripted refusal never met.
    tokens->invalidate(account.id);
    // The second round needs no new invalidate(), because the failed refresh left no access token
    // behind. It also shows that an account already marked gives the same text and one log line
    // again.
    for (const char* refusal : {R"({"token": ["invalid_grant"]})", R"({"token": ["interaction_required"]})"}) {
        control(refusal);
        // A new capture per round, so the count below covers a single refusal.
        test::CapturedLog log;
        EXPECT_EQ(failureOf(tokens->accessToken(account)),
                  "Your sign-in to Work mail has expired. Reconnect it to keep sending and receiving.");
        EXPECT_TRUE(accountsNeedingReconnect().value().contains(account.id));
        ASSERT_EQ(log.lines.size(), 1);
        // The first line of the platform's description only, and no token.
        EXPECT_TRUE(log.lines[0].startsWith("MicrosoftTokens: Work mail needs Reconnect: AADSTS")) << log.lines[0].toStdString();
        EXPECT_FALSE(log.lines[0].contains("Trace ID"));
        EXPECT_FALSE(log.lines[0].contains(*set.refreshToken));
    }
    // Reconnecting (a new interactive sign-in) clears the mark.
    runTask(tokens->remember(account.id, signIn()));
    EXPECT_FALSE(accountsNeedingReconnect().value().contains(account.id));
}

TEST_F(MicrosoftSignInTest, PassingFailuresDoNotMarkTheAccountAndNeverShowATokenInTheirText)
{
    const MicrosoftTokenSet set = signIn();
    runTask(tokens->remember(account.id, set));
    struct Case {
        const char* script;
        const char* text;
    };
    // These failures say nothing about the sign-in itself, so the account must stay unmarked. In
    // the last case the server's error text quotes a token, which has to be replaced by [hidden].
    const Case cases[] = {
        {R"({"token": ["503"]})", "temporarily_unavailable: AADSTS90033: A transient error has occurred. Please try again."},
        {R"({"token": ["html"]})", "Microsoft's sign-in service gave an answer that is not JSON (HTTP 502)."},
        {R"({"token": ["no_access_token"]})", "Microsoft's answer carried no access token."},
        {R"({"token": ["echo_secret"]})", "invalid_request: Malformed token [hidden]"},
    };
    for (const Case& c : cases) {
        tokens->invalidate(account.id);
        control(c.script);
        EXPECT_EQ(failureOf(tokens->accessToken(account)), c.text) << c.script;
        EXPECT_TRUE(accountsNeedingReconnect().value().isEmpty()) << c.script;
    }
    // The stored refresh token is still the one the sign-in gave: nothing was lost.
    EXPECT_EQ(store.tokens.value(account.id), *set.refreshToken);
    // No scripted answer is left, so this refresh succeeds with the original token.
    EXPECT_FALSE(runTask(tokens->accessToken(account)).isEmpty());
}

TEST_F(MicrosoftSignInTest, NoRefreshTokenStoredAsksForSignInAndRememberNeedsOne)
{
    // An empty store gives a different text from a refused refresh but sets the same mark.
    EXPECT_EQ(failureOf(tokens->accessToken(account)), "Sign in to Work mail again on this device.");
    EXPECT_TRUE(accountsNeedingReconnect().value().contains(account.id));
    control(R"({"token": ["no_refresh_token"]})");
    const MicrosoftTokenSet set = signIn();
    EXPECT_FALSE(set.refreshToken);
    // A set without a refresh token could not be renewed later, so remember() fails and the store
    // stays empty.
    EXPECT_EQ(failureOf(tokens->remember(account.id, set)), "Microsoft returned no refresh token (is offline_access granted?).");
    EXPECT_TRUE(store.tokens.isEmpty());
}

TEST_F(MicrosoftSignInTest, ConcurrentUsesShareOneRefresh)
{
    // Written straight to the store, bypassing remember(), so the holder has no cached access
    // token and the first use must refresh.
    store.tokens.insert(account.id, *signIn().refreshToken);
    std::vector<QCoro::Task<QString>> uses;
    // QCoro tasks start when called, so the first refresh is still under way when the other four
    // uses arrive.
    for (int i = 0; i < 5; ++i)
        uses.push_back(tokens->accessToken(account));
    QStringList results;
    for (auto& use : uses)
        results.append(runTask(std::move(use)));
    EXPECT_EQ(counters()["refresh_token"], 1);
    EXPECT_EQ(results.size(), 5);
    EXPECT_EQ(results.count(results.first()), 5);
}

TEST_F(MicrosoftSignInTest, TokensWithinTwoMinutesOfExpiryAreRefreshedBeforeUse)
{
    store.tokens.insert(account.id, *signIn().refreshToken);
    // 100 seconds is less than the two-minute margin, so a new token already counts as expiring
    // and both uses refresh.
    control(R"({"expiresIn": 100})");
    runTask(tokens->accessToken(account));
    runTask(tokens->accessToken(account));
    EXPECT_EQ(counters()["refresh_token"], 2);
    // The first use still finds the 100-second token and refreshes, which makes three; the second
    // reuses the new 600-second token.
    control(R"({"expiresIn": 600})");
    runTask(tokens->accessToken(account));
    runTask(tokens->accessToken(account));
    EXPECT_EQ(counters()["refresh_token"], 3);
}

TEST_F(MicrosoftSignInTest, ARotatedTokenThatCouldNotBeStoredIsKeptForTheNextRefresh)
{
    store.tokens.insert(account.id, *signIn().refreshToken);
    store.failWrites = true;
    // The failed write must not fail the use: the access token is good, and the unsaved refresh
    // token stays in the holder.
    EXPECT_FALSE(runTask(tokens->accessToken(account)).isEmpty());
    EXPECT_TRUE(tokens->hasUnsavedRefreshToken(account.id));
    // The Pod still holds the spent token; the next refresh uses the live one and stores it.
    store.failWrites = false;
    tokens->invalidate(account.id);
    EXPECT_FALSE(runTask(tokens->accessToken(account)).isEmpty());
    EXPECT_FALSE(tokens->hasUnsavedRefreshToken(account.id));
    // A holder with no memory of the first proves that the live token reached the store.
    MicrosoftTokens restarted(*identity, store);
    EXPECT_FALSE(runTask(restarted.accessToken(account)).isEmpty());
}

TEST_F(MicrosoftSignInTest, MailServersCanCheckTheAccessTokensByIntrospection)
{
    const MicrosoftTokenSet set = signIn();
    // The token is percent-encoded because a form body reads "+" as a space and "&" as a
    // separator.
    const auto ask = [&](const QString& token) {
        const auto response = runTask(http.send("POST", server.introspectionEndpoint,
                                                {{"Content-Type", "application/x-www-form-urlencoded"}},
                                                "token=" + QUrl::toPercentEncoding(token)));
        return nlohmann::json::parse(response.body.toStdString());
    };
    const auto active = ask(set.accessToken);
    EXPECT_EQ(active["active"], true);
    EXPECT_EQ(active["email"], "alice@identity.test");
    EXPECT_EQ(ask(QStringLiteral("standin.forged"))["active"], false);
}
