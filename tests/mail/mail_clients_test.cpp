// The IMAP, POP3 and SMTP clients against scripted servers, for what real servers will not
// do: replies split byte by byte, injected bytes before a TLS handshake, PREAUTH, closes in
// the middle of a literal, unsolicited BYE, refused recipients, stalls.

#include "fake_mail_server.h"
#include "support/async.h"

#include "mail/imap/imap_client.h"
#include "mail/pop3/pop3_client.h"
#include "mail/smtp/smtp_client.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeMailServer;
using test::runTask;

// Collects the trace lines of one client. options() hands out a callback that holds a pointer to
// this object, so it must stay in place for as long as the client may trace. The tests declare it
// before the client, which means it is destroyed after it.
struct Traced {
    QStringList lines;
    MailClientOptions options()
    {
        MailClientOptions o;
        // With ten seconds for connecting and for a command, a client that waits for a reply the
        // script never sends ends in a time-out error instead of hanging the test run.
        o.timeouts.connect = std::chrono::seconds(10);
        o.timeouts.command = std::chrono::seconds(10);
        o.trace = [this](const QString& line) { lines.append(line); };
        return o;
    }
};

// Call this after the session has ended. The list of failures is printed with the assertion, and
// finished() is checked as well, because a client that stops early need not have caused a
// mismatch.
void expectScriptRan(const FakeMailServer& server)
{
    EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(server.finished());
}

// Gives the text as it appears in a script line: toBase64() keeps the padding and inserts no line
// breaks, so even a long credential stays on one line.
QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

class MailClients : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the test CA is trusted before a client starts its
    // handshake with the fake server.
    void SetUp() override { FakeMailServer::trustTestCa(); }
};

// ---- SMTP ----

QCoro::Task<void> smtpSession(SmtpClient& client, quint16 port)
{
    // The last argument is false, so the session starts unencrypted and the later startTls() has
    // something to upgrade.
    co_await client.connectTo(QStringLiteral("localhost"), port, false);
    co_await client.ehlo();
    // No ehlo() follows here although the script expects a second EHLO after the handshake:
    // startTls() sends it itself, and authenticate() then works from the capabilities of that
    // second reply.
    co_await client.startTls();
    co_await client.authenticate(SmtpAuthMechanism::plain, QStringLiteral("ann"), QStringLiteral("s3cret"));
    // The body has a line that begins with a dot. On the wire it must be "..dot", because a line
    // holding a single dot ends the message.
    const auto result = co_await client.sendMail(QStringLiteral("ann@example.org"), {QStringLiteral("bob@example.org")},
                                                 "Subject: hi\r\n\r\n.dot\r\n");
    // These are EXPECT and not ASSERT because the ASSERT macros contain a plain return statement,
    // which a coroutine may not have.
    EXPECT_EQ(result.recipients.size(), 1u);
    EXPECT_EQ(result.dataCode, 250);
    co_await client.quit();
}

