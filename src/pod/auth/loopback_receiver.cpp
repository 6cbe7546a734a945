/*
 * Receives a browser's redirect with a minimal HTTP server on a local port. The constructor binds
 * the port; each connection is buffered in pending_ until its headers are complete, and then its
 * method, path and state are checked. The first request that passes leaves its query in result_
 * and calls finish, which closes the servers and wakes waitForRedirect through the queued finished
 * signal. cancel goes the same way without a result, which the waiter turns into SignInCancelled.
 * expectState has to be called before the browser is sent off, because until then a request with
 * any state is accepted.
 */
#include "pod/auth/loopback_receiver.h"

#include "pod/auth/sign_in_error.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::pod {
namespace {

constexpr qsizetype kMaxRequestBytes = 16 * 1024;

QByteArray page(int status, const char* reason, const QByteArray& message)
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvane</title></head>"
                            "<body style=\"font-family:sans-serif;margin:3em\"><p>"
        + message + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray outcomePage(bool signedIn)
{
    return page(200, "OK",
                signedIn ? QByteArray("You are signed in. You can close this window and return to Corvane.")
                         : QByteArray("The sign-in did not complete. You can close this window."));
}

void answer(QTcpSocket* socket, const QByteArray& response)
{
    socket->write(response);
    socket->flush();
    // The socket closes only after the written bytes are out, so the page is not cut short.
    socket->disconnectFromHost();
}

} // namespace

LoopbackReceiver::LoopbackReceiver(const QUrl& redirectUri, Answer answer) : redirectUri_(redirectUri), answer_(answer)
{
    quint16 port = static_cast<quint16>(redirectUri.port(0));
    const QString host = redirectUri.host().toLower();
    QList<QHostAddress> addresses;
    // An address is left out only when the host names the other one, so "localhost" tries both.
    if (host != QLatin1String("::1"))
        addresses.append(QHostAddress(QHostAddress::LocalHost));
    if (host != QLatin1String("127.0.0.1"))
        addresses.append(QHostAddress(QHostAddress::LocalHostIPv6));
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        // When one address is bound already, the others must use the same port.
        if (!server->listen(address, port))
            continue;  // that address is missing here, or the port is taken on it
        // With port 0 the first listen picks a free port, say 50123; the next address then asks
        // for 50123 as well, and redirectUri_ ends up with it.
        port = server->serverPort();
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { onNewConnection(raw); });
        servers_.push_back(std::move(server));
    }
    if (servers_.empty())
        throw SignInError(QStringLiteral("Cannot receive the sign-in on %1: the port cannot be opened on this computer "
                                         "(it may be in use).")
                              .arg(redirectUri.toString())
                              .toStdString());
    redirectUri_.setPort(port);
}

LoopbackReceiver::~LoopbackReceiver()
{
    answerBrowser(false);
    stopListening();
}

void LoopbackReceiver::answerBrowser(bool signedIn)
{
    if (QTcpSocket* socket = waitingBrowser_.data()) {
        waitingBrowser_.clear();
        answer(socket, outcomePage(signedIn));
    }
}

QCoro::Task<QUrlQuery> LoopbackReceiver::waitForRedirect()
{
    // finished is emitted once and may have passed before the caller gets here, so done_ is looked
    // at first.
    if (!done_)
        co_await qCoro(this, &LoopbackReceiver::finished);
    if (!result_)
        throw SignInCancelled("The sign-in was cancelled.");
    co_return *result_;
}

void LoopbackReceiver::cancel()
{
    finish();
}

void LoopbackReceiver::onNewConnection(QTcpServer* server)
{
    // One newConnection signal can stand for several waiting connections.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackReceiver::onReadable(QTcpSocket* socket)
{
    // A request may arrive in pieces; nothing is parsed before the blank line that ends the
    // headers.
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        answer(socket, page(431, "Request Header Fields Too Large", "Request too large."));
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // "GET /?code=x&state=y HTTP/1.1" splits into exactly three parts: method, target and version.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    if (requestLine.size() != 3 || requestLine[0] != "GET") {
        answer(socket, page(405, "Method Not Allowed", "Not here."));
        return;
    }
    const QUrl target = QUrl::fromEncoded(requestLine[1]);
    const QString expectedPath = redirectUri_.path().isEmpty() ? QStringLiteral("/") : redirectUri_.path();
    // Once a redirect was accepted or the wait cancelled, later requests get 404, so result_ is
    // set at most once.
    if (done_ || target.path() != expectedPath) {
        answer(socket, page(404, "Not Found", "Not here."));
        return;
    }
    const QUrlQuery query(target);
    if (expectedState_ && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != *expectedState_) {
        answer(socket, page(400, "Bad Request", "This does not belong to the sign-in under way."));
        return;
    }
    // The QPointer turns null if the browser disconnects and its socket is deleted; answerBrowser
    // then has nobody to answer.
    if (answer_ == Answer::WhenTold)
        waitingBrowser_ = socket;
    else
        answer(socket, outcomePage(!query.hasQueryItem(QStringLiteral("error"))));
    result_ = query;
    finish();
}

void LoopbackReceiver::stopListening()
{
    // Closing a server refuses new connections; sockets already accepted stay open and can still
    // be answered.
    for (auto& server : servers_)
        server->close();
}

void LoopbackReceiver::finish()
{
    if (done_)
        return;
    done_ = true;
    stopListening();
    // Queued, so that a waiting sign-in resumes outside this object's own handlers and may
    // then release it.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}

} // namespace corvane::pod
