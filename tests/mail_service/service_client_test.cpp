// The mail service client against a scripted service: the statuses and texts of each
// call, the pull's storing and acknowledging, single flight, one renewal after a 401,
// the reachability probe and the claimed-address values.

#include "mail/service/account_state.h"
#include "mail/service/connectivity_state.h"
#include "mail/service/corvane_server_api.h"
#include "mail/service/mail_service_error.h"
#include "pod_auth/scripted_http_server.h"
#include "pod_client/captured_log.h"
#include "support/async.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedReply;
using test::ScriptedRequest;

// Stands in for the signed-in account and keeps everything in memory. signedIn governs the WebID
// and the token together, token changes with each renewal, and the inbox either records a file or
// fails for the names a test has listed.
class FakeAccount final : public MailServiceAccount {
public:
    std::optional<QString> webId() const override { return signedIn ? std::optional<QString>(QStringLiteral("http://localhost:1/alice/profile/card#me")) : std::nullopt; }
    QString idToken() const override { return signedIn ? token : QString(); }
    QCoro::Task<QUrl> podRoot() override { co_return QUrl(QStringLiteral("http://localhost:1/alice/")); }
    QCoro::Task<void> renewSession() override
    {
        ++renewals;
        // The counter has already been raised, so the first renewal yields "token-2" and the
        // second "token-3". The 401 test recognises the renewed session by that text.
        token = QStringLiteral("token-%1").arg(renewals + 1);
        co_return;
    }
    QCoro::Task<void> storeInInbox(QString fileName, QString turtle) override
    {
        // Thrown inside a coroutine, the exception is kept in the task and comes out where the
        // caller awaits it. To the client it therefore looks like a write that failed, not like a
        // call that could not be made.
        if (failing.contains(fileName))
            throw std::runtime_error("the Pod said no");
        stored.insert(fileName, turtle);
        co_return;
    }

    bool signedIn = true;
    QString token = QStringLiteral("token-1");
    int renewals = 0;
    QSet<QString> failing;
    QMap<QString, QString> stored;
};

// Labels every body as JSON, even plain text such as "boom". The client's error texts must
// therefore cope with a body that does not parse.
ScriptedReply json(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json"}}, body};
}

// Runs the task to its end and returns the error text, or an empty one on success. Only
// MailServiceError is caught: another exception type escapes and fails the test, which is wanted,
// because callers are promised this one type with a readable text.
QString errorOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const MailServiceError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The member order matters. The client is built from the account and from the address of the
// running server, so both have to be constructed before it, and they are destroyed after it.
class ServiceClientTest : public ::testing::Test {
protected:
    FakeAccount account;
    ScriptedHttpServer service;
    CorvaneServerApi api{account, QUrl(service.origin() + QStringLiteral("/")), QStringLiteral("mail.test")};
};

