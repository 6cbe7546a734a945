// Pushed notifications: the storage description, subscription answers and activities as
// the Community Solid Server writes them, the retry delays, and a channel whose socket
// the server closes (which a real server does not do on demand: a local WebSocket server
// plays it).
#include "pod/client/change_watch.h"
#include "pod/client/notifications.h"
#include "pod/pod_storage.h"
#include "support/async.h"

#include <QJsonDocument>

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::pod;
using namespace std::chrono_literals;
using corvane::test::waitUntil;

namespace {

// Served at http://localhost:3000/alice/.well-known/solid by the Community Solid Server 7.2.
constexpr char kStorageDescription[] = R"(
<../> <http://www.w3.org/ns/solid/notifications#subscription> <../../.notifications/WebSocketChannel2023/>, <../../.notifications/WebhookChannel2023/>.
<../../.notifications/WebSocketChannel2023/> <http://www.w3.org/ns/solid/notifications#channelType> <http://www.w3.org/ns/solid/notifications#WebSocketChannel2023>;
    <http://www.w3.org/ns/solid/notifications#feature> <http://www.w3.org/ns/solid/notifications#endAt>.
<../../.notifications/WebhookChannel2023/> <http://www.w3.org/ns/solid/notifications#channelType> <http://www.w3.org/ns/solid/notifications#WebhookChannel2023>.
)";

} // namespace

TEST(Notifications, StorageDescriptionNamesTheWebSocketService)
{
    // The relative links depend on this base: from /alice/.well-known/ the two ../ steps lead to
    // the host root, which gives /.notifications/WebSocketChannel2023/.
    const QUrl base(QStringLiteral("http://localhost:3000/alice/.well-known/solid"));
    EXPECT_EQ(webSocketSubscriptionService(parseTurtle(kStorageDescription, base)),
              QUrl(QStringLiteral("http://localhost:3000/.notifications/WebSocketChannel2023/")));
    // The service is chosen by its channelType, so a server that offers only webhooks gives
    // nullopt.
    const QByteArray webhookOnly = "<x> <http://www.w3.org/ns/solid/notifications#channelType> "
                                   "<http://www.w3.org/ns/solid/notifications#WebhookChannel2023>.";
    EXPECT_EQ(webSocketSubscriptionService(parseTurtle(webhookOnly, base)), std::nullopt);
}

