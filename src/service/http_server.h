#pragma once
// The mail service's HTTP server: Qt HTTP Server kept behind this one small class (its
// API changed after Qt 6.4). Each request becomes a plain value handed to one coroutine
// handler; its reply is written when the handler finishes. Plain HTTP: in production a
// TLS reverse proxy stands in front.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace corvane::service {

struct HttpRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// First value of the header `name` (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

class HttpServer {
public:
    using Handler = std::function<QCoro::Task<HttpReply>(HttpRequest)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Listens on `address`:`port` (0: a free port); returns the port, or 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::service