TEST_F(ServiceClientTest, CallsAnswerWithTheirTexts)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        // Wrapping each call in a coroutine without a result gives the three calls one type, so a
        // single table can hold them. The lambdas capture nothing, so a running task does not
        // depend on the lambda object staying alive.
        std::function<QCoro::Task<void>(CorvaneServerApi&)> call;
        QString error;  // empty: succeeds
    };
    const auto whoami = [](CorvaneServerApi& api) -> QCoro::Task<void> { co_await api.getMyClaimedAddress(); };
    const auto claim = [](CorvaneServerApi& api) -> QCoro::Task<void> { co_await api.registerCorvaneAddress(QStringLiteral("alice")); };
    const auto send = [](CorvaneServerApi& api) -> QCoro::Task<void> {
        Message message;
        message.id = QStringLiteral("m1");
        message.from = QStringLiteral("alice@mail.test");
        message.subject = QStringLiteral("Hi");
        message.body = QStringLiteral("Hello");
        co_await api.sendClassicMail(message, {}, {}, {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")});
    };
    // A 404 to the lookup means "no address yet" and is not an error. A refused claim shows the
    // service's detail if that is text, and otherwise the raw body. Sending can fail in spite of a
    // 200, when one recipient's result is not "sent", while an answer without any results counts
    // as success.
    const QList<Case> cases{
        {"whoami 404", 404, "{\"detail\":\"none\"}", whoami, {}},
        {"whoami 500", 500, "boom", whoami, QStringLiteral("Failed to look up own address: 500 boom")},
        {"claim refused with detail", 409, "{\"detail\":\"That address is taken.\"}", claim, QStringLiteral("That address is taken.")},
        {"claim refused without JSON", 400, "<html>bad</html>", claim, QStringLiteral("<html>bad</html>")},
        {"claim detail not text", 400, "{\"detail\":[1]}", claim, QStringLiteral("{\"detail\":[1]}")},
        {"send all sent", 200, "{\"results\":{\"a@example.org\":\"sent\",\"b@example.org\":\"sent\"}}", send, {}},
        {"send without results", 200, "{}", send, {}},
        {"send one failed", 200, "{\"results\":{\"a@example.org\":\"sent\",\"b@example.org\":\"failed: 550 no such user\"}}", send,
         QStringLiteral("Failed to send to: b@example.org (failed: 550 no such user)")},
        {"send refused", 502, "relay down", send, QStringLiteral("Failed to send: 502 relay down")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script refers to the current case. That is sound because the call finishes within
        // this iteration and the next one installs a new script.
        service.setScript([&](const ScriptedRequest&) { return json(c.status, c.body); });
        EXPECT_EQ(errorOf(c.call(api)), c.error);
    }
}

TEST_F(ServiceClientTest, LookupAndClaimReadTheirAnswers)
{
    service.setScript([](const ScriptedRequest& request) {
        if (request.path() == "/inbound/whoami")
            return json(200, "{\"address\":\"alice@mail.test\"}");
        return json(200, "{\"address\":\"alice@mail.test\"}");
    });
    EXPECT_EQ(runTask(api.getMyClaimedAddress()), std::optional<QString>(QStringLiteral("alice@mail.test")));
    EXPECT_EQ(runTask(api.registerCorvaneAddress(QStringLiteral("alice"))), QStringLiteral("alice@mail.test"));
    const ScriptedRequest& claim = service.requests().last();
    EXPECT_EQ(claim.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(claim.header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(claim.body.toStdString());
    // The name goes out as it was passed in, while pod_root comes from the account's podRoot(), so
    // the caller of the claim does not supply it.
    EXPECT_EQ(body["local_part"], "alice");
    EXPECT_EQ(body["pod_root"], "http://localhost:1/alice/");
}

// The lists after the message are blind copies, copies and direct recipients, yet the body starts
// with the direct ones. Each list holds a different address, so a mix-up can be noticed.
TEST_F(ServiceClientTest, SendBodyHasItsMembersInOrderAndReplyToOnlyWhenGiven)
{
    service.setScript([](const ScriptedRequest&) { return json(200, "{\"results\":{}}"); });
    Message message;
    message.id = QStringLiteral("m2");
    message.from = QStringLiteral("alice@mail.test");
    message.subject = QStringLiteral("Plans");
    message.body = QStringLiteral("See you");
    runTask(api.sendClassicMail(message, {QStringLiteral("c@example.org")}, {QStringLiteral("b@example.org")},
                                {QStringLiteral("a@example.org")}, QString()));
    // The ordered variant keeps the members as they were written. The default json type sorts its
    // keys and would give "bcc,cc,raw_message_b64,to" whatever the client had sent.
    const auto first = nlohmann::ordered_json::parse(service.requests().last().body.toStdString());
    QStringList keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys.join(u','), QStringLiteral("to,cc,bcc,raw_message_b64"));
    const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(first["raw_message_b64"].get<std::string>()));
    // Built from the message id "m2" and the domain of the sender's address. Header names are
    // case-insensitive, so either spelling will do.
    EXPECT_TRUE(raw.contains("Message-Id: <m2@mail.test>") || raw.contains("Message-ID: <m2@mail.test>")) << raw.constData();
    EXPECT_FALSE(raw.contains("c@example.org"));  // blind copies travel beside the message

    runTask(api.sendClassicMail(message, {}, {}, {QStringLiteral("a@example.org")}, QStringLiteral("reply@example.org")));
    const auto second = nlohmann::ordered_json::parse(service.requests().last().body.toStdString());
    EXPECT_EQ(second["reply_to"], "reply@example.org");
}

TEST_F(ServiceClientTest, PullStoresEachEnvelopeAndAcknowledgesOnlyTheStoredOnes)
{
    test::CapturedLog log;
    QList<QByteArray> acks;
    service.setScript([&](const ScriptedRequest& request) {
        if (request.path() == "/inbound/ack") {
            acks.append(request.body);
            return json(200, "{}");
        }
        return json(200, R"({"envelopes":[{"id":1,"turtle":"one"},{"id":2,"turtle":"two"},{"id":3,"turtle":"three"}]})");
    });
    // The file name is made from the envelope's id. Failing the middle one of three shows that a
    // failed write does not stop the envelopes after it.
    account.failing.insert(QStringLiteral("pulled-2.ttl"));
    EXPECT_EQ(runTask(api.pullInboundMail()), 2);
    EXPECT_EQ(account.stored.value(QStringLiteral("pulled-1.ttl")), QStringLiteral("one"));
    EXPECT_EQ(account.stored.value(QStringLiteral("pulled-3.ttl")), QStringLiteral("three"));
    ASSERT_EQ(acks.size(), 1);
    // One acknowledgement covers the whole pull and names 1 and 3. Envelope 2 must stay out of it,
    // since acknowledging mail that was never stored would tell the service it had arrived.
    EXPECT_EQ(nlohmann::json::parse(acks[0].toStdString()), nlohmann::json::parse(R"({"ids":[1,3]})"));
    EXPECT_TRUE(log.contains(QStringLiteral("mail_server_client: failed to write pulled envelope 2: the Pod said no")));

    // Nothing to pull: no acknowledgement.
    service.setScript([&](const ScriptedRequest& request) {
        if (request.path() == "/inbound/ack")
            acks.append(request.body);
        return json(200, R"({"envelopes":[]})");
    });
    EXPECT_EQ(runTask(api.pullInboundMail()), 0);
    // The list still holds the one acknowledgement from the first pull, so the empty pull sent
    // none.
    EXPECT_EQ(acks.size(), 1);

    // A failed acknowledgement still counts what was stored.
    service.setScript([&](const ScriptedRequest& request) {
        if (request.path() == "/inbound/ack")
            return json(500, "database down");
        return json(200, R"({"envelopes":[{"id":7,"turtle":"seven"}]})");
    });
    // Envelope 7 is already in the inbox when the acknowledgement fails, so the failure is logged
    // and not thrown. An exception here would hide mail that did arrive.
    EXPECT_EQ(runTask(api.pullInboundMail()), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("mail_server_client: failed to ack pulled envelopes: 500 database down")));

    service.setScript([](const ScriptedRequest&) { return json(503, "later"); });
    // The lambda object holds the captures and lives until the end of this full expression.
    // errorOf runs the task to completion before that, so the captures stay valid. Keeping the
    // task in a variable and running it in a later statement would leave it with dangling
    // captures.
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.pullInboundMail(); }()),
              QStringLiteral("Failed to pull inbound mail: 503 later"));
}

