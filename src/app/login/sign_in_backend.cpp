#include "app/login/sign_in_backend.h"

#include "pod/auth/solid_session.h"

#include <utility>

namespace corvane {

QCoro::Task<void> SolidSessionSignIn::signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl)
{
    co_await m_session.signInWithBrowser(std::move(server), std::move(openUrl));
}

void SolidSessionSignIn::cancelBrowserSignIn()
{
    m_session.cancelBrowserSignIn();
}

QCoro::Task<void> SolidSessionSignIn::signInWithClientCredentials(QUrl server, QString clientId, QString clientSecret)
{
    co_await m_session.signInWithClientCredentials(
        std::move(server), std::move(clientId), std::move(clientSecret), /*remember=*/false);
}

QCoro::Task<bool> SolidSessionSignIn::continueStoredSession(QUrl server)
{
    if (co_await m_session.continueStoredSession(std::move(server)))
        co_return true;
    // The session keeps a sign-in with another server (the command line replaces it only by
    // a new login); the login screen clears it before it signs in afresh at this one.
    co_await m_session.signOut();
    co_return false;
}

QCoro::Task<void> SolidSessionSignIn::signOut()
{
    co_await m_session.signOut();
}

std::optional<QString> SolidSessionSignIn::webId() const
{
    return m_session.webId();
}

} // namespace corvane
