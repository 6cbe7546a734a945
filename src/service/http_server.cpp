/*
 * Connects Qt's HTTP server to one asynchronous handler. Each request is copied into a plain
 * HttpRequest and passed to respond(), a coroutine that awaits the handler and writes its reply.
 * The reply may come long after handleRequest() has returned, so the coroutine owns all it needs
 * and checks that the socket still exists.
 */
#include "service/http_server.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

namespace corvane::service {

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // Header names ignore case. The first match wins, and a missing header looks the same as an
    // empty one.
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

class HttpServer::Impl final : public QAbstractHttpServer {
public:
    explicit Impl(Handler h) : handler(std::move(h)) {}

    Handler handler;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        HttpRequest plain;
        switch (request.method()) {
        case QHttpServerRequest::Method::Get: plain.method = "GET"; break;
        case QHttpServerRequest::Method::Post: plain.method = "POST"; break;
        case QHttpServerRequest::Method::Put: plain.method = "PUT"; break;
        case QHttpServerRequest::Method::Delete: plain.method = "DELETE"; break;
        case QHttpServerRequest::Method::Head: plain.method = "HEAD"; break;
        default: plain.method = "OTHER"; break;
        }
        // Only the path is passed on; the handler does not see the query string.
        plain.path = request.url().path();
        plain.headers = request.headers();
        plain.body = request.body();
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        // Dropping the task does not stop the coroutine: QCoro lets it run on to its end.
        [[maybe_unused]] auto running = respond(handler, std::move(plain), responder, QPointer<QTcpSocket>(socket));
        // True means the request has been taken, although the reply may still be pending.
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    // Static and with parameters by value, so the coroutine's frame keeps its own copies across
    // each suspension and does not depend on the server object.
    static QCoro::Task<void> respond(Handler handler, HttpRequest request, std::shared_ptr<QHttpServerResponder> responder,
                                     QPointer<QTcpSocket> socket)
    {
        HttpReply reply;
        try {
            reply = co_await handler(std::move(request));
        } catch (const std::exception&) {
            // The client gets a fixed text, not the exception's own message.
            reply = {500, R"({"detail":"The service failed; try again later."})"};
        }
        if (!socket) {
            // The client went away; the responder must not touch the deleted socket.
            new std::shared_ptr<QHttpServerResponder>(std::move(responder));  // kept, never used again
            co_return;
        }
        responder->write(reply.body, reply.contentType, static_cast<QHttpServerResponder::StatusCode>(reply.status));
    }
};

HttpServer::HttpServer(Handler handler) : d(std::make_unique<Impl>(std::move(handler))) {}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
HttpServer::~HttpServer() = default;

// Returns the port in use, or 0 on failure; passing port 0 lets the system choose one.
quint16 HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return d->listen(address, port);
}

} // namespace corvane::service
