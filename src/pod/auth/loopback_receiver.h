#pragma once
// The end of a browser sign-in: a one-shot HTTP listener on the loopback address that
// takes the provider's redirect (code, state, iss, or error), answers the browser with a
// short page, and stops listening.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace corvane::pod {

class LoopbackReceiver : public QObject {
    Q_OBJECT
public:
    /// When the browser is answered: at once (the page says signed in unless the redirect
    /// carries "error"), or only when the caller knows how the sign-in ended (`answerBrowser`).
    enum class Answer { AtOnce, WhenTold };

    /// Listens at the port of `redirectUri` (0: a free port) on the loopback address its
    /// host names: 127.0.0.1, ::1, or for "localhost" both (one of them is enough). Throws
    /// SignInError when the port cannot be bound on any of them. A redirect URI without a
    /// path takes "/".
    explicit LoopbackReceiver(const QUrl& redirectUri, Answer answer = Answer::AtOnce);

    /// Only a redirect carrying this `state` ends the wait; any other request to the
    /// redirect path (another local page, a stale browser tab) is answered and ignored.
    void expectState(QString state) { expectedState_ = std::move(state); }
    ~LoopbackReceiver() override;

    /// The redirect URI with the port actually listened on.
    QUrl redirectUri() const { return redirectUri_; }

    /// The query of the browser's request to the redirect path. Throws SignInCancelled when
    /// cancelled first.
    QCoro::Task<QUrlQuery> waitForRedirect();
    /// Stops listening; a waiting `waitForRedirect` throws SignInCancelled.
    void cancel();
    /// With Answer::WhenTold: shows the browser whether the sign-in worked and lets it go.
    /// A browser never told (the receiver is destroyed first) hears that it did not.
    void answerBrowser(bool signedIn);

Q_SIGNALS:
    void finished();

private:
    void onNewConnection(QTcpServer* server);
    void onReadable(QTcpSocket* socket);
    void stopListening();
    void finish();

    QUrl redirectUri_;
    Answer answer_;
    QPointer<QTcpSocket> waitingBrowser_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    std::optional<QUrlQuery> result_;
    std::optional<QString> expectedState_;
    bool done_ = false;
};

} // namespace corvane::pod