// The bytes after "220 go ahead" form a complete 250 reply that arrives before the handshake. A
// client that kept them in its buffer would take them as the answer to its second EHLO and believe
// that XOAUTH2 is offered.
TEST_F(MailClients, SmtpSplitRepliesStartTlsDropsInjectedBytesAndAsksAgain)
{
    // Each string is one step, in order. The doubled backslashes put the characters \r\n into the
    // script text, not real line breaks. The AUTH PLAIN bytes are built with an explicit length of
    // 11 (NUL, 3 letters, NUL, 6 letters), since without it the string would end at its leading
    // NUL.
    FakeMailServer server({
        QStringLiteral("S: 220 fake ESMTP"),
        QStringLiteral("C: EHLO client.test"),
        QStringLiteral("S1: 250-fake\\r\\n250-STARTTLS\\r\\n250 AUTH LOGIN"),
        QStringLiteral("C: STARTTLS"),
        QStringLiteral("SRAW: 220 go ahead\\r\\n250-injected\\r\\n250 AUTH XOAUTH2\\r\\n"),
        QStringLiteral("TLS"),
        QStringLiteral("C: EHLO client.test"),
        QStringLiteral("S: 250-fake"),
        QStringLiteral("S: 250-AUTH PLAIN LOGIN"),
        QStringLiteral("S: 250 8BITMIME"),
        QStringLiteral("C: AUTH PLAIN ") + b64(QByteArray("\0ann\0s3cret", 11)),
        QStringLiteral("S: 235 ok"),
        QStringLiteral("C: MAIL FROM:<ann@example.org>"),
        QStringLiteral("S: 250 ok"),
        QStringLiteral("C: RCPT TO:<bob@example.org>"),
        QStringLiteral("S: 250 ok"),
        QStringLiteral("C: DATA"),
        QStringLiteral("S: 354 go"),
        QStringLiteral("C: Subject: hi"),
        QStringLiteral("C: "),
        QStringLiteral("C: ..dot"),
        QStringLiteral("C: ."),
        QStringLiteral("S: 250 queued"),
        QStringLiteral("C: QUIT"),
        QStringLiteral("S: 221 bye"),
    });
    Traced trace;
    SmtpClient client(QStringLiteral("client.test"), trace.options());
    runTask(smtpSession(client, server.port()));
    expectScriptRan(server);
    EXPECT_TRUE(client.isEncrypted());
    EXPECT_FALSE(client.capabilities().offers(SmtpAuthMechanism::xoauth2));  // the injected line was never read
    // 8BITMIME is named only in the reply sent after the handshake, so finding it shows that the
    // second EHLO reply is the one in use.
    EXPECT_TRUE(client.capabilities().has(u"8BITMIME"));
    // The trace may show the mechanism but not the credentials. Both the base64 form and the plain
    // password are looked for, because base64 is only an encoding and anybody can turn it back.
    const QString traced = trace.lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(traced.contains(QStringLiteral("AUTH PLAIN ****")));
    EXPECT_FALSE(traced.contains(b64(QByteArray("\0ann\0s3cret", 11))));
    EXPECT_FALSE(traced.contains(QStringLiteral("s3cret")));
}

QCoro::Task<void> smtpStartTlsOnly(SmtpClient& client, quint16 port)
{
    // The session ends right after the upgrade, so whatever the server received beyond EHLO was
    // sent by startTls().
    co_await client.connectTo(QStringLiteral("localhost"), port, false);
    co_await client.ehlo();
    co_await client.startTls();
}

// If encryption can't be had, startTls() must throw and no credentials may follow in clear text.
TEST_F(MailClients, SmtpWithoutStartTlsOrWithItRefusedNeverGoesOn)
{
    // The first server offers AUTH but no STARTTLS, so the client has to give up without sending
    // another line. The second offers STARTTLS and then refuses it with 454, so exactly one more
    // command is sent.
    const std::vector<QStringList> scripts = {
        {QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("S: 250-fake"),
         QStringLiteral("S: 250 AUTH PLAIN")},
        {QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("S: 250-fake"),
         QStringLiteral("S: 250 STARTTLS"), QStringLiteral("C: STARTTLS"), QStringLiteral("S: 454 TLS not available")},
    };
    for (const QStringList& script : scripts) {
        FakeMailServer server(script);
        SmtpClient client(QStringLiteral("client.test"));
        EXPECT_THROW(runTask(smtpStartTlsOnly(client, server.port())), MailProtocolError);
        client.disconnect();
        expectScriptRan(server);
        // filter() matches substrings, so a line containing AUTH anywhere would be counted,
        // whichever mechanism it names.
        EXPECT_EQ(server.received().filter(QStringLiteral("AUTH")).size(), 0);
    }
}

QCoro::Task<SmtpSendResult> smtpSendThree(SmtpClient& client, quint16 port, SmtpRecipientPolicy policy)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.ehlo();
    // Three recipients are given so that the refused one, b, has an accepted one before it and
    // another still to come. That makes the two policies send different commands after the
    // refusal.
    co_return co_await client.sendMail(QStringLiteral("ann@example.org"),
                                       {QStringLiteral("a@example.org"), QStringLiteral("b@example.org"), QStringLiteral("c@example.org")},
                                       "Subject: x\r\n\r\nbody\r\n", policy);
}

