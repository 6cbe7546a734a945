/*
 * Keeps one WebSocket per topic going in a cycle. open() asks for a subscription and attach()
 * connects a socket to the answer; then either the connected handler arms a renewal or lost() arms
 * a retry, both on the channel's single timer, which leads back to open(). Each attempt carries a
 * number from a counter shared by all topics, and find() returns a channel only while that number
 * is current, so late answers of older attempts fall away. setTopics() creates and erases the
 * channels.
 */
#include "pod/client/change_watch.h"

#include "base/log.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <exception>

namespace corvane::pod {
namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 60'000;

void logWatch(const QString& message)
{
    logLine(u"PodClient", message);
}

void closeSocket(QWebSocket* socket)
{
    if (!socket)
        return;
    // Signals are cut first, because abort() changes the socket's state and would otherwise run
    // the stateChanged handler and report a loss. Deletion is deferred since lost() can get here
    // from a signal of this very socket.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

int changeWatchRetryDelayMs(int failures)
{
    // One failure gives 0 doublings and 1000 ms, four give 3 and 8000 ms, seven give 6 and 64000
    // ms, cut to 60000. The upper clamp keeps the shift small however long an outage lasts; zero
    // failures count like one.
    const int doublings = std::clamp(failures - 1, 0, 16);
    return static_cast<int>(std::min<qint64>(qint64(kFirstRetryMs) << doublings, kLastRetryMs));
}

struct ChangeWatch::Channel {
    QUrl topic;
    quint64 generation = 0; // changes whenever an attempt is abandoned
    int failures = 0;
    bool connected = false;
    QPointer<QWebSocket> socket;   // the newest socket
    QPointer<QWebSocket> previous; // still open while its renewal connects
    // Starting it replaces whatever was pending, so a retry and a renewal never wait side by side.
    QTimer timer;                  // the next retry or renewal
};

ChangeWatch::ChangeWatch(Subscribe subscribe, QObject* parent)
    : ChangeWatch(std::move(subscribe), Options {}, parent)
{
}

ChangeWatch::ChangeWatch(Subscribe subscribe, Options options, QObject* parent)
    : QObject(parent)
    , m_subscribe(std::move(subscribe))
    , m_options(std::move(options))
{
}

// A coroutine suspended in open() can outlive this object. It holds its own share of the flag,
// which is cleared here so that it returns without touching members once resumed.
ChangeWatch::~ChangeWatch()
{
    *m_alive = false;
    setTopics({});
}

void ChangeWatch::setTopics(const QList<QUrl>& topics)
{
    QStringList wanted;
    for (const QUrl& topic : topics)
        wanted.append(topic.toString());
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        closeSocket(it->second->socket);
        closeSocket(it->second->previous);
        // Erasing the channel also destroys its timer, so no retry can fire for a topic that is no
        // longer watched.
        it = m_channels.erase(it);
    }
    for (const QUrl& topic : topics) {
        // A filled slot means the topic is watched already, which also makes a topic listed twice
        // harmless.
        auto& slot = m_channels[topic.toString()];
        if (slot)
            continue;
        slot = std::make_unique<Channel>();
        slot->topic = topic;
        // Since the counter is never reset, a topic removed and added again gets a new number, and
        // an answer to its earlier subscription no longer matches.
        slot->generation = ++m_generation;
        slot->timer.setSingleShot(true);
        QObject::connect(&slot->timer, &QTimer::timeout, this, [this, topic] {
            if (auto it = m_channels.find(topic.toString()); it != m_channels.end()) {
                // From here on the old socket's closing is ignored, as its handler still carries
                // the former number. During a renewal the channel therefore counts as connected
                // until the new attempt succeeds or fails.
                it->second->generation = ++m_generation;
                open(topic, it->second->generation);
            }
        });
        open(topic, slot->generation);
    }
}

QList<QUrl> ChangeWatch::topics() const
{
    QList<QUrl> result;
    for (const auto& [key, channel] : m_channels)
        result.append(channel->topic);
    return result;
}

bool ChangeWatch::isConnected(const QUrl& topic) const
{
    const auto it = m_channels.find(topic.toString());
    return it != m_channels.end() && it->second->connected;
}

ChangeWatch::Channel* ChangeWatch::find(const QUrl& topic, quint64 generation)
{
    const auto it = m_channels.find(topic.toString());
    return it != m_channels.end() && it->second->generation == generation ? it->second.get() : nullptr;
}

QCoro::Task<void> ChangeWatch::open(QUrl topic, quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QDateTime> endAt;
    if (m_options.channelLifetime.count() > 0)
        endAt = QDateTime::currentDateTimeUtc().addMSecs(m_options.channelLifetime.count());
    std::optional<NotificationChannel> subscribed;
    QString failure;
    try {
        subscribed = co_await m_subscribe(topic, endAt);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // This check has to come before find(), which reads m_channels and would touch a destroyed
    // object.
    if (!*alive)
        co_return;
    Channel* channel = find(topic, generation);
    if (!channel)
        co_return; // no longer watched, or a newer attempt runs
    if (!subscribed) {
        lost(topic, generation, failure);
        co_return;
    }
    attach(*channel, *subscribed);
}

void ChangeWatch::attach(Channel& channel, const NotificationChannel& subscribed)
{
    const QUrl topic = channel.topic;
    const quint64 generation = channel.generation;
    // Closes a leftover from an earlier renewal before its slot is reused. On a first attempt both
    // pointers are null and nothing happens.
    closeSocket(channel.previous);
    channel.previous = channel.socket; // a renewal: the old socket serves until the new one opens
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    channel.socket = socket;
    const std::optional<QDateTime> endAt = subscribed.endAt;

    QObject::connect(socket, &QWebSocket::connected, this, [this, topic, generation, endAt] {
        Channel* channel = find(topic, generation);
        if (!channel)
            return;
        closeSocket(channel->previous);
        channel->failures = 0;
        if (endAt) {
            // Renew ahead of the end: a quarter of the time left, at most a minute.
            const qint64 left = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(*endAt));
            // With 40 minutes left the quarter is capped at one minute and the timer runs 39
            // minutes; with 2 minutes left it runs 90 seconds. An end already past gives 0, an
            // immediate renewal.
            channel->timer.start(static_cast<int>(std::min<qint64>(left - std::min<qint64>(60'000, left / 4), INT_MAX)));
        }
        // After a renewal the flag is still set, so listeners hear of no change.
        if (!channel->connected) {
            channel->connected = true;
            emit connectedChanged(topic, true, {});
        }
    });
    // No generation is checked here, so the old socket goes on reporting changes while its
    // replacement connects.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, topic](const QString& message) {
        if (const auto notice = parseChangeNotice(message.toUtf8()))
            emit changed(topic, notice->object);
    });
    // Both a refused connection and a closed one end in the unconnected state.
    QObject::connect(socket, &QWebSocket::stateChanged, this, [this, topic, generation, socket](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState)
            return;
        Channel* channel = find(topic, generation);
        if (!channel || channel->socket != socket)
            return;
        const QString reason = socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason();
        lost(topic, generation, reason.isEmpty() ? QStringLiteral("closed") : reason);
    });
    socket->open(subscribed.receiveFrom);
}

void ChangeWatch::lost(const QUrl& topic, quint64 generation, const QString& reason)
{
    Channel* channel = find(topic, generation);
    if (!channel)
        return;
    // A failed renewal gives up the old socket as well, so the channel really is disconnected when
    // that is reported below.
    closeSocket(channel->socket);
    closeSocket(channel->previous);
    ++channel->failures;
    const int delay = m_options.retryDelayMs(channel->failures);
    channel->timer.start(delay);
    // Further failures in a row stay out of the log; only the first one, or the loss of a working
    // channel, is written.
    if (channel->connected || channel->failures == 1)
        logWatch(QStringLiteral("%1 for %2 (%3); trying again in %4 s")
                     .arg(channel->connected ? QStringLiteral("notifications lost") : QStringLiteral("no notifications"),
                         topic.toString(), reason)
                     .arg(delay / 1000.0));
    // The flag changes before the signal, so a slot that asks isConnected() gets the new state.
    // The channel is not used after the signal, because a slot may call setTopics() and erase it.
    if (channel->connected) {
        channel->connected = false;
        emit connectedChanged(topic, false, reason);
    }
}

} // namespace corvane::pod
