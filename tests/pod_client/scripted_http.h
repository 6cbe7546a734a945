#pragma once
// A scripted AuthenticatedHttp for the answers a real Solid server will not give on
// demand: chosen statuses, dropped connections, odd listings and profiles. Each (method,
// URL) has a queue of answers; the last one repeats. Anything unscripted answers 404.
// Every request is recorded.

#include "pod/http/http_types.h"
#include "pod/pod_storage.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QList>

#include <chrono>

#include <optional>
#include <utility>
#include <vector>

namespace corvane::test {

struct RecordedRequest {
    QByteArray method;
    QUrl url;
    pod::HttpHeaders headers;
    QByteArray body;
    bool credentials = true;  // sent as the signed-in user (false: sendPublic)

    QByteArray header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

inline pod::HttpResponse answer(int status, QByteArray body = {}, pod::HttpHeaders headers = {})
{
    pod::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

/// An answer that advertises `aclUrl` as the resource's access-control document.
inline pod::HttpResponse answerWithAcl(int status, const QString& aclUrl)
{
    return answer(status, {}, {{"Link", "<" + aclUrl.toUtf8() + ">; rel=\"acl\""}});
}

class ScriptedHttp final : public pod::AuthenticatedHttp {
public:
    std::optional<QString> signedInAs = QStringLiteral("https://pod.test/alice/profile/card#me");
    /// Answers only after a turn of the event loop, so that callers really overlap.
    bool yieldBeforeAnswering = false;

    /// From now on, `method` on `url` gets `response`.
    void on(const QByteArray& method, const QString& url, pod::HttpResponse response)
    {
        m_script[key(method, QUrl(url))] = {{std::move(response), false}};
    }
    /// Adds `response` after the answers already scripted for `method` on `url`.
    void then(const QByteArray& method, const QString& url, pod::HttpResponse response)
    {
        m_script[key(method, QUrl(url))].append({std::move(response), false});
    }
    /// From now on the connection drops on `method` on `url` (send throws PodError).
    void dropOn(const QByteArray& method, const QString& url) { m_script[key(method, QUrl(url))] = {{{}, true}}; }

    std::vector<RecordedRequest> requests;

    /// The recorded requests with this method, in order.
    std::vector<RecordedRequest> sent(QByteArrayView method) const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : requests) {
            if (request.method == method)
                found.push_back(request);
        }
        return found;
    }

    std::optional<QString> webId() const override { return signedInAs; }

    QCoro::Task<pod::HttpResponse> send(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body) override
    {
        co_return co_await respond(std::move(method), std::move(url), std::move(headers), std::move(body), true);
    }

    QCoro::Task<pod::HttpResponse> sendPublic(QByteArray method, QUrl url, pod::HttpHeaders headers,
                                              bool followRedirects) override
    {
        for (int hop = 0;; ++hop) {
            pod::HttpResponse response = co_await respond(method, url, headers, {}, false);
            const bool redirect = response.status >= 300 && response.status < 400 && !response.header("Location").isEmpty();
            if (!followRedirects || method != "GET" || !redirect || hop == 5)
                co_return response;
            url = url.resolved(QUrl::fromEncoded(response.header("Location")));
        }
    }

private:
    QCoro::Task<pod::HttpResponse> respond(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body,
                                           bool credentials)
    {
        requests.push_back({method, url, headers, body, credentials});
        if (yieldBeforeAnswering)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        auto found = m_script.find(key(method, url));
        if (found == m_script.end() || found->isEmpty())
            co_return answer(404);
        Step step = found->size() > 1 ? found->takeFirst() : found->first();
        if (step.drop)
            throw pod::PodError("The connection to the Pod was closed");
        step.response.url = url;
        co_return step.response;
    }

    struct Step {
        pod::HttpResponse response;
        bool drop = false;
    };
    static QString key(const QByteArray& method, const QUrl& url)
    {
        return QString::fromLatin1(method) + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
    }
    QHash<QString, QList<Step>> m_script;
};

} // namespace corvane::test