// Both blocks share the dialogue up to the 451 for b. From there allOrNothing sends RSET without
// asking for c, while acceptPartial goes on with c and then DATA.
TEST_F(MailClients, SmtpOneRecipientRefusedAmongSeveral)
{
    const QStringList start = {QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("S: 250 fake"),
                               QStringLiteral("C: MAIL FROM:<ann@example.org>"), QStringLiteral("S: 250 ok"),
                               QStringLiteral("C: RCPT TO:<a@example.org>"), QStringLiteral("S: 250 ok"),
                               QStringLiteral("C: RCPT TO:<b@example.org>"), QStringLiteral("S: 451 4.2.0 b is over quota, try later")};
    {
        // The whole message fails: the transaction is reset and nobody receives it.
        FakeMailServer server(start + QStringList{QStringLiteral("C: RSET"), QStringLiteral("S: 250 reset")});
        SmtpClient client(QStringLiteral("client.test"));
        try {
            runTask(smtpSendThree(client, server.port(), SmtpRecipientPolicy::allOrNothing));
            ADD_FAILURE() << "sent although a recipient was refused";
        } catch (const MailProtocolError& e) {
            // The error carries the reply that refused b, with its code, and not the "250 reset"
            // that was read after it. The client has to keep the refusal while it resets the
            // transaction.
            EXPECT_EQ(e.message(), QStringLiteral("451 4.2.0 b is over quota, try later"));
        }
        expectScriptRan(server);
        // Recipient a had already been accepted, so a DATA here would have delivered the message
        // to a alone.
        EXPECT_EQ(server.received().filter(QStringLiteral("DATA")).size(), 0);
    }
    {
        FakeMailServer server(start + QStringList{QStringLiteral("C: RCPT TO:<c@example.org>"), QStringLiteral("S: 250 ok"),
                                                  QStringLiteral("C: DATA"), QStringLiteral("S: 354 go"), QStringLiteral("C: Subject: x"),
                                                  QStringLiteral("C: "), QStringLiteral("C: body"), QStringLiteral("C: ."),
                                                  QStringLiteral("S: 250 queued as 12")});
        SmtpClient client(QStringLiteral("client.test"));
        const SmtpSendResult result = runTask(smtpSendThree(client, server.port(), SmtpRecipientPolicy::acceptPartial));
        expectScriptRan(server);
        // There is one entry for each recipient in the order given, refused ones included, so the
        // caller can match results to addresses by index. ASSERT stops the test before the
        // indexing below if the size is wrong.
        ASSERT_EQ(result.recipients.size(), 3u);
        EXPECT_TRUE(result.recipients[0].accepted);
        EXPECT_FALSE(result.recipients[1].accepted);
        EXPECT_EQ(result.recipients[1].code, 451);
        EXPECT_TRUE(result.recipients[2].accepted);
        EXPECT_EQ(result.dataReply, QStringLiteral("250 queued as 12"));
    }
}

QCoro::Task<void> smtpXoauth(SmtpClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.ehlo();
    co_await client.authenticate(SmtpAuthMechanism::xoauth2, QStringLiteral("ann@example.org"), QStringLiteral("tok"));
}

// In XOAUTH2 the server reports a failure first as a challenge, here the 334, and sends the final
// reply only after the client has answered it. A client that sent nothing would wait until its
// time-out, and one that took the challenge for the result would miss the 535.
TEST_F(MailClients, SmtpXoauth2FailureChallengeIsAnsweredWithAnEmptyLine)
{
    // The expected credential is written as two adjacent literals because a hex escape takes in
    // all hex digits that follow it: "\x01auth" would be read as the escape \x01a followed by
    // "uth".
    FakeMailServer server({
        QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("S: 250 AUTH XOAUTH2"),
        QStringLiteral("C: AUTH XOAUTH2 ") + b64("user=ann@example.org\x01" "auth=Bearer tok\x01\x01"),
        QStringLiteral("S: 334 eyJzdGF0dXMiOiI0MDEifQ=="), QStringLiteral("C: "), QStringLiteral("S: 535 5.7.3 Authentication unsuccessful"),
    });
    SmtpClient client(QStringLiteral("client.test"));
    try {
        runTask(smtpXoauth(client, server.port()));
        // A try block is used instead of EXPECT_THROW because the message has to be checked too.
        // Without this line a login that succeeded would pass unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const MailProtocolError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("535 5.7.3 Authentication unsuccessful"));
    }
    expectScriptRan(server);
}

