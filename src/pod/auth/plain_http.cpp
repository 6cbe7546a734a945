#include "pod/auth/plain_http.h"

#include "pod/pod_storage.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvane::pod {
namespace {

constexpr int kMaxRedirects = 5;

} // namespace

QString unreachableText(const QUrl& url)
{
    return QStringLiteral("Cannot reach %1.").arg(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                                               | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                                      .toString());
}

PlainHttp::PlainHttp(Cookies cookies, int transferTimeoutMs) : manager_(std::make_unique<QNetworkAccessManager>()), cookies_(cookies)
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A server that stops answering is treated like one that cannot be reached.
    manager_->setTransferTimeout(transferTimeoutMs);
}

PlainHttp::~PlainHttp() = default;

QCoro::Task<HttpResponse> PlainHttp::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (cookies_ == Cookies::Ignore) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    // Credentials are added by the caller per request; never let Qt replay any it cached.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    // HEAD and GET go through their own calls: sent as custom requests, Qt waits for a
    // body after a HEAD answer until the server closes the connection (seconds per call).
    QNetworkReply* raw = nullptr;
    if (method == "HEAD")
        raw = manager_->head(request);
    else if (method == "GET" && body.isEmpty())
        raw = manager_->get(request);
    else
        raw = manager_->sendCustomRequest(request, method, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    // In flight until this call ends, however it ends (abortRequests reaches it meanwhile).
    struct InFlight {
        std::set<QNetworkReply*>& replies;
        QNetworkReply* reply;
        ~InFlight() { replies.erase(reply); }
    } inFlight { inFlight_, raw };
    inFlight_.insert(raw);
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw PodError(unreachableText(url).toStdString());
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.url = reply->url();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    co_return response;
}

QCoro::Task<HttpResponse> PlainHttp::getFollowingRedirects(QUrl url, HttpHeaders headers)
{
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await send("GET", url, headers);
        const bool redirect = response.status >= 300 && response.status < 400 && !response.header("Location").isEmpty();
        if (!redirect || hop == kMaxRedirects)
            co_return response;
        url = url.resolved(QUrl::fromEncoded(response.header("Location")));
    }
}

void PlainHttp::abortRequests()
{
    // An aborted reply finishes at once and its request leaves the set: abort from a copy.
    const std::set<QNetworkReply*> pending = inFlight_;
    for (QNetworkReply* reply : pending)
        if (inFlight_.count(reply))
            reply->abort();
}

} // namespace corvane::pod
