#pragma once
// Keeps one pushed-notification channel open per watched resource of the user's Pod: it
// subscribes (through the given function, PodClient::subscribeToChanges in the program),
// opens the channel's WebSocket and reports each change. A channel that closes or cannot
// be opened is tried again after a growing delay (1 s, doubled up to 60 s); a channel
// the server ends at a known time is renewed before then, the new socket opened before
// the old one is closed. Whoever uses it keeps polling as well: a change pushed is only a
// hint to look now.

#include "pod/client/notifications.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace corvane::pod {

/// Milliseconds to wait before trying a channel again after `failures` failures in a row.
int changeWatchRetryDelayMs(int failures);

class ChangeWatch : public QObject {
    Q_OBJECT
public:
    using Subscribe = std::function<QCoro::Task<NotificationChannel>(QUrl topic, std::optional<QDateTime> endAt)>;
    struct Options {
        /// How long each channel is asked to last (renewed before it ends); zero asks for no end.
        std::chrono::milliseconds channelLifetime = std::chrono::hours(1);
        std::function<int(int failures)> retryDelayMs = changeWatchRetryDelayMs;
    };

    explicit ChangeWatch(Subscribe subscribe, QObject* parent = nullptr);
    ChangeWatch(Subscribe subscribe, Options options, QObject* parent = nullptr);
    ~ChangeWatch() override;

    /// Watches exactly these resources: new ones are subscribed, the others closed.
    void setTopics(const QList<QUrl>& topics);
    QList<QUrl> topics() const;
    /// True while a channel of `topic` is open.
    bool isConnected(const QUrl& topic) const;

signals:
    /// The server reported a change of `topic` (`object`: the resource that changed).
    void changed(const QUrl& topic, const QUrl& object);
    /// The channel of `topic` opened or was lost (`reason` says why it was lost).
    void connectedChanged(const QUrl& topic, bool connected, const QString& reason);

private:
    struct Channel;
    QCoro::Task<void> open(QUrl topic, quint64 generation);
    void attach(Channel& channel, const NotificationChannel& subscribed);
    void lost(const QUrl& topic, quint64 generation, const QString& reason);
    Channel* find(const QUrl& topic, quint64 generation);

    Subscribe m_subscribe;
    Options m_options;
    std::map<QString, std::unique_ptr<Channel>> m_channels;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane::pod