QCoro::Task<void> smtpInject(SmtpClient& client, quint16 port, QString from, QString to)
{
    // from and to are taken by value, so the coroutine frame owns its copies and they stay valid
    // while it is suspended.
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.ehlo();
    co_await client.sendMail(from, {to}, "x\r\n");
}

TEST_F(MailClients, SmtpAddressesThatWouldInjectCommandsAreRefusedBeforeSending)
{
    // The first recipient closes the path and adds a second RCPT on a new line. The second has no
    // line break and only appends a parameter after the closing bracket. The third is a sender
    // with a bare line feed. The last holds a NUL, so its length of 16 is given explicitly: 7
    // characters, the NUL and 8 more.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org>\r\nRCPT TO:<eve@example.org")},
        {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org> NOTIFY=NEVER")},
        {QStringLiteral("ann@example.org\nDATA"), QStringLiteral("bob@example.org")},
        {QStringLiteral("ann@example.org"), QString::fromUtf8("bob@exa\0mple.org", 16)},
    };
    for (const auto& [from, to] : cases) {
        FakeMailServer server({QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("S: 250 fake")});
        SmtpClient client(QStringLiteral("client.test"));
        EXPECT_THROW(runTask(smtpInject(client, server.port(), from, to)), MailProtocolError);
        client.disconnect();
        expectScriptRan(server);
        // In three of the cases the sender is valid, yet not even MAIL FROM has been sent. The
        // addresses are therefore checked before the transaction begins, which leaves nothing to
        // reset on the server.
        EXPECT_EQ(server.received(), QStringList{QStringLiteral("EHLO client.test")});
    }
}

QCoro::Task<void> smtpGreetingOnly(SmtpClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.ehlo();
}

TEST_F(MailClients, AStalledServerTimesOut)
{
    // The server reads EHLO and then stays silent with the connection open, so only the client's
    // own timer can end the wait.
    FakeMailServer server({QStringLiteral("S: 220 fake"), QStringLiteral("C: EHLO client.test"), QStringLiteral("WAIT")});
    MailClientOptions options;
    // Only the command limit is shortened, to keep the test quick; the connect limit keeps its
    // default.
    options.timeouts.command = std::chrono::milliseconds(300);
    SmtpClient client(QStringLiteral("client.test"), options);
    try {
        runTask(smtpGreetingOnly(client, server.port()));
        ADD_FAILURE() << "no time-out";
    } catch (const MailProtocolError& e) {
        // The kind lets a caller tell a time-out from a refusal by the server, although both
        // arrive as MailProtocolError.
        EXPECT_EQ(e.kind(), MailErrorKind::timeout);
        EXPECT_EQ(e.message(), QStringLiteral("timed out"));
    }
}

// ---- IMAP ----

QCoro::Task<void> imapStartTls(ImapClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("localhost"), port, false);
    // No capability request comes first: the greeting already lists the capabilities, so STARTTLS
    // goes out as A1.
    co_await client.startTls();
}

// The injected CAPABILITY line follows the tagged OK before the handshake. Were it kept, the
// client would believe that AUTH=PLAIN is offered over the encrypted connection.
TEST_F(MailClients, ImapStartTlsDropsInjectedBytesAndAsksForCapabilitiesAgain)
{
    FakeMailServer server({
        QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi"),
        QStringLiteral("C: A1 STARTTLS"),
        QStringLiteral("SRAW: A1 OK begin TLS\\r\\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\\r\\n"),
        QStringLiteral("TLS"),
        QStringLiteral("C: A2 CAPABILITY"),
        QStringLiteral("S: * CAPABILITY IMAP4rev1 IDLE"),
        QStringLiteral("S: A2 OK done"),
    });
    ImapClient client;
    runTask(imapStartTls(client, server.port()));
    expectScriptRan(server);
    EXPECT_TRUE(client.isEncrypted());
    // The list read after the handshake replaces the one from the greeting and isn't merged with
    // it: IDLE is new, and LOGINDISABLED, valid only for the unencrypted session, is gone.
    EXPECT_TRUE(client.hasCapability(u"IDLE"));
    EXPECT_FALSE(client.hasCapability(u"AUTH=PLAIN"));
    EXPECT_FALSE(client.hasCapability(u"LOGINDISABLED"));
}

