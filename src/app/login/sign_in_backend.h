#pragma once
// What the login screen needs of the Solid session. The program uses the real session
// (SolidSessionSignIn); tests may put a scripted one in its place for failures a real
// server does not produce.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane::pod {
class SolidSession;
}

namespace corvane {

class SignInBackend {
public:
    virtual ~SignInBackend() = default;

    /// Browser sign-in at `server`; `openUrl` receives the page the user signs in on.
    virtual QCoro::Task<void> signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl) = 0;
    /// Makes a waiting browser sign-in fail with SignInCancelled.
    virtual void cancelBrowserSignIn() = 0;
    /// Sign-in without a person (scripted runs): client credentials the server's account
    /// page issued. Nothing is kept on the device.
    virtual QCoro::Task<void> signInWithClientCredentials(QUrl server, QString clientId, QString clientSecret) = 0;
    /// Restores the kept session when it belongs to `server`; false (and the kept session
    /// forgotten) when none is kept or it belongs to another server.
    virtual QCoro::Task<bool> continueStoredSession(QUrl server) = 0;
    virtual QCoro::Task<void> signOut() = 0;
    virtual std::optional<QString> webId() const = 0;
};

/// The login screen's view of the process's Solid session (not owned).
class SolidSessionSignIn final : public SignInBackend {
public:
    explicit SolidSessionSignIn(pod::SolidSession& session)
        : m_session(session)
    {
    }

    QCoro::Task<void> signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl) override;
    void cancelBrowserSignIn() override;
    QCoro::Task<void> signInWithClientCredentials(QUrl server, QString clientId, QString clientSecret) override;
    QCoro::Task<bool> continueStoredSession(QUrl server) override;
    QCoro::Task<void> signOut() override;
    std::optional<QString> webId() const override;

private:
    pod::SolidSession& m_session;
};

} // namespace corvane
