#pragma once
// A scripted Solid session for the login screen's tests: it keeps one "stored" session
// (with the server it belongs to) and lets the test decide how a browser sign-in ends.

#include "app/login/sign_in_backend.h"
#include "pod/auth/sign_in_error.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QStringList>

#include <optional>

namespace corvane::test {

class BrowserGate : public QObject {
    Q_OBJECT
signals:
    void finished(int outcome); // 0 signed in, 1 cancelled, 2 failed
};

class FakeSignInBackend final : public SignInBackend {
public:
    enum Outcome { SignedIn = 0, Cancelled = 1, Failed = 2 };

    std::optional<QUrl> storedServer; // the server of the kept session, if any
    bool storedSessionExpired = false;
    std::optional<QString> continueFailure;
    /// When set, restoring the kept session waits for `continueGate` (a slow server).
    bool continueWaits = false;
    BrowserGate continueGate;
    QString browserFailure = QStringLiteral("The Solid server refused the sign-in.");
    /// When set, a browser sign-in ends at once this way; otherwise it waits for `gate`.
    std::optional<Outcome> browserOutcome = SignedIn;

    /// The client secret a client-credentials sign-in accepts.
    QString acceptedClientSecret = QStringLiteral("made-up secret");
    QList<QUrl> clientCredentialSignIns;

    QList<QUrl> continuedWith;
    QList<QUrl> browserSignIns;
    QList<QUrl> openedPages;
    int signOuts = 0;
    std::optional<QString> signedInWebId;
    BrowserGate gate;

    QCoro::Task<void> signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl) override
    {
        browserSignIns << server;
        const QUrl page = server.resolved(QUrl(QStringLiteral("authorize?client_id=test")));
        openedPages << page;
        openUrl(page);
        int outcome = browserOutcome ? *browserOutcome : co_await qCoro(&gate, &BrowserGate::finished);
        if (outcome == Cancelled)
            throw pod::SignInCancelled("cancelled");
        if (outcome == Failed)
            throw pod::SignInError(browserFailure.toStdString());
        signedInWebId = server.resolved(QUrl(QStringLiteral("alice/profile/card#me"))).toString();
        co_return;
    }

    QCoro::Task<void> signInWithClientCredentials(QUrl server, QString, QString clientSecret) override
    {
        clientCredentialSignIns << server;
        if (clientSecret != acceptedClientSecret)
            throw pod::SignInError("The Solid server refused the client credentials.");
        signedInWebId = server.resolved(QUrl(QStringLiteral("robot/profile/card#me"))).toString();
        co_return;
    }

    void cancelBrowserSignIn() override { emit gate.finished(Cancelled); }

    QCoro::Task<bool> continueStoredSession(QUrl server) override
    {
        continuedWith << server;
        if (continueWaits)
            co_await qCoro(&continueGate, &BrowserGate::finished);
        if (continueFailure)
            throw pod::SignInError(continueFailure->toStdString());
        if (!storedServer)
            co_return false;
        if (*storedServer != server) {
            storedServer.reset(); // a session of another server is forgotten
            co_return false;
        }
        if (storedSessionExpired) {
            storedServer.reset();
            throw pod::StoredSessionExpired("expired");
        }
        signedInWebId = server.resolved(QUrl(QStringLiteral("alice/profile/card#me"))).toString();
        co_return true;
    }

    QCoro::Task<void> signOut() override
    {
        ++signOuts;
        storedServer.reset();
        signedInWebId.reset();
        co_return;
    }

    std::optional<QString> webId() const override { return signedInWebId; }
};

} // namespace corvane::test