TEST_F(MailClients, ImapPreauthOrMissingStartTlsRefusesToGoOn)
{
    // PREAUTH means that the session is already logged in, and IMAP allows STARTTLS only before
    // that, so the client must refuse even though the greeting lists it. The second greeting
    // doesn't offer STARTTLS at all.
    for (const QString& greeting : {QStringLiteral("S: * PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome back"),
                                    QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] hi")}) {
        FakeMailServer server({greeting});
        ImapClient client;
        EXPECT_THROW(runTask(imapStartTls(client, server.port())), MailProtocolError);
        client.disconnect();
        expectScriptRan(server);
        // Both cases are decided from the greeting alone, before the client has sent its first
        // command.
        EXPECT_TRUE(server.received().isEmpty());
    }
}

QCoro::Task<void> imapLoginAndFetch(ImapClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    // The quotation mark in the password must be escaped inside the quoted string, or it would end
    // the string early. The script expects "pa\"ss" on the wire.
    co_await client.login(QStringLiteral("ann"), QStringLiteral("pa\"ss"));
    const auto folders = co_await client.list();
    EXPECT_EQ(folders.size(), 2u);
    // The size is tested again because EXPECT_EQ doesn't stop the coroutine, and indexing a
    // shorter vector would be undefined behaviour.
    if (folders.size() == 2) {
        EXPECT_EQ(folders[0].path, QStringLiteral("INBOX"));
        // The server sent NIL as the delimiter, which becomes an empty optional and not some
        // default character.
        EXPECT_FALSE(folders[0].delimiter.has_value());
        // The path stays in the encoded form the server sent, so it is not yet text to show to a
        // user.
        EXPECT_EQ(folders[1].path, QStringLiteral("Gesendete &AMk-l"));
        EXPECT_EQ(folders[1].attributes, QStringList{QStringLiteral("\\Sent")});
        EXPECT_EQ(folders[1].delimiter, QChar(QLatin1Char('/')));
    }
    const auto status = co_await client.examine(QStringLiteral("INBOX"));
    EXPECT_EQ(status.uidValidity, 1700000000u);
    // This is the count from the EXAMINE reply. The "* 3 EXISTS" that arrived during LIST must not
    // show up here.
    EXPECT_EQ(status.exists, 2u);
    EXPECT_EQ(status.uidNext, 9u);
    const auto uids = co_await client.uidSearch(imapSearchUidsFrom(8));
    EXPECT_EQ(uids, (std::vector<quint32>{8}));
    const auto message = co_await client.uidFetchMessage(8);
    EXPECT_TRUE(message.has_value());
    if (message) {
        EXPECT_EQ(message->raw, QByteArray("Subject: a\r\n\r\nx\r\n"));
        // The size comes from RFC822.SIZE and agrees with the literal: 12 bytes for the subject
        // line, 2 for the empty line and 3 for the body make 17.
        EXPECT_EQ(message->size, 17);
    }
    // An unknown UID is no error in IMAP: the server just answers OK without a FETCH response, and
    // the client reports that as an empty optional.
    const auto missing = co_await client.uidFetchMessage(99);
    EXPECT_FALSE(missing.has_value());
    co_await client.logout();
}