TEST_F(ServiceClientTest, PullsThatOverlapShareOneRequest)
{
    service.setScript([](const ScriptedRequest& request) {
        if (request.path() == "/inbound/ack")
            return json(200, "{}");
        return json(200, R"({"envelopes":[{"id":5,"turtle":"five"}]})");
    });
    const auto both = [&]() -> QCoro::Task<QPair<int, int>> {
        // QCoro tasks start running when they are called, not when they are awaited. The first
        // pull is therefore already waiting for the network when the second call is made, and that
        // is the overlap under test. Awaiting the first before making the second call would remove
        // it.
        auto first = api.pullInboundMail();
        auto second = api.pullInboundMail();
        const int a = co_await std::move(first);
        const int b = co_await std::move(second);
        co_return QPair<int, int>(a, b);
    };
    // Both callers get the count of the shared pull, one envelope each, although it was stored
    // once.
    EXPECT_EQ(runTask(both()), (QPair<int, int>(1, 1)));
    int pulls = 0;
    for (const auto& request : service.requests())
        pulls += request.path() == "/inbound/pull" ? 1 : 0;
    EXPECT_EQ(pulls, 1);
    // The slot is free again: the next call pulls anew.
    runTask(api.pullInboundMail());
    // Two real pulls, each with its acknowledgement, make four requests.
    EXPECT_EQ(service.requests().size(), 4);
}

TEST_F(ServiceClientTest, An401RenewsTheSessionOnceAndRetriesOnce)
{
    service.setScript([](const ScriptedRequest& request) {
        // The first request carries token-1 and gets a 401. The renewal makes it token-2, and the
        // repeated request succeeds: two requests and one renewal.
        if (request.header("Authorization") == "Bearer token-2")
            return json(200, "{\"address\":\"alice@mail.test\"}");
        return json(401, "{\"detail\":\"expired\"}");
    });
    EXPECT_EQ(runTask(api.getMyClaimedAddress()), std::optional<QString>(QStringLiteral("alice@mail.test")));
    EXPECT_EQ(account.renewals, 1);
    EXPECT_EQ(service.requests().size(), 2);

    // Still refused with the new token: the 401 is the answer, no loop.
    service.setScript([](const ScriptedRequest&) { return json(401, "{\"detail\":\"expired\"}"); });
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.getMyClaimedAddress(); }()),
              QStringLiteral("Failed to look up own address: 401 {\"detail\":\"expired\"}"));
    // The second lookup starts with token-2, is refused, renews to token-3 and is refused again.
    // That adds one renewal and two requests to the earlier counts; a loop would push both higher.
    EXPECT_EQ(account.renewals, 2);
    EXPECT_EQ(service.requests().size(), 4);
}

