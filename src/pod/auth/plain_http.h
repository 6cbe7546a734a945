#pragma once
// One long-lived QNetworkAccessManager that sends a request exactly as given: no
// redirects followed, no cookies unless asked for, no credentials of its own. The signed-in
// session adds its tokens on top; sign-in talks to the provider through it directly.

#include "pod/http/http_types.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <set>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane::pod {

class PlainHttp {
public:
    enum class Cookies { Ignore, Keep };
    /// `transferTimeoutMs`: a request whose server sends nothing for that long fails as unreachable.
    explicit PlainHttp(Cookies cookies = Cookies::Ignore, int transferTimeoutMs = 60'000);
    ~PlainHttp();
    PlainHttp(const PlainHttp&) = delete;
    PlainHttp& operator=(const PlainHttp&) = delete;

    /// Throws PodError when the server cannot be reached; every HTTP status is returned.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers = {}, QByteArray body = {});

    /// GET that follows up to five redirects; only for requests that carry no credentials.
    QCoro::Task<HttpResponse> getFollowingRedirects(QUrl url, HttpHeaders headers = {});

    /// Aborts every request in flight: each fails at once as unreachable (PodError), instead
    /// of waiting for a server that may never answer.
    void abortRequests();

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    Cookies cookies_;
    std::set<QNetworkReply*> inFlight_;
};

/// "Cannot reach {origin}." for a failed connection.
QString unreachableText(const QUrl& url);

} // namespace corvane::pod