TEST_F(MailClients, ImapLoginListExamineSearchFetchWithUntaggedResponsesInBetween)
{
    // Untagged lines that no command asked for are mixed in. The FETCH with only FLAGS comes
    // before the wanted one and must not be taken for message 8. The folder name is a literal of
    // 16 bytes, and the message arrives through an S1 step. The BYE after LOGOUT belongs to a
    // normal end and must not raise an error.
    FakeMailServer server({
        QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 UIDPLUS] hi"),
        QStringLiteral("C: A1 LOGIN \"ann\" \"pa\\\"ss\""),
        QStringLiteral("S: A1 OK [CAPABILITY IMAP4rev1 UIDPLUS MOVE] in"),
        QStringLiteral("C: A2 LIST \"\" \"*\""),
        QStringLiteral("S: * LIST (\\HasNoChildren) NIL INBOX"),
        QStringLiteral("S: * 3 EXISTS"),
        QStringLiteral("S: * LIST (\\Sent) \"/\" {16}"),
        QStringLiteral("SRAW: Gesendete &AMk-l\\r\\n"),
        QStringLiteral("S: A2 OK done"),
        QStringLiteral("C: A3 EXAMINE \"INBOX\""),
        QStringLiteral("S: * 2 EXISTS"),
        QStringLiteral("S: * OK [UIDVALIDITY 1700000000] ok"),
        QStringLiteral("S: * OK [UIDNEXT 9] ok"),
        QStringLiteral("S: A3 OK [READ-ONLY] done"),
        QStringLiteral("C: A4 UID SEARCH UID 8:*"),
        QStringLiteral("S: * SEARCH 8"),
        QStringLiteral("S: A4 OK done"),
        QStringLiteral("C: A5 UID FETCH 8 (UID RFC822.SIZE BODY.PEEK[])"),
        QStringLiteral("S: * 1 FETCH (FLAGS (\\Seen))"),
        QStringLiteral("S1: * 2 FETCH (UID 8 RFC822.SIZE 17 BODY[] {17}\\r\\nSubject: a\\r\\n\\r\\nx\\r\\n)"),
        QStringLiteral("S: * 4 EXISTS"),
        QStringLiteral("S: A5 OK done"),
        QStringLiteral("C: A6 UID FETCH 99 (UID RFC822.SIZE BODY.PEEK[])"),
        QStringLiteral("S: A6 OK done"),
        QStringLiteral("C: A7 LOGOUT"),
        QStringLiteral("S: * BYE bye"),
        QStringLiteral("S: A7 OK done"),
    });
    Traced trace;
    ImapClient client(trace.options());
    runTask(imapLoginAndFetch(client, server.port()));
    expectScriptRan(server);
    EXPECT_TRUE(trace.lines.contains(QStringLiteral("C: A1 LOGIN **** ****")));
    // The escaped form is looked for because that is how the password appears in the command sent.
    EXPECT_FALSE(trace.lines.join(QLatin1Char('\n')).contains(QStringLiteral("pa\\\"ss")));
}

QCoro::Task<std::optional<ImapCopyUid>> imapMove(ImapClient& client, quint16 port, QString target)
{
    // The move is issued without selecting a folder first, as the scripts contain only the
    // commands of the move itself.
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_return co_await client.uidMove(7, target);
}

// The server lacks MOVE, so the client copies first, then marks and removes the original; if the
// copy failed, the original would still be there. UID EXPUNGE, which comes with UIDPLUS, removes
// only UID 7 and not other messages marked as deleted.
TEST_F(MailClients, ImapMoveFallsBackToCopyStoreAndUidExpungeWithLiteralNames)
{
    FakeMailServer server({
        QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 UIDPLUS] hi"),
        QStringLiteral("C: A1 UID COPY 7 {12}"),
        QStringLiteral("S: + go on"),
        QStringLiteral("C: Papierk\u00f6rbe"),
        QStringLiteral("S: A1 OK [COPYUID 9 7 12] copied"),
        QStringLiteral("C: A2 UID STORE 7 +FLAGS.SILENT (\\Deleted)"),
        QStringLiteral("S: A2 OK stored"),
        QStringLiteral("C: A3 UID EXPUNGE 7"),
        QStringLiteral("S: * 3 EXPUNGE"),
        QStringLiteral("S: A3 OK expunged"),
    });
    ImapClient client;
    const auto moved = runTask(imapMove(client, server.port(), QStringLiteral("Papierk\u00f6rbe")));
    expectScriptRan(server);
    ASSERT_TRUE(moved.has_value());
    // COPYUID 9 7 12 reads as the UIDVALIDITY of the target folder, the old UID and the new UID.
    EXPECT_EQ(moved->uidValidity, 9u);
    EXPECT_EQ(moved->uid, 12u);
}