TEST(Notifications, SubscriptionAnswers)
{
    const QUrl topic(QStringLiteral("http://localhost:3000/alice/corvane/data/inbox/"));
    const auto channel = parseSubscriptionAnswer(
        R"({"@context":["https://www.w3.org/ns/solid/notification/v1"],"id":"http://localhost:3000/.notifications/WebSocketChannel2023/77",
            "type":"http://www.w3.org/ns/solid/notifications#WebSocketChannel2023","topic":"http://localhost:3000/alice/corvane/data/inbox/",
            "endAt":"2026-12-15T15:26:44.000Z","receiveFrom":"ws://localhost:3000/.notifications/WebSocketChannel2023/77"})",
        topic);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->receiveFrom, QUrl(QStringLiteral("ws://localhost:3000/.notifications/WebSocketChannel2023/77")));
    // The Z in the answer means UTC; comparing with a UTC time catches a reading as local time.
    EXPECT_EQ(channel->endAt, QDateTime(QDate(2026, 12, 15), QTime(15, 26, 44), Qt::UTC));

    // Not a socket to open: another channel type, or an address that is no WebSocket.
    for (const char* answer : {
             R"({"type":"http://www.w3.org/ns/solid/notifications#WebhookChannel2023","receiveFrom":"ws://h/1"})",
             R"({"type":"http://www.w3.org/ns/solid/notifications#WebSocketChannel2023","receiveFrom":"http://h/1"})",
             R"({"type":"http://www.w3.org/ns/solid/notifications#WebSocketChannel2023"})",
             "not json",
         })
        EXPECT_EQ(parseSubscriptionAnswer(answer, topic), std::nullopt) << answer;

    const QJsonDocument request = QJsonDocument::fromJson(
        subscriptionRequest(topic, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    EXPECT_EQ(request[QStringLiteral("type")].toString(), QLatin1String(kWebSocketChannel2023));
    EXPECT_EQ(request[QStringLiteral("topic")].toString(), topic.toString());
    // The time is written in UTC with milliseconds even when they are zero, so 03:04:05 becomes
    // 03:04:05.000Z.
    EXPECT_EQ(request[QStringLiteral("endAt")].toString(), QStringLiteral("2026-01-02T03:04:05.000Z"));
}

TEST(Notifications, ChangeNotices)
{
    // A type of nullopt means that the message must not be taken as a notice; object is then not
    // looked at.
    struct Case {
        const char* message;
        std::optional<QString> type;
        QString object;
    };
    // The second message has its type as a full address inside an array and its object as a node
    // with an id: the type is cut to "Remove" and the object to the id. The third is plain text
    // and the fourth has no type, so neither is a notice.
    const Case cases[] = {
        {R"({"@context":["https://www.w3.org/ns/activitystreams"],"id":"urn:1","type":"Add","object":"http://h/alice/in/x.ttl","target":"http://h/alice/in/"})",
         QStringLiteral("Add"), QStringLiteral("http://h/alice/in/x.ttl")},
        {R"({"type":["https://www.w3.org/ns/activitystreams#Remove"],"object":{"id":"http://h/y"}})", QStringLiteral("Remove"),
         QStringLiteral("http://h/y")},
        {"Notification channel has expired", std::nullopt, {}},
        {R"({"object":"http://h/y"})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto notice = parseChangeNotice(c.message);
        // Stops the test on a mismatch, since *c.type below may only be read when a type is
        // expected.
        ASSERT_EQ(notice.has_value(), c.type.has_value()) << c.message;
        if (notice) {
            EXPECT_EQ(notice->type, *c.type);
            EXPECT_EQ(notice->object, QUrl(c.object));
        }
    }
}

TEST(Notifications, RetryDelaysDoubleUpToAMinute)
{
    // From the first failure on, the delay is 1000 ms doubled for each further one: 6 failures
    // give 1000 * 32 = 32000, and 7 would give 64000 but are held at 60000. Zero counts like one,
    // and 400 checks that the doubling does not overflow.
    const std::pair<int, int> cases[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {7, 60000}, {400, 60000}};
    for (const auto& [failures, delay] : cases)
        EXPECT_EQ(changeWatchRetryDelayMs(failures), delay) << failures;
}

TEST(ChangeWatch, AClosedChannelIsSubscribedAgainAndKeepsDelivering)
{
    QWebSocketServer server(QStringLiteral("notifications"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port; the subscription below reads it back through
    // serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QWebSocket*> sockets;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] { sockets.append(server.nextPendingConnection()); });

    const QUrl topic(QStringLiteral("http://pod.test/alice/corvane/data/inbox/"));
    int subscriptions = 0;
    // The lambda refers to server, topic and subscriptions, which are declared before the watch
    // and so outlive it.
    ChangeWatch::Subscribe subscribe = [&](QUrl, std::optional<QDateTime>) -> QCoro::Task<NotificationChannel> {
        // The first attempt finds the server unwilling; the watch tries again.
        if (++subscriptions == 1)
            throw PodError("The Pod refused notifications (HTTP 503)");
        // The running count goes into the address, so each channel has its own: /ch2 after the
        // refused first attempt, then /ch3 when it is opened again.
        co_return NotificationChannel{{}, topic, QUrl(QStringLiteral("ws://127.0.0.1:%1/ch%2").arg(server.serverPort()).arg(subscriptions)), {}};
    };
    // A fixed delay of 20 ms replaces the real retry delays, which start at a full second.
    ChangeWatch watch(subscribe, {.channelLifetime = 0ms, .retryDelayMs = [](int) { return 20; }});
    QList<QUrl> changes;
    QList<bool> states;
    QObject::connect(&watch, &ChangeWatch::changed, [&](const QUrl&, const QUrl& object) { changes.append(object); });
    QObject::connect(&watch, &ChangeWatch::connectedChanged, [&](const QUrl&, bool connected, const QString&) { states.append(connected); });

    watch.setTopics({topic});
    // The two ends learn of the connection at different moments, so the test waits for both before
    // it uses sockets[0].
    ASSERT_TRUE(waitUntil([&] { return watch.isConnected(topic) && sockets.size() == 1; }, 10s));
    sockets[0]->sendTextMessage(R"({"type":"Add","object":"http://pod.test/alice/corvane/data/inbox/a.ttl"})");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }, 10s));

    sockets[0]->close(); // the server drops the channel
    // Being connected is not enough here: the watch may still report the old channel just after
    // close(). The second socket on the server proves that a new one was opened.
    ASSERT_TRUE(waitUntil([&] { return sockets.size() == 2 && watch.isConnected(topic); }, 10s));
    // One refused attempt, one channel that was closed and one that replaced it.
    EXPECT_EQ(subscriptions, 3);
    // The refused first attempt adds no false of its own: a change is reported only once a
    // connection has been made and then lost.
    EXPECT_EQ(states, (QList<bool>{true, false, true}));
    sockets[1]->sendTextMessage(R"({"type":"Add","object":"http://pod.test/alice/corvane/data/inbox/b.ttl"})");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }, 10s));
    EXPECT_EQ(changes[1], QUrl(QStringLiteral("http://pod.test/alice/corvane/data/inbox/b.ttl")));

    // No longer watched: closed, and not opened again.
    watch.setTopics({});
    // The topic counts as disconnected as soon as setTopics returns, while the socket itself
    // closes later through the event loop, hence the wait that follows.
    EXPECT_FALSE(watch.isConnected(topic));
    ASSERT_TRUE(waitUntil([&] { return sockets[1]->state() == QAbstractSocket::UnconnectedState; }, 10s));
    EXPECT_EQ(subscriptions, 3);
    // The server is the Qt parent of these sockets, so they must be deleted while it still exists;
    // its destructor would otherwise delete them first.
    qDeleteAll(sockets);
}