// The account now gives neither a WebID nor a token. Claiming an address answers with a shorter
// sentence than the other calls, so it is compared separately.
TEST_F(ServiceClientTest, SignedOutFailsBeforeAnyRequest)
{
    account.signedIn = false;
    const QString noToken = QStringLiteral("Not logged in (no Solid ID token available)");
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.pullInboundMail(); }()), noToken);
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.getMyClaimedAddress(); }()), noToken);
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.sendClassicMail({}, {}, {}, {}); }()), noToken);
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<void> { co_await api.registerCorvaneAddress(QStringLiteral("a")); }()),
              QStringLiteral("Not logged in"));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ServiceClientTest, ClaimedAddressValuesFollowTheChecks)
{
    // These values belong to the process and not to the fixture, so they are reset before the test
    // and again at its end. Without that, an address or an offline flag left by one test would
    // change the next.
    resetAccountState();
    isOffline().set(false);
    service.setScript([](const ScriptedRequest&) { return json(200, "{\"address\":\"alice@mail.test\"}"); });
    runTask(refreshClaimedAddress(api));
    EXPECT_EQ(claimedAddress().value(), std::optional<QString>(QStringLiteral("alice@mail.test")));
    EXPECT_TRUE(claimedAddressChecked().value());
    EXPECT_FALSE(claimedAddressCheckFailed().value());

    test::CapturedLog log;
    service.setScript([](const ScriptedRequest&) { return json(500, "down"); });
    runTask(refreshClaimedAddress(api));
    EXPECT_EQ(claimedAddress().value(), std::optional<QString>(QStringLiteral("alice@mail.test")));  // kept
    // A failed check raises this flag next to the address kept from the last good answer, so a
    // brief outage of the service does not look as if the user had lost the address.
    EXPECT_TRUE(claimedAddressCheckFailed().value());
    EXPECT_TRUE(log.contains(QStringLiteral("account_state: failed to check claimed address: Failed to look up own address: 500 down")));

    // Offline: no request at all.
    const auto before = service.requests().size();
    isOffline().set(true);
    runTask(refreshClaimedAddress(api));
    EXPECT_EQ(service.requests().size(), before);
    isOffline().set(false);
    resetAccountState();
}

// --- Reachability ---

class FakeMonitor final : public ConnectivityMonitor {
public:
    // Reads the public member at the time of the call, so a test sets the starting state by
    // assigning it. Changing it later announces nothing: a test that wants a change seen emits the
    // signal itself.
    ConnectivityResults current() const override { return now; }
    ConnectivityResults now{ConnectivityResult::Wifi};
};