// Here COPYUID comes in an untagged OK before the tagged reply, which carries no code itself. The
// client must therefore note it while the command is still running.
TEST_F(MailClients, ImapMoveWithMoveTakesTheUntaggedCopyUid)
{
    FakeMailServer server({
        QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS LITERAL+] hi"),
        QStringLiteral("C: A1 UID MOVE 7 \"Trash\""),
        QStringLiteral("S: * OK [COPYUID 9 7 31] moved"),
        QStringLiteral("S: * 2 EXPUNGE"),
        QStringLiteral("S: A1 OK done"),
    });
    ImapClient client;
    const auto moved = runTask(imapMove(client, server.port(), QStringLiteral("Trash")));
    expectScriptRan(server);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->uid, 31u);
}

QCoro::Task<void> imapFetchSeven(ImapClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.uidFetchMessage(7);
}

TEST_F(MailClients, ImapCloseInALiteralOrUnsolicitedByeFailsTheCommand)
{
    const QStringList start = {QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] hi"),
                               QStringLiteral("C: A1 UID FETCH 7 (UID RFC822.SIZE BODY.PEEK[])")};
    // rest is what the server does after it has read the FETCH command, and error is the complete
    // message expected.
    struct Case {
        QStringList rest;
        QString error;
    };
    // In the first case 11 of the 100 announced bytes arrive before the close, and the part must
    // not be handed out as a message. In the second the reason given with BYE must win over the
    // plain report of a closed connection.
    const std::vector<Case> cases = {
        {{QStringLiteral("SRAW: * 1 FETCH (UID 7 BODY[] {100}\\r\\nonly a part"), QStringLiteral("CLOSE")},
         QStringLiteral("The IMAP server closed the connection")},
        {{QStringLiteral("S: * BYE Server shutting down"), QStringLiteral("CLOSE")},
         QStringLiteral("The IMAP server ended the session: Server shutting down")},
    };
    for (const Case& c : cases) {
        FakeMailServer server(start + c.rest);
        ImapClient client;
        try {
            runTask(imapFetchSeven(client, server.port()));
            ADD_FAILURE() << c.error.toStdString();
        } catch (const MailProtocolError& e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
}

QCoro::Task<void> imapXoauth(ImapClient& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.authenticateXOAuth2(QStringLiteral("ann@example.org"), QStringLiteral("tok"));
}

TEST_F(MailClients, ImapXoauth2FailureChallengeIsAnsweredWithAnEmptyLine)
{
    // The greeting doesn't list SASL-IR, so the credentials can't go on the AUTHENTICATE line; the
    // client waits for the first "+" and sends them alone. The second "+" carries the failure and
    // is answered with an empty line so that the tagged NO can follow.
    FakeMailServer server({
        QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] hi"),
        QStringLiteral("C: A1 AUTHENTICATE XOAUTH2"),
        QStringLiteral("S: +"),
        QStringLiteral("C: ") + b64("user=ann@example.org\x01" "auth=Bearer tok\x01\x01"),
        QStringLiteral("S: + eyJzdGF0dXMiOiI0MDEifQ=="),
        QStringLiteral("C: "),
        QStringLiteral("S: A1 NO [AUTHENTICATIONFAILED] Authentication failed."),
    });
    Traced trace;
    ImapClient client(trace.options());
    try {
        runTask(imapXoauth(client, server.port()));
        ADD_FAILURE() << "accepted";
    } catch (const MailProtocolError& e) {
        // Only the human-readable part is kept: the tag, NO and the bracketed code are cut off.
        EXPECT_EQ(e.message(), QStringLiteral("Authentication failed."));
    }
    expectScriptRan(server);
    // The credentials travel on a line with no command word in front, so the trace has to mask
    // this line by its place in the exchange.
    EXPECT_FALSE(trace.lines.join(QLatin1Char('\n')).contains(b64("user=ann@example.org\x01" "auth=Bearer tok\x01\x01")));
}

QCoro::Task<void> imapExamine(ImapClient& client, quint16 port, QString folder)
{
    co_await client.connectTo(QStringLiteral("127.0.0.1"), port, false);
    co_await client.examine(folder);
}

