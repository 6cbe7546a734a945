#pragma once
// Small helpers of the envelope and cache tests: a Pod access held in memory, a way to
// hold background jobs back so a test can act while they wait, and captured log lines.

#include "base/log.h"
#include "store/envelope/mail_key_access.h"
#include "store/envelope/mail_crypto_error.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace corvane::test {

/// Pod access in memory: the signed-in WebID, the private key PEM (none: not unlocked)
/// and raw files by URL. With `holdFetches`, fetches wait until `releaseFetches()`.
class MemoryKeyAccess final : public store::MailKeyAccess {
public:
    std::optional<QString> webId = QStringLiteral("https://pod.test/alice/profile/card#me");
    std::optional<QString> pem;
    QHash<QString, QByteArray> files;
    int fetches = 0;
    int keyRequests = 0;
    bool holdFetches = false;

    void releaseFetches()
    {
        holdFetches = false;
        if (m_gate) {
            m_gate->finish();
            m_gate.reset();
        }
    }

    std::optional<QString> signedInWebId() const override { return webId; }

    QCoro::Task<QUrl> podRootOf(QString id) override
    {
        QUrl url(id);
        const QString first = url.path().section(u'/', 1, 1);
        co_return url.resolved(QUrl(QStringLiteral("/") + first + QStringLiteral("/")));
    }

    QCoro::Task<QByteArray> fetchRaw(QUrl url) override
    {
        ++fetches;
        if (holdFetches) {
            if (!m_gate) {
                m_gate = std::make_shared<QPromise<void>>();
                m_gate->start();
            }
            const QFuture<void> gate = m_gate->future();
            co_await gate;
        }
        const auto found = files.constFind(url.toString());
        if (found == files.constEnd())
            throw store::MailCryptoError((url.toString() + QStringLiteral(" does not exist")).toStdString());
        co_return QByteArray(*found);  // a copy: QCoro 0.8 moves from lvalues given to co_return
    }

    QCoro::Task<QString> privateKeyPem() override
    {
        ++keyRequests;
        if (!pem)
            throw store::MailCryptoError("The security key has not been entered");
        co_return QString(*pem);
    }

private:
    std::shared_ptr<QPromise<void>> m_gate;
};

/// Occupies every thread of Qt's global pool until destroyed or `release()`d, so that
/// background jobs queued meanwhile are certain to wait.
class PoolBlocker {
public:
    PoolBlocker()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_release.acquire();
            });
        }
        m_started.acquire(threads);
        m_threads = threads;
    }
    ~PoolBlocker() { release(); }
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;

    void release()
    {
        m_release.release(m_threads);
        m_threads = 0;
    }

private:
    QSemaphore m_started;
    QSemaphore m_release;
    int m_threads = 0;
};

/// Collects every log line while alive.
class CapturedLog {
public:
    CapturedLog()
    {
        m_previous = setDebugPrint([this](const QString& line, std::optional<int>) { lines.append(line); });
    }
    ~CapturedLog() { setDebugPrint(m_previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    bool contains(const QString& line) const { return lines.contains(line); }
    bool anyStartsWith(const QString& start) const
    {
        for (const QString& line : lines) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

    QStringList lines;

private:
    LogPrinter m_previous;
};

} // namespace corvane::test
