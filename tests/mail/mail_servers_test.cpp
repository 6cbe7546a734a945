// The protocol clients against the real servers of the `mail_servers` fixture: Dovecot for
// IMAP and POP3, aiosmtpd for SMTP (which records what it received). STARTTLS runs on
// 127.0.0.2 with a certificate of the test CA; implicit TLS on 127.0.0.1 with a self-signed
// certificate, accepted only through the certificate callback.

#include "mail_servers.h"
#include "support/async.h"

#include "mail/imap/imap_client.h"
#include "mail/pop3/pop3_client.h"
#include "mail/smtp/smtp_client.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::MailServers;
using test::runTask;

// Gives the tests client options for the host with the self-signed certificate. Each test owns its
// client as a local and passes it by reference to one of the coroutines here; runTask drives that
// coroutine to its end, so the client outlives it. The coroutines check with EXPECT macros,
// because a failed ASSERT runs a plain return, which a coroutine may not contain.
class RealServers : public test::WithMailServers {
protected:

    // Accepts exactly the fixture's self-signed certificate.
    MailClientOptions pinned() const
    {
        MailClientOptions options;
        const QString expected = servers.selfSignedSha256();
        // The fingerprint is captured by value because the handshake calls this after pinned() has
        // returned. toHex() gives lowercase digits without separators, so the JSON value has to be
        // written the same way to match.
        options.certificateCheck = [expected](const QByteArray& der) {
            return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex()) == expected;
        };
        return options;
    }
};

// Host and password are taken by value, so the coroutine frame holds its own copies across
// suspensions.
QCoro::Task<void> imapReadInbox(ImapClient& client, QString host, quint16 port, bool implicitTls, QString password)
{
    co_await client.connectTo(host, port, implicitTls);
    // The upgrade has to come before login(), or the password would cross the connection in clear
    // text. With implicit TLS the connection is already encrypted at this point.
    if (!implicitTls)
        co_await client.startTls();
    co_await client.login(QStringLiteral("ann"), password);
    const auto folders = co_await client.list();
    QStringList paths;
    for (const auto& folder : folders)
        paths.append(folder.path);
    // Sorted so that the comparison doesn't depend on the order in which the server lists its
    // folders.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("INBOX"), QStringLiteral("Sent"), QStringLiteral("Trash")}));
    for (const auto& folder : folders) {
        if (folder.path == QLatin1String("Sent")) {
            EXPECT_TRUE(folder.attributes.contains(QStringLiteral("\\Sent")));
            EXPECT_EQ(folder.delimiter, QChar(QLatin1Char('/')));
        }
    }
    // EXAMINE opens the folder read-only, so reading here leaves ann's messages as the other tests
    // expect them.
    const auto status = co_await client.examine(QStringLiteral("INBOX"));
    EXPECT_EQ(status.exists, 3u);
    EXPECT_NE(status.uidValidity, 0u);
    const auto uids = co_await client.uidSearch(imapSearchAll());
    EXPECT_EQ(uids.size(), 3u);
    // A failed EXPECT doesn't stop the coroutine, so the empty case needs its own value: calling
    // back() on an empty list would be undefined.
    const auto message = co_await client.uidFetchMessage(uids.empty() ? 1 : uids.back());
    EXPECT_TRUE(message.has_value());
    if (message) {
        EXPECT_TRUE(message->raw.contains("Subject: Third\r\n"));
        // IMAP sends message bodies with a byte count and has no dot-stuffing, so the single
        // leading dot has to arrive unchanged.
        EXPECT_TRUE(message->raw.contains("\r\n.a line that starts with a dot"));
        EXPECT_EQ(message->size, message->raw.size());
    }
    const auto header = co_await client.uidFetchHeader(uids.empty() ? 1 : uids.front(), QStringLiteral("Message-ID"));
    EXPECT_EQ(header, QStringLiteral("<seed-1@example.test>"));
    // The + 1 belongs to the last branch alone: UIDs ending in 3 ask from 4, and an empty list
    // asks from 1.
    const auto after = co_await client.uidSearch(imapSearchUidsFrom(uids.empty() ? 1 : uids.back() + 1));
    EXPECT_TRUE(after.size() <= 1);  // "n:*" names the highest message even below n
    co_await client.logout();
}

TEST_F(RealServers, ImapOverImplicitTlsWithThePinnedSelfSignedCertificateAndOverStartTls)
{
    ImapClient implicit(pinned());
    runTask(imapReadInbox(implicit, servers.tlsHost(), servers.port("imaps"), true, servers.password(QStringLiteral("ann"))));
    // Default options carry no certificate callback, so this handshake depends on the test CA that
    // mailServers() added to the default SSL configuration.
    ImapClient upgraded;
    runTask(imapReadInbox(upgraded, servers.starttlsHost(), servers.port("imap"), false, servers.password(QStringLiteral("ann"))));
    EXPECT_TRUE(upgraded.isEncrypted());
}

