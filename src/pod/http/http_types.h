#pragma once
// Plain values for one HTTP exchange, and the interface through which everything in the
// Pod client sends its requests: the signed-in session adds the DPoP proof and the
// access token (refreshing and retrying on a DPoP-Nonce challenge) before sending.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;
    HttpHeaders headers;
    QUrl url;  // the URL that answered

    /// First value of the header `name` (case-insensitive), or empty.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool isSuccess() const { return status >= 200 && status < 300; }
};

class AuthenticatedHttp {
public:
    virtual ~AuthenticatedHttp() = default;
    /// The signed-in user's WebID, or none.
    virtual std::optional<QString> webId() const = 0;
    /// Sends one request as the signed-in user. Redirects are not followed with credentials.
    /// Throws PodError (pod_storage.h) when the server cannot be reached; HTTP error
    /// statuses are returned, not thrown.
    virtual QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body) = 0;
    /// Sends one request with no credentials at all, for what is public: other users'
    /// profiles and public keys. With `followRedirects`, a GET follows up to five
    /// redirects and the answer's `url` is the one that answered. Same errors as `send`.
    virtual QCoro::Task<HttpResponse> sendPublic(QByteArray method, QUrl url, HttpHeaders headers, bool followRedirects) = 0;
};

} // namespace corvane::pod