TEST_F(MailClients, ImapArgumentsWithLineBreaksAreRefusedBeforeSending)
{
    // The cases are a whole second command after CRLF, a lone line feed at the end, and a NUL, for
    // which the length of 6 is given so that the string doesn't end after "IN".
    for (const QString& folder : {QStringLiteral("INBOX\r\nA9 DELETE INBOX"), QStringLiteral("INBOX\n"), QString::fromUtf8("IN\0BOX", 6)}) {
        FakeMailServer server({QStringLiteral("S: * OK [CAPABILITY IMAP4rev1] hi")});
        ImapClient client;
        EXPECT_THROW(runTask(imapExamine(client, server.port(), folder)), MailProtocolError);
        client.disconnect();
        // Nothing at all was received, so the folder name was refused before any part of the
        // EXAMINE command went out.
        EXPECT_TRUE(server.received().isEmpty());
    }
}

// ---- POP3 ----

QCoro::Task<QByteArray> popSession(Pop3Client& client, quint16 port)
{
    co_await client.connectTo(QStringLiteral("localhost"), port, false);
    // stls() also sends CAPA once the handshake is done, which is why the script expects it
    // although the session never asks for it.
    co_await client.stls();
    co_await client.login(QStringLiteral("ann"), QStringLiteral("s3cret"));
    const auto stat = co_await client.stat();
    EXPECT_EQ(stat.count, 2);
    const auto uidls = co_await client.uidl();
    EXPECT_EQ(uidls.size(), 2u);
    if (uidls.size() == 2)
        EXPECT_EQ(uidls[1].uidl, QStringLiteral("uid-B"));
    const QByteArray message = co_await client.retrieve(2);
    // DELE only marks the message, and a POP3 server removes it when the session ends with QUIT.
    // The message is retrieved first so that it is in hand before that happens.
    co_await client.dele(2);
    co_await client.quit();
    co_return message;
}

TEST_F(MailClients, Pop3StlsUidlRetrUnstuffedDeleAndQuit)
{
    // If "+OK injected" survived the handshake, it would be taken as the answer to CAPA, and every
    // later reply would be matched to the wrong command. In the RETR body the line ".." stands for
    // a single dot, and only the lone "." after it ends the message.
    FakeMailServer server({
        QStringLiteral("S: +OK ready"),
        QStringLiteral("C: STLS"),
        QStringLiteral("SRAW: +OK begin\\r\\n+OK injected\\r\\n"),
        QStringLiteral("TLS"),
        QStringLiteral("C: CAPA"),
        QStringLiteral("S: +OK"),
        QStringLiteral("S: UIDL"),
        QStringLiteral("S: ."),
        QStringLiteral("C: USER ann"),
        QStringLiteral("S: +OK"),
        QStringLiteral("C: PASS s3cret"),
        QStringLiteral("S: +OK in"),
        QStringLiteral("C: STAT"),
        QStringLiteral("S: +OK 2 300"),
        QStringLiteral("C: UIDL"),
        QStringLiteral("S: +OK"),
        QStringLiteral("S: 1 uid-a"),
        QStringLiteral("S: 2 uid-B"),
        QStringLiteral("S: ."),
        QStringLiteral("C: RETR 2"),
        QStringLiteral("S1: +OK 30 octets\\r\\nSubject: x\\r\\n\\r\\n..hidden\\r\\n.."),
        QStringLiteral("S: ."),
        QStringLiteral("C: DELE 2"),
        QStringLiteral("S: +OK marked"),
        QStringLiteral("C: QUIT"),
        QStringLiteral("S: +OK bye"),
    });
    Traced trace;
    Pop3Client client(trace.options());
    const QByteArray message = runTask(popSession(client, server.port()));
    expectScriptRan(server);
    // After removing the extra dots the body has 26 bytes although the reply announced 30 octets.
    // The end is found by the dot line, not by that number.
    EXPECT_EQ(message, QByteArray("Subject: x\r\n\r\n.hidden\r\n.\r\n"));
    EXPECT_EQ(client.capabilities(), QStringList{QStringLiteral("UIDL")}) << trace.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trace.lines.contains(QStringLiteral("C: PASS ****")));
    EXPECT_FALSE(trace.lines.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
}

} // namespace
} // namespace corvane
