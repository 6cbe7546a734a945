#pragma once
// A Pod held in memory, with the HTTP semantics the key manager relies on: ETags that
// change on every write, If-Match / If-None-Match: * preconditions (412), 404 as none.
// Every call first yields to the event loop, so concurrent callers really interleave as
// they do against a server. Tests can hook a write (to let "another device" act between a
// read and a write), make writes fail, or drop the connection at any request.

#include "pod/pod_storage.h"

#include <QCoro/QCoroTimer>
#include <QMap>
#include <QSet>

#include <chrono>
#include <functional>

namespace corvane::test {

class MemoryPodStorage final : public pod::PodStorage {
public:
    explicit MemoryPodStorage(QString podRoot = QStringLiteral("https://pod.example/alice/"),
                              QString webId = QStringLiteral("https://pod.example/alice/profile/card#me"))
        : m_root(std::move(podRoot)), m_webId(std::move(webId))
    {
    }

    /// Runs once, before the next PUT to `target` is applied (after the request "left").
    using PutHook = std::function<QCoro::Task<void>()>;
    void setPutHook(const QUrl& target, PutHook hook)
    {
        m_hookTarget = key(target);
        m_putHook = std::move(hook);
    }
    /// Runs once, right after the next PUT to `target` was applied (before its answer).
    void setAfterPutHook(const QUrl& target, PutHook hook)
    {
        m_afterHookTarget = key(target);
        m_afterPutHook = std::move(hook);
    }
    /// Like a server that gives no ETags: reads and writes answer without one.
    void sendNoEtags() { m_noEtags = true; }
    /// Makes PUTs to URLs for which `fails` is true throw PodError.
    void setPutFailure(std::function<bool(const QUrl&)> fails) { m_putFails = std::move(fails); }
    /// From the `n`th request on (counted from now, from 1) every request fails, as when the
    /// connection drops. With `answerLost`, the `n`th request still reaches the Pod and only
    /// its answer is lost. `n` = 0 restores the connection.
    void dropConnectionAt(int n, bool answerLost)
    {
        m_requests = 0;
        m_dropAt = n;
        m_answerLost = answerLost;
    }
    /// Requests made since dropConnectionAt.
    int requestCount() const { return m_requests; }
    void signOut() { m_signedIn = false; }
    void signIn() { m_signedIn = true; }

    std::optional<QByteArray> body(const QUrl& url) const
    {
        const auto found = m_files.constFind(key(url));
        if (found == m_files.cend())
            return std::nullopt;
        return found->body;
    }
    void setBody(const QUrl& url, QByteArray body) { store(url, std::move(body), QStringLiteral("text/turtle")); }
    void removeBody(const QUrl& url) { m_files.remove(key(url)); }
    /// Every resource's bytes, to check that an operation changed nothing.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> bodies;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            bodies.insert(it.key(), it->body);
        return bodies;
    }
    int putCount(const QUrl& url) const { return m_putCounts.value(key(url)); }
    int fetchCount(const QUrl& url) const { return m_fetchCounts.value(key(url)); }
    bool hasContainer(const QUrl& url) const { return m_containers.contains(key(url)); }

    std::optional<QString> webId() const override
    {
        if (!m_signedIn)
            return std::nullopt;
        return m_webId;
    }
    QUrl podRoot() const override { return m_signedIn ? QUrl(m_root) : QUrl(); }

    QCoro::Task<pod::ResourceStatus> status(QUrl url) override
    {
        co_await yield();
        failUnlessAnswered(nextRequest());
        co_return m_files.contains(key(url)) || m_containers.contains(key(url)) ? pod::ResourceStatus::Exists
                                                                                : pod::ResourceStatus::NotFound;
    }

    QCoro::Task<std::optional<QUrl>> aclUrlOf(QUrl url) override
    {
        co_await yield();
        failUnlessAnswered(nextRequest());
        co_return QUrl(url.toString() + QStringLiteral(".acl"));
    }