// Stops after login, so a failure comes from either the connection or the credentials. It never
// upgrades the connection, and its callers pass implicitTls as true.
QCoro::Task<void> imapConnectLogin(ImapClient& client, QString host, quint16 port, bool implicitTls, QString password)
{
    co_await client.connectTo(host, port, implicitTls);
    co_await client.login(QStringLiteral("ann"), password);
}

TEST_F(RealServers, ImapFailures)
{
    {
        ImapClient client;  // no callback: the self-signed certificate ends the handshake
        try {
            runTask(imapConnectLogin(client, servers.tlsHost(), servers.port("imaps"), true, servers.password(QStringLiteral("ann"))));
            ADD_FAILURE() << "self-signed certificate accepted";
        } catch (const MailProtocolError& e) {
            // The error kind tells a rejected certificate from a server that could not be reached.
            EXPECT_EQ(e.kind(), MailErrorKind::tls) << e.message().toStdString();
        }
    }
    {
        ImapClient client(pinned());
        try {
            // The pinned options let the handshake succeed, which leaves the password as the
            // reason for the failure.
            runTask(imapConnectLogin(client, servers.tlsHost(), servers.port("imaps"), true, QStringLiteral("wrong")));
            ADD_FAILURE() << "wrong password accepted";
        } catch (const MailProtocolError& e) {
            EXPECT_EQ(e.kind(), MailErrorKind::imap);
            EXPECT_EQ(e.message(), QStringLiteral("Authentication failed."));
        }
    }
}

// Works on cara's mailbox because it removes a message for good, while other tests count ann's
// three. The servers need a fresh mailbox for another run, since "Cara 1" is gone afterwards.
QCoro::Task<void> imapMoveAndPurge(ImapClient& client, QString host, quint16 port)
{
    co_await client.connectTo(host, port, true);
    co_await client.login(QStringLiteral("cara"), QStringLiteral("cara-password"));
    co_await client.select(QStringLiteral("INBOX"));
    const auto uids = co_await client.uidSearch(imapSearchHeader(QStringLiteral("Subject"), QStringLiteral("Cara 1")));
    EXPECT_EQ(uids.size(), 1u);
    // front() needs an element, and the failed EXPECT above lets execution continue.
    if (uids.empty())
        co_return;
    const auto moved = co_await client.uidMove(uids.front(), QStringLiteral("Trash"));
    EXPECT_TRUE(moved.has_value());
    const auto trash = co_await client.select(QStringLiteral("Trash"));
    EXPECT_EQ(trash.exists, 1u);
    if (moved) {
        // A UID identifies a message only together with the folder's UIDVALIDITY. Equal values
        // mean that moved->uid can be used in the Trash folder selected just now.
        EXPECT_EQ(moved->uidValidity, trash.uidValidity);
        // UID EXPUNGE removes a message only if it carries \Deleted, so the flag comes first. Both
        // commands act on the selected folder, which is why Trash was selected before them.
        co_await client.uidStoreFlags({moved->uid}, {QStringLiteral("\\Deleted")});
        co_await client.uidExpunge({moved->uid});
    }
    // Selecting again fetches a new count; trash still holds the one from before the expunge.
    const auto emptied = co_await client.select(QStringLiteral("Trash"));
    EXPECT_EQ(emptied.exists, 0u);
    co_await client.logout();
}

TEST_F(RealServers, ImapMoveToTrashAndExpungeThere)
{
    ImapClient client(pinned());
    runTask(imapMoveAndPurge(client, servers.tlsHost(), servers.port("imaps")));
}

// Reads ann's maildrop and deletes nothing, so the second pass of the calling test finds the same
// three messages.
QCoro::Task<QByteArray> popRead(Pop3Client& client, QString host, quint16 port, bool implicitTls)
{
    co_await client.connectTo(host, port, implicitTls);
    if (!implicitTls)
        co_await client.stls();
    co_await client.login(QStringLiteral("ann"), QStringLiteral("ann-password"));
    const auto stat = co_await client.stat();
    EXPECT_EQ(stat.count, 3);
    const auto uidls = co_await client.uidl();
    EXPECT_EQ(uidls.size(), 3u);
    const auto sizes = co_await client.list();
    EXPECT_EQ(sizes.size(), 3u);
    // POP3 numbers messages from 1 within a session, so this is the first message, not the second.
    const QByteArray message = co_await client.retrieve(1);
    co_await client.quit();
    co_return message;
}