// A service that answers every request (with 401, as to a probe without a token). It
// refuses connections until it is started: at once, after `startAfterMs`, or by `start()`.
class FlakyService : public QObject {
public:
    // A negative delay takes neither branch below, so the service stays down until the test calls
    // start().
    explicit FlakyService(int startAfterMs = 0)
    {
        // Listening on port 0 lets the system pick a free port. The number must be read before
        // closing, because a server that isn't listening reports port 0. Once closed, the known
        // port refuses connections, which is how the service appears to be down.
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        m_server.close();
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes all waiting connections, since several may be pending when the signal is
            // handled.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // The empty body and "Connection: close" end the connection after one answer,
                    // so a further probe needs a new one and accepted can be read as the number of
                    // probes that got through.
                    socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // Accepted sockets are children of the server and would otherwise stay until it is
                // destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        if (startAfterMs == 0)
            start();
        else if (startAfterMs > 0)
            QTimer::singleShot(startAfterMs, this, [this] { start(); });
    }
    // Uses the remembered port again, so the address handed to a watch before the start stays
    // right afterwards.
    void start() { m_server.listen(QHostAddress::LocalHost, m_port); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    int accepted = 0;

private:
    QTcpServer m_server;
    quint16 m_port = 0;
};

TEST(ConnectivityWatchTest, NoLinkIsOfflineAtOnceWithoutAProbe)
{
    FakeMonitor monitor;
    FlakyService service;
    Observable<bool> offline(false);
    ConnectivityWatch watch(monitor, service.url(), offline);
    runTask(watch.reconcile({ConnectivityResult::None}));
    EXPECT_TRUE(offline.value());
    // The service is up and would have answered, so a count of zero shows that no probe was sent,
    // not that one failed.
    EXPECT_EQ(service.accepted, 0);
}

TEST(ConnectivityWatchTest, AProbeThatSucceedsOnItsThirdAttemptIsOnline)
{
    test::CapturedLog log;
    FakeMonitor monitor;
    // The start at 700 ms lies between the second attempt and the third, with a margin on both
    // sides. A change to the pause between attempts has to move it too.
    FlakyService service(700);  // refused at 0 and 500 ms, answers at 1000 ms
    // Starts as offline so that the expected false must have been written by the watch.
    Observable<bool> offline(true);
    ConnectivityWatch watch(monitor, service.url(), offline);
    QElapsedTimer clock;
    clock.start();
    runTask(watch.reconcile({ConnectivityResult::Unknown}));  // the platform cannot tell: ask
    EXPECT_FALSE(offline.value());
    EXPECT_EQ(service.accepted, 1);
    // The limit is a little under the nominal 1000 ms because timers may fire slightly early.
    EXPECT_GE(clock.elapsed(), 980);  // two pauses of 500 ms
    EXPECT_TRUE(log.contains(QStringLiteral("connectivity_state: reachability check failed (attempt 2/5): ")));
    EXPECT_FALSE(log.contains(QStringLiteral("(attempt 3/5)")));
}

// The first call is still waiting for its probe when the second one, without a link, settles at
// once. The probe then reports that the service can be reached, but its answer is out of date and
// must be dropped. Otherwise the value would end as online with no link present.
TEST(ConnectivityWatchTest, OnlyTheNewestReconcileWritesTheAnswer)
{
    FakeMonitor monitor;
    FlakyService service;
    Observable<bool> offline(false);
    ConnectivityWatch watch(monitor, service.url(), offline);
    const auto both = [&]() -> QCoro::Task<void> {
        auto first = watch.reconcile({ConnectivityResult::Wifi});  // its probe will say reachable
        auto second = watch.reconcile({ConnectivityResult::None});
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both());
    EXPECT_TRUE(offline.value());
}

TEST(ConnectivityWatchTest, WhileOfflineEachTickTriesAgain)
{
    FakeMonitor monitor;
    FlakyService service(-1);  // down for the whole first probe
    Observable<bool> offline(false);
    ConnectivityWatch watch(monitor, service.url(), offline, ProbeSettings{5, 3000, 10});
    // The monitor reports Wifi, so there is a link and the failed probe alone makes the value
    // offline.
    runTask(watch.reconcile(monitor.current()));
    EXPECT_TRUE(offline.value());
    service.start();
    runTask(watch.reconcileIfOffline());  // the next tick: the service answers now
    EXPECT_FALSE(offline.value());
    // Taken after the successful retry, so the last line shows that a tick while online opens no
    // connection at all.
    const int accepted = service.accepted;
    runTask(watch.reconcileIfOffline());  // online: nothing to do
    EXPECT_EQ(service.accepted, accepted);
}

TEST(ConnectivityWatchTest, WatchingReconcilesNowAndOnEveryChange)
{
    FakeMonitor monitor;
    // With no link the first reconcile needs no probe, so it leaves accepted at zero and the
    // single probe counted at the end belongs to the change. It also settles within the call,
    // which is why the value can be checked right after it.
    monitor.now = {ConnectivityResult::None};
    FlakyService service;
    Observable<bool> offline(false);
    ConnectivityWatch watch(monitor, service.url(), offline);
    watch.watchConnectivity();
    EXPECT_TRUE(offline.value());
    watch.watchConnectivity();  // a second start replaces the first subscription
    const auto change = [&]() -> QCoro::Task<void> {
        emit monitor.changed({ConnectivityResult::Ethernet});
        QTimer wait;
        // The reconcile started by the signal gives the test no task to await, so the value is
        // polled every 20 ms. Awaiting the timer lets the event loop run, which the probe and the
        // service both need.
        while (offline.value()) {
            wait.start(20);
            co_await wait;
        }
    };
    // The time limit ends the wait if the value never turns, since the loop has no exit of its
    // own.
    runTask(change(), std::chrono::seconds(10));
    EXPECT_EQ(service.accepted, 1);  // one subscription, one probe
}

} // namespace
} // namespace corvane
