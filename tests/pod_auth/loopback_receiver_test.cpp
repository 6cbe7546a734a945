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

TEST(LoopbackReceiver, APortInUseIsASignInError)
{
    LoopbackReceiver first(QUrl("http://localhost:0/redirect.html"));
    EXPECT_THROW(LoopbackReceiver second(first.redirectUri()), SignInError);
}

} // namespace
} // namespace corvane::pod
