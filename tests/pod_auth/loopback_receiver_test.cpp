#include "pod/auth/loopback_receiver.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/sign_in_error.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

using test::runTask;

TEST(LoopbackReceiver, TakesTheRedirectAnswersTheBrowserAndStopsListening)
{
    LoopbackReceiver receiver(QUrl("http://localhost:0/redirect.html"));
    const QUrl redirect = receiver.redirectUri();
    ASSERT_GT(redirect.port(), 0);
    EXPECT_EQ(redirect.path(), "/redirect.html");

    PlainHttp browser;
    auto flow = [&]() -> QCoro::Task<QUrlQuery> {
        const HttpResponse stray = co_await browser.send("GET", redirect.resolved(QUrl("/favicon.ico")));
        EXPECT_EQ(stray.status, 404);
        QUrl back = redirect;
        back.setQuery("code=c-1&state=s%2B1&iss=http%3A%2F%2Flocalhost%3A3000%2F");
        const HttpResponse page = co_await browser.send("GET", back);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("close this window"));
        co_return co_await receiver.waitForRedirect();
    };
    const QUrlQuery query = runTask(flow());
    EXPECT_EQ(query.queryItemValue("code", QUrl::FullyDecoded), "c-1");
    EXPECT_EQ(query.queryItemValue("state", QUrl::FullyDecoded), "s+1");
    EXPECT_EQ(query.queryItemValue("iss", QUrl::FullyDecoded), "http://localhost:3000/");

    EXPECT_THROW(runTask(browser.send("GET", redirect)), PodError) << "still listening after the redirect";
}

TEST(LoopbackReceiver, CancelEndsTheWaitWithSignInCancelled)
{
    LoopbackReceiver receiver(QUrl("http://localhost:0/redirect.html"));
    QTimer::singleShot(0, &receiver, [&] { receiver.cancel(); });
    EXPECT_THROW(runTask(receiver.waitForRedirect()), SignInCancelled);
}

TEST(LoopbackReceiver, OnlyTheRedirectWithItsStateEndsTheWait)
{
    LoopbackReceiver receiver(QUrl("http://127.0.0.1:0/redirect.html"));
    receiver.expectState(QStringLiteral("s-1"));
    PlainHttp otherPage;
    auto flow = [&]() -> QCoro::Task<QUrlQuery> {
        for (const char* query : {"error=access_denied", "code=x&state=forged", "code=x"}) {
            QUrl stray = receiver.redirectUri();
            stray.setQuery(query);
            const HttpResponse page = co_await otherPage.send("GET", stray);
            EXPECT_EQ(page.status, 400) << query;
        }
        QUrl back = receiver.redirectUri();
        back.setQuery("code=c-1&state=s-1");
        EXPECT_EQ((co_await otherPage.send("GET", back)).status, 200);
        co_return co_await receiver.waitForRedirect();
    };
    EXPECT_EQ(runTask(flow()).queryItemValue("code"), "c-1");
}

TEST(LoopbackReceiver, APortThatCannotBeOpenedAnywhereIsASignInError)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        LoopbackReceiver first(QUrl(QStringLiteral("http://%1:0/redirect.html").arg(host)));
        try {
            LoopbackReceiver second(first.redirectUri());
            ADD_FAILURE() << host << ": the port in use was opened again";
        } catch (const SignInError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Cannot receive the sign-in on")) << error.what();
        }
    }
}

} // namespace
} // namespace corvane::pod
