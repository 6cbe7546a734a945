// The program's mail service client against corvane-service with the real Solid server:
// claim, look-up, Internet mail delivered through `deliver`, pulled into the Pod inbox and
// listed once (also after a client that stopped before acknowledging), and a send relayed
// to the real SMTP server of the run.

#include "mail/service/corvane_server_api.h"
#include "mail/service/mail_service_error.h"
#include "mail/service/solid_service_account.h"
#include "mail/mail_servers.h"
#include "pod/auth/plain_http.h"
#include "pod_client/signed_in_pod.h"
#include "service/deliver.h"
#include "service_test_support.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "support/async.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Internet mail for `address` with `subject`, handed to the service as the MTA would.
void deliverFromTheInternet(RunningService& running, const QString& address, const QString& subject)
{
    QByteArray raw = "From: Carol <carol@example.org>\r\nTo: " + address.toUtf8() + "\r\nSubject: " + subject.toUtf8()
        + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@example.org>\r\n\r\nHello Alice, this came by SMTP.\r\n";
    QBuffer input(&raw);
    input.open(QIODevice::ReadOnly);
    const auto delivered = runTask(service::deliverMessage(running.settings, *running.store, address, input));
    ASSERT_EQ(delivered.exitCode, service::kExitStored) << delivered.message.toStdString();
}

// How many times each of `subjects` is listed in Alice's inbox, read as the program does.
QList<int> listedInInbox(BrowserSignedIn& alice, const QStringList& subjects)
{
    auto access = store::makePodClientKeyAccess(*alice.pod);
    PodMailFiles files(*alice.pod);
    store::MailCrypto crypto(access);
    store::MailCache cache(nullptr, access);
    PodMailStore mailStore(files, crypto, cache);
    runTask(files.ensureMailFolders());
    const QList<Message> inbox = runTask(mailStore.syncInboxMessages(QStringLiteral("inbox")), std::chrono::minutes(2));
    QList<int> found(subjects.size(), 0);
    for (const Message& message : inbox) {
        const qsizetype at = subjects.indexOf(message.subject);
        if (at < 0)
            continue;
        ++found[at];
        EXPECT_TRUE(message.sourceFile.value_or(QString()).startsWith(QStringLiteral("pulled-")));
        EXPECT_TRUE(message.body.contains(QStringLiteral("this came by SMTP")));
        EXPECT_EQ(message.from, QStringLiteral("Carol <carol@example.org>"));
    }
    return found;
}

