#pragma once
// The yardstick of the Pod benchmarks: what the client sent, recorded as it went through the
// signed-in HTTP client, and sent again raw through the same client. The replay keeps the
// order the client imposed (a request goes out only once every request that was answered
// before the client sent it has been answered again) and nothing else, so it is the floor
// of that request sequence: the server's work and the network, without the client's.

#include "pod/http/http_types.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::bench {

struct RecordedRequest {
    QByteArray method;
    QUrl url;
    pod::HttpHeaders headers;
    QByteArray body;
    bool isPublic = false;
    bool followRedirects = false;
    int answeredBefore = 0;  // how many requests of the recording had their answer when this one went out
    int status = 0;
};

struct Recording {
    std::vector<RecordedRequest> requests;  // in the order they were sent
    std::vector<int> answerOrder;           // indices into `requests`, in the order answered

    /// "GET 2, PUT 3".
    QString describe() const
    {
        QMap<QByteArray, int> counts;
        for (const RecordedRequest& request : requests)
            counts[request.method] += 1;
        QStringList parts;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(it.key())).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }
};

/// Passes every request on to `inner`; records them while `recording` is on.
class RecordingHttp final : public pod::AuthenticatedHttp {
public:
    explicit RecordingHttp(pod::AuthenticatedHttp& inner) : m_inner(inner) {}

    void startRecording()
    {
        m_recording = std::make_shared<Recording>();
    }
    Recording stopRecording()
    {
        Recording taken = m_recording ? std::move(*m_recording) : Recording{};
        m_recording.reset();
        return taken;
    }

    std::optional<QString> webId() const override { return m_inner.webId(); }
    QCoro::Task<pod::HttpResponse> send(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body) override
    {
        const std::shared_ptr<Recording> recording = m_recording;
        const int index = begin(recording, {method, url, headers, body});
        pod::HttpResponse answer = co_await m_inner.send(std::move(method), std::move(url), std::move(headers), std::move(body));
        end(recording, index, answer.status);
        co_return answer;
    }
    QCoro::Task<pod::HttpResponse> sendPublic(QByteArray method, QUrl url, pod::HttpHeaders headers,
                                              bool followRedirects) override
    {
        const std::shared_ptr<Recording> recording = m_recording;
        const int index = begin(recording, {method, url, headers, {}, true, followRedirects});
        pod::HttpResponse answer = co_await m_inner.sendPublic(std::move(method), std::move(url), std::move(headers), followRedirects);
        end(recording, index, answer.status);
        co_return answer;
    }

private:
    static int begin(const std::shared_ptr<Recording>& recording, RecordedRequest request)
    {
        if (!recording)
            return -1;
        request.answeredBefore = static_cast<int>(recording->answerOrder.size());
        recording->requests.push_back(std::move(request));
        return static_cast<int>(recording->requests.size()) - 1;
    }
    static void end(const std::shared_ptr<Recording>& recording, int index, int status)
    {
        if (!recording || index < 0)
            return;
        recording->requests[std::size_t(index)].status = status;
        recording->answerOrder.push_back(index);
    }

    pod::AuthenticatedHttp& m_inner;
    std::shared_ptr<Recording> m_recording;
};

/// Where a recorded request goes in the replay, and what it carries: the URL, and the body
/// and header values with the same substitution.
struct ReplayTarget {
    std::function<QUrl(const QUrl&)> url;
    std::function<QByteArray(const QByteArray&)> bytes;
};

/// Sends `recording` again raw through `http`, as concurrent as the recording allows.
/// An If-Match goes with the ETag the replay itself last saw for the target (dropped when
/// it saw none). Answers how many answers differ in kind (success or not) from the
/// recorded ones.
inline QCoro::Task<int> replay(pod::AuthenticatedHttp& http, Recording recording, ReplayTarget target)
{
    const int count = static_cast<int>(recording.requests.size());
    std::vector<std::shared_ptr<QPromise<void>>> answered(static_cast<std::size_t>(count));
    std::vector<std::shared_ptr<QPromise<void>>> prefix(static_cast<std::size_t>(count) + 1);  // the first p of answerOrder answered again
    for (auto& promise : answered) {
        promise = std::make_shared<QPromise<void>>();
        promise->start();
    }
    for (auto& promise : prefix) {
        promise = std::make_shared<QPromise<void>>();
        promise->start();
    }
    prefix[0]->finish();
    auto chain = [](Recording* recorded, std::vector<std::shared_ptr<QPromise<void>>>* answers,
                    std::vector<std::shared_ptr<QPromise<void>>>* prefixes) -> QCoro::Task<void> {
        for (std::size_t p = 0; p < recorded->answerOrder.size(); ++p) {
            co_await (*answers)[std::size_t(recorded->answerOrder[p])]->future();
            (*prefixes)[p + 1]->finish();
        }
    }(&recording, &answered, &prefix);

    QHash<QUrl, QByteArray> etags;
    int differing = 0;
    auto one = [&](int index) -> QCoro::Task<void> {
        const RecordedRequest& request = recording.requests[std::size_t(index)];
        co_await prefix[std::size_t(request.answeredBefore)]->future();
        const QUrl url = target.url(request.url);
        pod::HttpHeaders headers;
        for (const auto& [name, value] : request.headers) {
            if (name.compare("If-Match", Qt::CaseInsensitive) == 0) {
                if (etags.contains(url))
                    headers.append({name, etags.value(url)});
            } else {
                headers.append({name, target.bytes(value)});
            }
        }
        const pod::HttpResponse answer = request.isPublic
            ? co_await http.sendPublic(request.method, url, headers, request.followRedirects)
            : co_await http.send(request.method, url, headers, target.bytes(request.body));
        if (!answer.header("etag").isEmpty())
            etags.insert(url, answer.header("etag"));
        if (answer.isSuccess() != (request.status >= 200 && request.status < 300))
            ++differing;
        answered[std::size_t(index)]->finish();
    };
    std::vector<QCoro::Task<void>> sent;
    sent.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index)
        sent.push_back(one(index));
    for (auto& task : sent)
        co_await std::move(task);
    co_await std::move(chain);
    co_return differing;
}

} // namespace corvane::bench
