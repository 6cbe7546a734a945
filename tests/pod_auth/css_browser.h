#pragma once
// Plays the user's browser on the Community Solid Server's login and consent pages, with
// one cookie jar, the way a person signs in after the program opened the authorization URL.

#include "pod/auth/plain_http.h"
#include "pod/auth/solid_session.h"
#include "support/solid_fixture.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>

namespace corvane::test {

class CssBrowser {
public:
    explicit CssBrowser(SolidTestUser user) : user_(std::move(user)) {}

    /// Logs in, picks the WebID and consents (ticking "stay signed in" when `remember`,
    /// which is what makes the provider grant offline_access, a refresh token); returns where
    /// the provider then sends the browser (the loopback redirect with code, state and iss),
    /// without going there.
    QCoro::Task<QUrl> consent(QUrl authorizationUrl, bool remember = true);
    /// Cancels on the provider's page instead (the user says no).
    QCoro::Task<QUrl> refuse(QUrl authorizationUrl);
    /// Goes to `url` (the loopback redirect) as the browser would; returns the status.
    QCoro::Task<int> visit(QUrl url);

private:
    QCoro::Task<nlohmann::json> postJson(QUrl url, nlohmann::json body);
    QCoro::Task<QUrl> followToProvidersRedirect(QUrl location);

    SolidTestUser user_;
    pod::PlainHttp http_{pod::PlainHttp::Cookies::Keep};
    QByteArray accountToken_;
};

using Tamper = std::function<QUrl(QUrl)>;

enum class UserAnswer { ConsentAndStaySignedIn, ConsentForNow, Refuse };

/// Runs the browser sign-in of `session` with `browser` answering the provider's pages;
/// `tamper` may change the provider's redirect before the browser follows it to the loopback;
/// with `strayRequestFirst` another local page calls the redirect address first, without
/// this sign-in's state.
void browserSignIn(pod::SolidSession& session, const QUrl& server, CssBrowser& browser,
                   UserAnswer answer = UserAnswer::ConsentAndStaySignedIn, Tamper tamper = [](QUrl url) { return url; },
                   bool strayRequestFirst = false);

} // namespace corvane::test