TEST(MailServiceEndToEnd, ClaimDeliverPullListAndSend)
{
    auto& world = serviceTestWorld();
    const auto mail = mailServers();
    ASSERT_TRUE(mail) << "the mail_servers fixture did not run";
    service::ServiceSettings settings = testServiceSettings();
    QUrl smarthost(QStringLiteral("smtp+starttls://"));
    smarthost.setHost(mail->starttlsHost());
    smarthost.setPort(mail->port("smtp"));
    smarthost.setUserName(QStringLiteral("ann@example.test"));  // written as ann%40example.test
    smarthost.setPassword(mail->password(QStringLiteral("ann")));
    settings.smarthost = smarthost.toString();
    RunningService running(Database::Sqlite, settings);

    BrowserSignedIn& alice = *world.alice;
    SolidServiceAccount account(*alice.session, *alice.pod);
    CorvaneServerApi api(account, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(running.port)), settings.mailDomain);

    // Claim and look up.
    EXPECT_EQ(runTask(api.getMyClaimedAddress()), std::nullopt);
    const QString address = runTask(api.registerCorvaneAddress(QStringLiteral("e2e.Alice")));
    EXPECT_EQ(address, QStringLiteral("e2e.alice@mail.test"));
    EXPECT_EQ(runTask(api.getMyClaimedAddress()), std::optional<QString>(address));

    // Internet mail arrives through the MTA's road.
    const QString subject = QStringLiteral("From the Internet %1").arg(uniqueName(QStringLiteral("m")));
    deliverFromTheInternet(running, address, subject);

    // A client that stored the envelope and stopped before acknowledging: the service still
    // holds it, and the next pull stores it once more without a second copy in the inbox.
    pod::PlainHttp http;
    const auto early = runTask(http.send("GET", serviceUrl(api.baseUrl(), QStringLiteral("/inbound/pull")),
                                         {{"Authorization", "Bearer " + alice.session->idToken().toUtf8()}}));
    ASSERT_EQ(early.status, 200);
    const QJsonArray held = QJsonDocument::fromJson(early.body).object().value(QStringLiteral("envelopes")).toArray();
    ASSERT_EQ(held.size(), 1);
    const QJsonObject first = held[0].toObject();
    runTask(account.storeInInbox(QStringLiteral("pulled-%1.ttl").arg(first.value(QStringLiteral("id")).toInteger()),
                                 first.value(QStringLiteral("turtle")).toString()));

    EXPECT_EQ(runTask(api.pullInboundMail()), 1);
    EXPECT_TRUE(running.store->envelopesOf(alice.user.webId).isEmpty());  // acknowledged
    EXPECT_EQ(runTask(api.pullInboundMail()), 0);

    // The inbox lists it once, opened with Alice's key.
    EXPECT_EQ(listedInInbox(alice, {subject}), QList<int>({1}));

    // Sending through the service reaches the smarthost; a refused recipient is named.
    Message outgoing;
    outgoing.id = uniqueName(QStringLiteral("out"));
    outgoing.from = address;
    outgoing.to = {QStringLiteral("bob@example.test"), QStringLiteral("refuse-me@example.test")};
    outgoing.subject = QStringLiteral("Out through the service ") + outgoing.id;
    outgoing.body = QStringLiteral("Hello **Bob**");
    outgoing.contentType = QStringLiteral("text/markdown");
    QString error;
    try {
        runTask(api.sendClassicMail(outgoing, {QStringLiteral("cara@example.test")}, {}, outgoing.to));
    } catch (const MailServiceError& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to send to: refuse-me@example.test (failed: 550"))) << error.toStdString();
    QList<QJsonObject> ours;
    for (const QJsonObject& record : mail->smtpRecords()) {
        if (QByteArray::fromBase64(record.value(QStringLiteral("data")).toString().toLatin1()).contains(outgoing.id.toUtf8()))
            ours.append(record);
    }
    ASSERT_EQ(ours.size(), 1);
    EXPECT_EQ(ours[0].value(QStringLiteral("mail_from")).toString(), address);
    const QByteArray received = QByteArray::fromBase64(ours[0].value(QStringLiteral("data")).toString().toLatin1());
    EXPECT_TRUE(received.contains(outgoing.subject.toUtf8())) << received.constData();
    EXPECT_FALSE(received.contains("cara@example.test"));  // the blind copy is not in the message...
    EXPECT_EQ(ours[0].value(QStringLiteral("rcpt_tos")).toArray(),
              QJsonArray({QStringLiteral("bob@example.test"), QStringLiteral("cara@example.test")}));  // ...but went to her

    // Fresh tokens on request (what a 401 from the service leads to) are accepted too.
    const QString oldToken = alice.session->idToken();
    runTask(alice.session->renewTokens());
    EXPECT_NE(alice.session->idToken(), oldToken);
    EXPECT_EQ(runTask(api.getMyClaimedAddress()), std::optional<QString>(address));
}

TEST(MailServiceEndToEnd, ASelfSignedSmarthostIsUsedOnlyWithItsExactCertificatePinned)
{
    const auto mail = mailServers();
    ASSERT_TRUE(mail) << "the mail_servers fixture did not run";
    BrowserSignedIn& alice = *serviceTestWorld().alice;
    SolidServiceAccount account(*alice.session, *alice.pod);
    QString wrongPin = mail->selfSignedSha256();
    wrongPin[0] = wrongPin[0] == u'0' ? u'1' : u'0';
    const struct {
        QString pin;
        bool sends;
    } cases[] = {{mail->selfSignedSha256(), true}, {wrongPin, false}, {QString(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        service::ServiceSettings settings = testServiceSettings();
        QUrl smarthost(QStringLiteral("smtps://"));
        smarthost.setHost(mail->tlsHost());
        smarthost.setPort(mail->port("smtps"));
        smarthost.setUserName(QStringLiteral("ann@example.test"));
        smarthost.setPassword(mail->password(QStringLiteral("ann")));
        settings.smarthost = smarthost.toString();
        settings.smarthostCertificateSha256 = c.pin;
        RunningService running(Database::Sqlite, settings);
        CorvaneServerApi api(account, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(running.port)), settings.mailDomain);
        const QString address = runTask(api.registerCorvaneAddress(QStringLiteral("pinned")));
        Message outgoing;
        outgoing.id = uniqueName(QStringLiteral("pin"));
        outgoing.from = address;
        outgoing.to = {QStringLiteral("bob@example.test")};
        outgoing.subject = outgoing.id;
        outgoing.body = QStringLiteral("Through a self-signed smarthost");
        QString error;
        try {
            runTask(api.sendClassicMail(outgoing, {}, {}, outgoing.to));
        } catch (const MailServiceError& e) {
            error = QString::fromUtf8(e.what());
        }
        if (c.sends)
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to send: 503 "))) << error.toStdString();
    }
}

TEST(MailServiceEndToEnd, ANumberGivenOutAgainKeepsTheMailAlreadyInTheInbox)
{
    // Two services, each on a database of its own, both start numbering at 1 (as one service
    // does after its database was set up again).
    BrowserSignedIn& alice = *serviceTestWorld().alice;
    SolidServiceAccount account(*alice.session, *alice.pod);
    QStringList subjects;
    for (int round = 0; round < 2; ++round) {
        RunningService running(Database::Sqlite, testServiceSettings());
        CorvaneServerApi api(account, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(running.port)),
                             running.settings.mailDomain);
        const QString address = runTask(api.registerCorvaneAddress(QStringLiteral("again")));
        subjects.append(QStringLiteral("Numbered again %1").arg(uniqueName(QStringLiteral("m"))));
        deliverFromTheInternet(running, address, subjects.last());
        EXPECT_EQ(runTask(api.pullInboundMail()), 1);
    }
    EXPECT_EQ(listedInInbox(alice, subjects), QList<int>({1, 1}));
}

} // namespace
} // namespace corvane::test
