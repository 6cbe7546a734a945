#pragma once
// A tiny HTTP/1.1 server on a free loopback port for the edge cases real servers will not
// produce on demand (nonce challenges, cross-origin redirects, hostile answers). Each
// request is handed to a script function; every request is recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace corvane::test {

struct ScriptedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class ScriptedHttpServer : public QObject {
public:
    using Script = std::function<ScriptedReply(const ScriptedRequest&)>;
    explicit ScriptedHttpServer(Script script = {});

    void setScript(Script script) { script_ = std::move(script); }
    /// "http://localhost:PORT" (no trailing slash).
    QString origin() const;
    QUrl url(const QString& path) const { return QUrl(origin() + path); }
    const QList<ScriptedRequest>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    Script script_;
    QList<ScriptedRequest> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace corvane::test