    QCoro::Task<std::optional<pod::StoredResource>> fetch(QUrl url) override
    {
        co_await yield();
        failUnlessAnswered(nextRequest());
        ++m_fetchCounts[key(url)];
        const auto found = m_files.constFind(key(url));
        if (found == m_files.cend())
            co_return std::nullopt;
        pod::StoredResource stored = *found;
        if (m_noEtags)
            stored.etag.clear();
        co_return stored;
    }

    QCoro::Task<QString> put(QUrl url, QByteArray body, QString contentType, pod::WriteCondition condition) override
    {
        co_await yield();
        if (m_putHook && m_hookTarget == key(url)) {
            auto hook = std::exchange(m_putHook, nullptr);  // one-shot; the hook may write itself
            co_await hook();
        }
        ++m_putCounts[key(url)];
        const Fault fault = nextRequest();
        failIfDropped(fault);
        if (m_putFails && m_putFails(url))
            throw pod::PodError("Simulated network failure writing " + url.toString().toStdString());
        const auto found = m_files.constFind(key(url));
        if (condition.ifNoneMatchAny && found != m_files.cend())
            throw pod::PreconditionFailed(url.toString().toStdString() + " already exists");
        if (condition.ifMatch && (found == m_files.cend() || found->etag != *condition.ifMatch))
            throw pod::PreconditionFailed(url.toString().toStdString() + " was changed meanwhile");
        QString etag = store(url, std::move(body), std::move(contentType));
        if (m_afterPutHook && m_afterHookTarget == key(url)) {
            auto hook = std::exchange(m_afterPutHook, nullptr);
            co_await hook();
        }
        failIfAnswerLost(fault);
        co_return m_noEtags ? QString() : etag;
    }

    QCoro::Task<void> remove(QUrl url) override
    {
        co_await yield();
        const Fault fault = nextRequest();
        failIfDropped(fault);
        m_files.remove(key(url));
        failIfAnswerLost(fault);
    }

    QCoro::Task<void> ensureContainer(QUrl url) override
    {
        co_await yield();
        failUnlessAnswered(nextRequest());
        if (m_failContainer == key(url))
            throw pod::PodError("Simulated failure creating " + url.toString().toStdString());
        m_containers.insert(key(url));
    }
    void failContainer(const QUrl& url) { m_failContainer = key(url); }

private:
    enum class Fault { None, Dropped, AnswerLost };
    Fault nextRequest()
    {
        ++m_requests;
        if (m_dropAt == 0 || m_requests < m_dropAt)
            return Fault::None;
        return m_requests == m_dropAt && m_answerLost ? Fault::AnswerLost : Fault::Dropped;
    }
    static void failIfDropped(Fault fault)
    {
        if (fault == Fault::Dropped)
            throw pod::PodError("Simulated dropped connection");
    }
    static void failUnlessAnswered(Fault fault)
    {
        failIfDropped(fault);
        failIfAnswerLost(fault);
    }
    static void failIfAnswerLost(Fault fault)
    {
        if (fault == Fault::AnswerLost)
            throw pod::PodError("Simulated dropped connection (the request got through)");
    }

    static QString key(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

    static QCoro::Task<void> yield() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

    QString store(const QUrl& url, QByteArray body, QString contentType)
    {
        const QString etag = QStringLiteral("\"%1\"").arg(++m_etagCounter);
        m_files.insert(key(url), pod::StoredResource{std::move(body), std::move(contentType), etag});
        return etag;
    }

    QString m_root;
    QString m_webId;
    bool m_signedIn = true;
    QMap<QString, pod::StoredResource> m_files;
    QSet<QString> m_containers;
    QMap<QString, int> m_putCounts;
    QMap<QString, int> m_fetchCounts;
    QString m_failContainer;
    QString m_hookTarget;
    PutHook m_putHook;
    QString m_afterHookTarget;
    PutHook m_afterPutHook;
    bool m_noEtags = false;
    std::function<bool(const QUrl&)> m_putFails;
    int m_etagCounter = 0;
    int m_requests = 0;
    int m_dropAt = 0;
    bool m_answerLost = false;
};

} // namespace corvane::test
