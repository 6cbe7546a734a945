/*
 * Signs in at the test server over plain HTTP requests, as a person would in a browser: it follows
 * redirects one hop at a time and posts JSON to the account pages. Cookies and the account token
 * collect in the CssBrowser, so the steps of one sign-in must run in order on the same object.
 * Consenting and refusing both end with the provider's redirect back to the program, which is
 * returned unvisited. browserSignIn runs this beside the session's own sign-in and makes the last
 * visit itself, which lets a test alter the redirect first.
 */
#include "css_browser.h"

#include "support/async.h"

#include <optional>
#include <stdexcept>

namespace corvane::test {
namespace {

QUrl locationOf(const pod::HttpResponse& response, const QUrl& base)
{
    // Resolving against the requested URL makes a relative Location work too.
    return base.resolved(QUrl::fromEncoded(response.header("Location")));
}

} // namespace

QCoro::Task<nlohmann::json> CssBrowser::postJson(QUrl url, nlohmann::json body)
{
    pod::HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // The token is empty until the login has answered, so the first login post goes out without
    // this header.
    if (!accountToken_.isEmpty())
        headers.append({"Authorization", "CSS-Account-Token " + accountToken_});
    const auto response = co_await http_.send("POST", url, headers, QByteArray::fromStdString(body.dump()));
    if (response.status != 200)
        throw std::runtime_error("POST " + url.toString().toStdString() + ": HTTP " + std::to_string(response.status)
                                 + " " + response.body.toStdString());
    co_return nlohmann::json::parse(response.body.toStdString());
}

// The provider's interaction URLs answer 303 to the account pages until the interaction
// is done, and then 303 to the client's redirect URI: stop there.
QCoro::Task<QUrl> CssBrowser::followToProvidersRedirect(QUrl location)
{
    const auto response = co_await http_.send("GET", location);
    if (response.status != 303 && response.status != 302)
        throw std::runtime_error("expected a redirect from " + location.toString().toStdString());
    co_return locationOf(response, location);
}

QCoro::Task<QUrl> CssBrowser::consent(QUrl authorizationUrl, bool remember)
{
    const QUrl accountPage = co_await followToProvidersRedirect(authorizationUrl);
    const QUrl base = accountPage.resolved(QUrl("/"));
    const auto login = co_await postJson(base.resolved(QUrl(".account/login/password/")),
                                         {{"email", user_.email.toStdString()}, {"password", user_.password.toStdString()}});
    // Must be stored before the next post, which sends it to show who is picking a WebID.
    accountToken_ = QByteArray::fromStdString(login["authorization"].get<std::string>());
    // The redirect's target is not used; the visit itself takes the provider's interaction on to
    // its next step.
    co_await followToProvidersRedirect(QUrl(QString::fromStdString(login["location"].get<std::string>())));
    const auto picked = co_await postJson(base.resolved(QUrl(".account/oidc/pick-webid/")),
                                          {{"webId", user_.webId.toStdString()}});
    co_await followToProvidersRedirect(QUrl(QString::fromStdString(picked["location"].get<std::string>())));
    const auto consented = co_await postJson(base.resolved(QUrl(".account/oidc/consent/")), {{"remember", remember}});
    co_return co_await followToProvidersRedirect(QUrl(QString::fromStdString(consented["location"].get<std::string>())));
}

QCoro::Task<QUrl> CssBrowser::refuse(QUrl authorizationUrl)
{
    const QUrl accountPage = co_await followToProvidersRedirect(authorizationUrl);
    // An explicit empty object is sent as {}, where a default json value would be sent as null.
    const auto cancelled
        = co_await postJson(accountPage.resolved(QUrl("/.account/oidc/cancel/")), nlohmann::json::object());
    co_return co_await followToProvidersRedirect(QUrl(QString::fromStdString(cancelled["location"].get<std::string>())));
}

QCoro::Task<int> CssBrowser::visit(QUrl url)
{
    co_return (co_await http_.send("GET", url)).status;
}

void browserSignIn(pod::SolidSession& session, const QUrl& server, CssBrowser& browser, UserAnswer answer, Tamper tamper,
                   bool strayRequestFirst)
{
    std::optional<QCoro::Task<void>> browsing;
    // A coroutine lambda reaches its captures through the closure, so `drive` and `flow` are named
    // locals that live until runTask returns, not temporaries.
    auto drive = [&](QUrl authorization) -> QCoro::Task<void> {
        const QUrl back = answer == UserAnswer::Refuse
            ? co_await browser.refuse(authorization)
            : co_await browser.consent(authorization, answer == UserAnswer::ConsentAndStaySignedIn);
        if (strayRequestFirst) {
            QUrl stray = back;
            // Replaces the whole query, so this request has the right address but neither the code
            // nor the state of the real answer.
            stray.setQuery(QStringLiteral("error=access_denied&state=x"));
            co_await browser.visit(stray);
        }
        co_await browser.visit(tamper(back));
    };
    auto flow = [&]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            // The callback only starts the browser and returns; awaiting it there would block the
            // sign-in that has to receive the browser's request.
            co_await session.signInWithBrowser(server, [&](const QUrl& url) { browsing.emplace(drive(url)); });
        } catch (...) {
            // co_await is not allowed inside a catch block, so the exception is kept, the browser
            // is awaited, and only then is it rethrown. An exception from the browser itself would
            // take its place.
            failure = std::current_exception();
        }
        // Empty when the sign-in failed before it had a URL to open.
        if (browsing)
            co_await std::move(*browsing);
        if (failure)
            std::rethrow_exception(failure);
    };
    runTask(flow(), std::chrono::minutes(2));
}

} // namespace corvane::test