TEST_F(RealServers, Pop3OverStlsAndImplicitTlsUnstuffsDots)
{
    // The first pass upgrades with STLS and checks the certificate against the test CA; the second
    // uses implicit TLS and the pinned certificate.
    for (const bool implicitTls : {false, true}) {
        Pop3Client client(implicitTls ? pinned() : MailClientOptions{});
        const QByteArray message = runTask(popRead(client, implicitTls ? servers.tlsHost() : servers.starttlsHost(),
                                                   servers.port(implicitTls ? "pop3s" : "pop3"), implicitTls));
        EXPECT_TRUE(message.contains("Subject: First\r\n"));
        EXPECT_TRUE(message.contains("\r\n.a line that starts with a dot\r\n"));
        // On the wire the dotted line starts with two dots. A client that forgot to remove one
        // would leave ".." in the text.
        EXPECT_FALSE(message.contains(".."));
        if (!implicitTls)
            EXPECT_TRUE(client.capabilities().contains(QStringLiteral("UIDL")));
    }
}

// No second ehlo() call follows startTls(), so the client has to be ready for authenticate() right
// after the upgrade.
QCoro::Task<SmtpSendResult> smtpSend(SmtpClient& client, QString host, quint16 port, bool implicitTls, SmtpAuthMechanism mechanism,
                                     QStringList to, QByteArray message)
{
    co_await client.connectTo(host, port, implicitTls);
    co_await client.ehlo();
    if (!implicitTls)
        co_await client.startTls();
    co_await client.authenticate(mechanism, QStringLiteral("ann@example.test"), QStringLiteral("ann-password"));
    const SmtpSendResult result = co_await client.sendMail(QStringLiteral("ann@example.test"), to, message,
                                                           SmtpRecipientPolicy::acceptPartial);
    co_await client.quit();
    co_return result;
}

TEST_F(RealServers, SmtpSendsOverStartTlsAndImplicitTlsAndTheServerRecordsTheExactBytes)
{
    // Two lines start with dots to exercise stuffing: ".leading dot" travels as "..leading dot"
    // and "..two" as "...two", and the receiver takes one dot off again.
    const QByteArray message = "From: ann@example.test\r\nTo: bob@example.test\r\nSubject: real\r\n\r\n.leading dot\r\n..two\r\nend\r\n";
    // The record directory may already hold messages, so later indexes count from here: with 2
    // records before, the new ones are at 2 and 3.
    const qsizetype before = servers.smtpRecords().size();
    {
        SmtpClient client(QStringLiteral("client.test"));
        const auto result = runTask(smtpSend(client, servers.starttlsHost(), servers.port("smtp"), false, SmtpAuthMechanism::plain,
                                             {QStringLiteral("bob@example.test"), QStringLiteral("refuse-me@example.test")}, message));
        // ASSERT ends the test here, because the lines below index both entries. Results are
        // expected in the order the recipients were given.
        ASSERT_EQ(result.recipients.size(), 2u);
        EXPECT_TRUE(result.recipients[0].accepted);
        EXPECT_FALSE(result.recipients[1].accepted);
        EXPECT_EQ(result.recipients[1].code, 550);
    }
    {
        SmtpClient client(QStringLiteral("client.test"), pinned());
        runTask(smtpSend(client, servers.tlsHost(), servers.port("smtps"), true, SmtpAuthMechanism::login,
                         {QStringLiteral("cara@example.test")}, message));
    }
    const auto records = servers.smtpRecords();
    // Guards the indexing below and shows that the partly refused message was recorded once.
    ASSERT_EQ(records.size(), before + 2);
    const QJsonObject first = records[before];
    EXPECT_EQ(first[QStringLiteral("mail_from")].toString(), QStringLiteral("ann@example.test"));
    // The refused address must not appear among the recipients of the accepted message.
    EXPECT_EQ(first[QStringLiteral("rcpt_tos")].toArray().size(), 1);
    EXPECT_EQ(first[QStringLiteral("rcpt_tos")][0].toString(), QStringLiteral("bob@example.test"));
    EXPECT_EQ(first[QStringLiteral("login")].toString(), QStringLiteral("ann@example.test"));
    EXPECT_TRUE(first[QStringLiteral("tls")].toBool());
    // The record holds the body as Base64, so the comparison covers the exact bytes, line endings
    // and dots included.
    EXPECT_EQ(QByteArray::fromBase64(first[QStringLiteral("data")].toString().toLatin1()), message);
    EXPECT_EQ(records[before + 1][QStringLiteral("rcpt_tos")][0].toString(), QStringLiteral("cara@example.test"));
}

QCoro::Task<void> smtpAuthWithoutTls(SmtpClient& client, QString host, quint16 port)
{
    co_await client.connectTo(host, port, false);
    co_await client.ehlo();
    co_await client.authenticate(SmtpAuthMechanism::plain, QStringLiteral("ann@example.test"), QStringLiteral("ann-password"));
}

TEST_F(RealServers, SmtpServerRefusesAuthBeforeStartTls)
{
    // Same host, port, mechanism and credentials as the successful STARTTLS send; what differs is
    // that the upgrade is left out.
    SmtpClient client(QStringLiteral("client.test"));
    EXPECT_THROW(runTask(smtpAuthWithoutTls(client, servers.starttlsHost(), servers.port("smtp"))), MailProtocolError);
}

} // namespace
} // namespace corvane
