// The direct transport: connecting under the certificate policy (pins only for loopback
// hosts, only exactly, learned only while verifying), the user's error sentences, account
// verification and sending over SMTP, against the real servers of the `mail_servers`
// fixture; the downgrade and mechanism cases against scripted servers. 127.0.0.2 reaches
// this machine but is not a loopback host by the account rules: it stands for a public
// server.

#include "fake_mail_server.h"
#include "mail_servers.h"
#include "memory_refresh_tokens.h"
#include "support/async.h"
#include "support/identity_fixture.h"

#include "mail/transport/direct_transport.h"
#include "pod/auth/plain_http.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// QStrings compared as text, so that a failure shows them readably.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(QString(actual).toStdString(), QString(expected).toStdString())

namespace corvane {
namespace {

using test::FakeMailServer;
using test::MailServers;
using test::runTask;

// Leaves pinnedCertSha256 at its default, so a test that wants a pin sets the field itself or goes
// through withPinnedCert. The pin must not become a default here: the first bridge test depends on
// an unpinned config being refused.
MailServerConfig server(const QString& host, quint16 port, MailSecurity security, const QString& user, const QString& password)
{
    MailServerConfig config;
    config.host = host;
    config.port = port;
    config.security = security;
    config.username = user;
    config.password = password;
    return config;
}

// Without an incoming config the result is a send-only account, for which verify checks SMTP
// alone. The id and the label are not filler: tests compare the invalidated id with the account's
// id and expect "Test account" inside a sign-in error. signIn keeps its default, so a Microsoft
// test must set it.
MailAccount account(MailServerConfig outgoing, std::optional<IncomingServerConfig> incoming = std::nullopt)
{
    MailAccount a;
    a.id = QStringLiteral("a1b2c3");
    a.label = QStringLiteral("Test account");
    a.emailAddress = QStringLiteral("ann@example.test");
    a.displayName = QStringLiteral("  Ann Example ");
    a.outgoing = std::move(outgoing);
    a.incoming = std::move(incoming);
    return a;
}

IncomingServerConfig incoming(MailServerConfig config, IncomingProtocol protocol = IncomingProtocol::imap)
{
    IncomingServerConfig in;
    in.protocol = protocol;
    in.server = std::move(config);
    return in;
}

// Turns the outcome of an action into text, so success, the expected failure and an unexpected one
// can all be compared with one string. Success gives "no error" and not an empty text, so a call
// that wrongly succeeds shows up plainly in the failure output.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MailServerException& e) {
        return e.message();
    } catch (const std::exception& e) {
        // The prefix keeps a foreign exception from passing as a user sentence: even if its text
        // matched the expected one, the comparison would fail.
        return QStringLiteral("not a MailServerException: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// The config is taken by value because it then lives in the coroutine's frame across each
// suspension, even when the caller passed a temporary. The transport is a reference and must
// outlive the task, which holds as long as callers run the task to its end at once with runTask.
QCoro::Task<void> openAndExamine(DirectTransport& transport, MailServerConfig config)
{
    // The policy is made from the config alone, with no way to record a new certificate, so an
    // unknown certificate on a loopback host ends in an error here. The nullopt stands for "no
    // access token", which leaves the password as the login.
    auto client = co_await transport.openImap(CertificatePolicy::make(config), std::nullopt);
    // EXAMINE opens a mailbox read-only, so this shows that the session is logged in and usable
    // without changing anything in the mailbox the tests share.
    co_await client->examine(QStringLiteral("INBOX"));
    co_await DirectTransport::quietly(client->logout());
}

// Unlike the IMAP helper this one takes the token from the caller, since the case it serves is the
// refusal of POP3 combined with a Microsoft token. Nothing after the first co_await runs when
// opening throws, so the quit belongs to a successful open.
QCoro::Task<void> openPop(DirectTransport& transport, MailServerConfig config, std::optional<QString> token)
{
    auto client = co_await transport.openPop(CertificatePolicy::make(config), token);
    co_await DirectTransport::quietly(client->quit());
}

// googletest builds a new fixture object for each test, so the transport starts fresh every time.
// It is constructed without a token source, which is why the tests for Microsoft accounts use a
// transport of their own or the shared one from mailTransport().
class Transport : public test::WithMailServers {
protected:
    // The config has no pin, as an account has before its first save. Tests add one with
    // withPinnedCert, or pass another password to reach the login error.
    MailServerConfig bridgeImap(const QString& password = QStringLiteral("ann-password")) const
    {
        return server(servers.tlsHost(), servers.port("imaps"), MailSecurity::ssl, QStringLiteral("ann"), password);
    }

    DirectTransport transport;
};

// The steps build on each other: verifying learns the fingerprints, connecting without them is
// refused, connecting with them works, and one changed digit is refused again with a different
// sentence. The learned value from the first step feeds the later ones.
TEST_F(Transport, VerifyingABridgeAccountLearnsBothCertificatesWhichThenPinExactly)
{
    const MailAccount bridge = account(server(servers.tlsHost(), servers.port("smtps"), MailSecurity::ssl, QStringLiteral("ann@example.test"),
                                              QStringLiteral("ann-password")),
                                       incoming(bridgeImap()));
    const AccountVerification verified = runTask(transport.verify(bridge));
    EXPECT_EQ(verified.outgoingError, std::nullopt);
    EXPECT_EQ(verified.incomingError, std::nullopt);
    // Both results are compared with the same fingerprint because the SMTP and IMAP servers
    // present the same self-signed certificate. They are still reported separately, one for each
    // server of the account.
    EXPECT_EQ(verified.outgoingCertSha256, servers.selfSignedSha256());
    EXPECT_EQ(verified.incomingCertSha256, servers.selfSignedSha256());

    // The certificate sentences name host and port together, while the rejected-login sentences
    // tested further down name the host alone. The port is the IMAP one because openAndExamine
    // connects there.
    const QString where = QStringLiteral("%1:%2").arg(servers.tlsHost()).arg(servers.port("imaps"));
    // Not yet saved with the fingerprint.
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, bridgeImap())); }),
              QStringLiteral("The certificate of %1 hasn't been trusted yet. Edit the account and save it to trust it.").arg(where));
    // Saved with it.
    const MailAccount saved = bridge.withLearnedCerts(verified.incomingCertSha256, verified.outgoingCertSha256);
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, saved.incoming->server)); }), QStringLiteral("no error"));
    // The bridge now shows another certificate (a pin that differs in one digit).
    QString other = *verified.incomingCertSha256;
    // Picks a replacement that is sure to differ: a leading 0 becomes 1 and any other digit
    // becomes 0, so "0f…" turns into "1f…" and "a3…" into "03…". The length and the hex form stay
    // valid, so the refusal comes from the comparison and not from a malformed pin.
    other[0] = other[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, bridgeImap().withPinnedCert(other))); }),
              QStringLiteral("The certificate of %1 has changed (was Proton Mail Bridge reinstalled?). Edit the account and save it to trust the new one.")
                  .arg(where));
}

// Both servers are reached with STARTTLS on a host that is not loopback, so the ordinary
// certificate check decides. Since that check succeeds there is nothing to learn, and verify
// reports no fingerprint for either side. The incoming server speaks POP3, which takes verify
// through its other incoming protocol.
TEST_F(Transport, StartTlsAccountOnATrustedServerVerifiesWithoutCallbackAndIgnoresAPin)
{
    MailServerConfig smtp = server(servers.starttlsHost(), servers.port("smtp"), MailSecurity::starttls, QStringLiteral("ann@example.test"),
                                   QStringLiteral("ann-password"));
    smtp.pinnedCertSha256 = QString(64, QLatin1Char('0'));  // ignored: not a loopback host
    const MailAccount plain = account(smtp, incoming(server(servers.starttlsHost(), servers.port("pop3"), MailSecurity::starttls,
                                                            QStringLiteral("ann"), QStringLiteral("ann-password")),
                                                     IncomingProtocol::pop3));
    const AccountVerification verified = runTask(transport.verify(plain));
    EXPECT_EQ(verified.outgoingError, std::nullopt);
    EXPECT_EQ(verified.incomingError, std::nullopt);
    EXPECT_EQ(verified.outgoingCertSha256, std::nullopt);
    EXPECT_EQ(verified.incomingCertSha256, std::nullopt);
}

// The cases fail at different stages, and the port shows which one. Port 1 has no listener, so a
// sentence other than "Connection refused" proves that the check ran before any connection was
// tried. Giving those cases a working port would lose that proof.
TEST_F(Transport, ErrorSentences)
{
    const QString host = servers.tlsHost();
    // Wrong password, from the server's own words.
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, bridgeImap(QStringLiteral("wrong")).withPinnedCert(servers.selfSignedSha256()))); }),
              QStringLiteral("%1 rejected the login: Authentication failed.").arg(host));
    // STARTTLS on a loopback host: refused before connecting (nothing listens on port 1).
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, server(host, 1, MailSecurity::starttls, QStringLiteral("ann"), {}))); }),
              QStringLiteral("%1:1 uses STARTTLS, which Corvane can only use with servers that have a publicly trusted certificate. "
                             "In Proton Mail Bridge, set the IMAP and SMTP connection mode to SSL (Settings, Advanced settings), "
                             "then save this account again.")
                  .arg(host));
    // A refused connection on a host that is not a loopback host.
    EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, server(servers.starttlsHost(), 1, MailSecurity::ssl, QStringLiteral("ann"), {}))); }),
              QStringLiteral("Couldn't connect to %1:1: Connection refused").arg(servers.starttlsHost()));
    // POP3 with a Microsoft token, before any connection.
    EXPECT_TEXT(errorOf([&] { runTask(openPop(transport, server(servers.starttlsHost(), 1, MailSecurity::ssl, QStringLiteral("ann"), {}),
                                            QStringLiteral("token"))); }),
              QStringLiteral("POP3 can't be used with Sign in with Microsoft; use IMAP."));
    // Verifying a send-only account checks only SMTP.
    const AccountVerification sendOnly = runTask(transport.verify(account(
        server(servers.starttlsHost(), servers.port("smtp"), MailSecurity::starttls, QStringLiteral("ann@example.test"), QStringLiteral("nope")))));
    // value_or turns a missing error into an empty text, so if the login wrongly succeeds the
    // comparison fails with a readable difference and an empty optional is not dereferenced.
    EXPECT_TEXT(sendOnly.outgoingError.value_or(QString()),
                QStringLiteral("%1 rejected the login: 535 5.7.8 Authentication credentials invalid").arg(servers.starttlsHost()));
    EXPECT_EQ(sendOnly.incomingError, std::nullopt);
}

// The recipient lists after the message are blind copies, copies and direct recipients, in that
// order. The expected results and envelope run the other way round: direct recipients first, then
// copies, then blind copies.
TEST_F(Transport, SendPutsBccOnlyInTheEnvelopeEachAddressOnceAndRefusalsFailTheWholeSend)
{
    const MailAccount ann = account(server(servers.starttlsHost(), servers.port("smtp"), MailSecurity::starttls,
                                           QStringLiteral("ann@example.test"), QStringLiteral("ann-password")));
    Message message;
    message.id = QStringLiteral("1765800000000000");
    message.from = ann.emailAddress;
    // The subject carries a line break followed by what would be a header of its own. The check
    // for "\r\nBcc:" further down requires that this text does not begin a new header line in the
    // message sent.
    message.subject = QStringLiteral("Hello\r\nBcc: eve@example.test");
    // SMTP ends the message data with a line holding a lone dot, so a client has to double the dot
    // at the start of a body line such as this one.
    message.body = QStringLiteral("Hi **there**\n.dot line");
    message.date = DateTime::currentUtc();

    // Counts are compared relative to this value, so records already held by the server don't
    // disturb the test.
    const qsizetype before = servers.smtpRecords().size();
    const SmtpSendResults results = runTask(transport.send(
        ann, message, {QStringLiteral("secret@example.test"), QStringLiteral("bob@example.test")}, {QStringLiteral("cara@example.test"), QStringLiteral("  ")},
        {QStringLiteral("Bob <bob@example.test>")}));
    // The results list the addresses as they were given, so Bob appears twice: once with his
    // display name and once bare, from the blind copies. The entry made of two blanks produces no
    // result at all. That makes four results for three distinct mailboxes.
    EXPECT_EQ(results, (SmtpSendResults{{QStringLiteral("Bob <bob@example.test>"), QStringLiteral("delivered")},
                                        {QStringLiteral("cara@example.test"), QStringLiteral("delivered")},
                                        {QStringLiteral("secret@example.test"), QStringLiteral("delivered")},
                                        {QStringLiteral("bob@example.test"), QStringLiteral("delivered")}}));
    const auto records = servers.smtpRecords();
    // This has to be an ASSERT: the lines below read the last record, and calling back() on an
    // empty list is undefined behaviour.
    ASSERT_EQ(records.size(), before + 1);
    const QJsonObject record = records.back();
    EXPECT_EQ(record[QStringLiteral("mail_from")].toString(), QStringLiteral("ann@example.test"));
    QStringList rcpt;
    for (const auto& value : record[QStringLiteral("rcpt_tos")].toArray())
        rcpt.append(value.toString());
    EXPECT_EQ(rcpt, (QStringList{QStringLiteral("bob@example.test"), QStringLiteral("cara@example.test"), QStringLiteral("secret@example.test")}));
    const QByteArray data = QByteArray::fromBase64(record[QStringLiteral("data")].toString().toLatin1());
    // The headers end at the first empty line. Cutting there keeps the body out of the checks that
    // follow.
    const QByteArray headers = data.left(data.indexOf("\r\n\r\n"));
    EXPECT_FALSE(headers.contains("secret@example.test"));
    // Looking for the line break together with the name catches a real Bcc header as well as one
    // started by the subject, while the same letters in the middle of the Subject line are
    // allowed.
    EXPECT_FALSE(headers.contains("\r\nBcc:"));
    EXPECT_TRUE(headers.contains("From: Ann Example <ann@example.test>"));
    // The identifier is the message id joined to the domain of the sender's address. Header names
    // are case-insensitive, so both common spellings are accepted.
    EXPECT_TRUE(headers.contains("Message-Id: <1765800000000000@example.test>") || headers.contains("Message-ID: <1765800000000000@example.test>"));

    // The compose screen's entry point goes through the shared transport.
    const SmtpSendResults viaShared = runTask(sendExternalMail(ann, message, {}, {}, {QStringLiteral("cara@example.test")}));
    EXPECT_EQ(viaShared.size(), 1);
    EXPECT_EQ(servers.smtpRecords().size(), before + 2);

    // One good and one refused recipient go into the same send. The unchanged record count
    // afterwards shows that bob got nothing either, so a caller can repeat the whole send without
    // delivering to him twice.
    EXPECT_TEXT(errorOf([&] {
                  runTask(sendExternalMail(ann, message, {}, {}, {QStringLiteral("bob@example.test"), QStringLiteral("refuse@example.test")}));
              }),
              QStringLiteral("Sending via %1 failed: 550 5.1.1 <refuse@example.test>: Recipient address rejected").arg(servers.starttlsHost()));
    EXPECT_EQ(servers.smtpRecords().size(), before + 2);
}

// The two halves differ in the token alone. The same account and message first go through and then
// fail at the login, and the failure must be reported to the token source exactly once, with the
// account's id.
TEST_F(Transport, MicrosoftAccountsSendWithXoauth2AndARejectedTokenIsDropped)
{
    QString token = QStringLiteral("made-up-access-token-for-ann");
    QStringList invalidated;
    // The first callback supplies the token, the second is told which account's token was refused.
    // Both hold references to locals, so token and invalidated are declared before the transport
    // and outlive it. Capturing the token by reference is also what lets the later assignment
    // reach the next login.
    DirectTransport withTokens(AccessTokenSource{
        [&token](MailAccount) -> QCoro::Task<QString> { co_return token; },
        [&invalidated](const QString& id) { invalidated.append(id); },
    });
    // The password is empty, so a successful login can come from the token alone.
    MailAccount microsoft = account(server(servers.starttlsHost(), servers.port("smtp"), MailSecurity::starttls,
                                           QStringLiteral("ann@example.test"), QString()));
    microsoft.signIn = MailSignIn::microsoft;
    Message message;
    message.id = QStringLiteral("1765800000000001");
    message.from = microsoft.emailAddress;
    message.subject = QStringLiteral("With a token");
    message.body = QStringLiteral("Hello");
    message.date = DateTime::currentUtc();

    const qsizetype before = servers.smtpRecords().size();
    runTask(withTokens.send(microsoft, message, {}, {}, {QStringLiteral("bob@example.test")}));
    ASSERT_EQ(servers.smtpRecords().size(), before + 1);
    EXPECT_TEXT(servers.smtpRecords().back()[QStringLiteral("login")].toString(), QStringLiteral("ann@example.test"));
    EXPECT_TRUE(invalidated.isEmpty());

    token = QStringLiteral("a-stale-token");
    const QString error = errorOf([&] { runTask(withTokens.send(microsoft, message, {}, {}, {QStringLiteral("bob@example.test")})); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("%1 rejected the login: ").arg(servers.starttlsHost()))) << error.toStdString();
    // Comparing the whole list checks the id and also that there was a single call; a second
    // report for the same refusal would fail here.
    EXPECT_EQ(invalidated, QStringList{microsoft.id});
    EXPECT_EQ(servers.smtpRecords().size(), before + 1);
}

// Servers that check tokens with the identity platform (Dovecot's oauth2 passdb, the SMTP
// server likewise). The shared transport asks the process's token holder; once the
// platform has revoked the access token, both servers refuse it (Dovecot's failure
// challenge is answered with an empty line), the holder drops it, and the next check
// signs in with a refreshed one.
TEST_F(Transport, SharedTransportSignsInWithThePlatformsTokensAndRefreshesARejectedOne)
{
    const test::IdentityTestServer platform = test::requireIdentityTestServer();
    pod::PlainHttp http;
    // Sends a change to the identity platform and returns its parsed answer. The status check is
    // an EXPECT because the ASSERT macros return without a value and so can't be used in a lambda
    // that returns one.
    const auto control = [&](const nlohmann::json& change) {
        const auto response = runTask(http.send("POST", platform.controlUrl, {{"Content-Type", "application/json"}},
                                                QByteArray::fromStdString(change.dump())));
        EXPECT_EQ(response.status, 200);
        return nlohmann::json::parse(response.body.toStdString());
    };
    // Reads how often the platform has served a refresh. The test works with differences from a
    // starting value, so earlier refreshes don't matter.
    const auto refreshes = [&] {
        const auto response = runTask(http.send("GET", platform.controlUrl));
        return nlohmann::json::parse(response.body.toStdString())["counters"]["refresh_token"].get<int>();
    };

    const QString alice = QStringLiteral("alice@identity.test");
    MailAccount microsoft = account(server(servers.starttlsHost(), servers.port("smtp"), MailSecurity::starttls, alice, QString()),
                                    incoming(server(servers.starttlsHost(), servers.port("imap"), MailSecurity::starttls, alice, QString())));
    microsoft.emailAddress = alice;
    microsoft.signIn = MailSignIn::microsoft;

    // Nobody signed in: no holder, nothing connected.
    const AccountVerification alone = runTask(mailTransport().verify(microsoft));
    // This first check has to come before the token holder is put in use below, or the shared
    // transport would have someone to ask. The name in the sentence is the label set by account(),
    // not the address.
    const QString unavailable = QStringLiteral("Couldn't sign in to Test account: Microsoft sign-in isn't available here");
    EXPECT_EQ(alone.outgoingError, unavailable);
    EXPECT_EQ(alone.incomingError, unavailable);

    // The endpoints and the client id point at the test platform, while the scopes are taken from
    // the application's defaults, so the test asks for the same access the application does.
    MicrosoftIdentitySettings settings;
    settings.clientId = platform.clientId;
    settings.authorizeEndpoint = platform.authorizeEndpoint;
    settings.tokenEndpoint = platform.tokenEndpoint;
    settings.issuer = platform.issuer;
    settings.scopes = MicrosoftIdentitySettings::from(AppSettings::defaults()).scopes;
    MicrosoftIdentity identity(settings);
    test::MemoryRefreshTokens store;
    // Storing a refresh token under the account's id takes the place of an interactive sign-in:
    // the holder finds it there and can trade it for an access token.
    store.tokens.insert(microsoft.id, QString::fromStdString(control({{"refreshTokenFor", alice.toStdString()}})["refreshToken"].get<std::string>()));
    MicrosoftTokens tokens(identity, store);
    // Declared last so that it is destroyed first, before the token holder, the store and the
    // identity it depends on. Moving it above any of them would reverse that.
    const MicrosoftTokensInUse inUse(tokens);

    const int before = refreshes();
    const AccountVerification signedIn = runTask(mailTransport().verify(microsoft));
    EXPECT_EQ(signedIn.outgoingError, std::nullopt);
    EXPECT_EQ(signedIn.incomingError, std::nullopt);
    // Two logins, SMTP and IMAP, but one refresh: the second login reuses the access token fetched
    // for the first.
    EXPECT_EQ(refreshes(), before + 1);

    // Answered from the holder's cache, as the count below still stands at before + 1. The text is
    // kept for two later checks: that no error shows it and that the next token differs from it.
    const QString revoked = runTask(tokens.accessToken(microsoft));
    control({{"revokeAccess", alice.toStdString()}});
    const AccountVerification refused = runTask(mailTransport().verify(microsoft));
    const QString rejected = QStringLiteral("%1 rejected the login: ").arg(servers.starttlsHost());
    for (const auto& error : {refused.outgoingError, refused.incomingError}) {
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->startsWith(rejected)) << error->toStdString();
        // The sentence is shown to the user, so the token must not leak into it through a server's
        // reply.
        EXPECT_FALSE(error->contains(revoked));
    }
    EXPECT_EQ(refreshes(), before + 1);  // the cached token was tried

    const AccountVerification again = runTask(mailTransport().verify(microsoft));
    EXPECT_EQ(again.outgoingError, std::nullopt);
    EXPECT_EQ(again.incomingError, std::nullopt);
    // The refusals on both servers led to one further refresh, not two, giving before + 2. The
    // refresh token survived the revocation, which took back access tokens only.
    EXPECT_EQ(refreshes(), before + 2);
    EXPECT_NE(runTask(tokens.accessToken(microsoft)), revoked);
}

// ---- Scripted servers: what real servers will not do ----

class TransportFakes : public ::testing::Test {
protected:
    void SetUp() override { FakeMailServer::trustTestCa(); }
    DirectTransport transport{AccessTokenSource{}, MailTimeouts{std::chrono::seconds(10), std::chrono::seconds(10)}};
};

// Reaching the second line means that connecting and logging in succeeded. No message is sent, so
// the scripts below can end with the reply to the login.
QCoro::Task<void> openSmtp(DirectTransport& transport, MailServerConfig config, std::optional<QString> token)
{
    auto client = co_await transport.openSmtp(CertificatePolicy::make(config), token);
    client->disconnect();
}

// The fakes listen on this address, and the configs below repeat it as text. The two must agree,
// and neither may become a loopback host by the account rules, or the pin rules would apply
// instead.
const QHostAddress kPublicLike(QStringLiteral("127.0.0.2"));

TEST_F(TransportFakes, StartTlsDowngradeAbortsBeforeAnyCredentials)
{
    {
        // The server offers a password login but no STARTTLS, as it would look if the offer had
        // been stripped on the way. The client has to stop there, since going on would send the
        // password unencrypted.
        FakeMailServer smtp({QStringLiteral("S: 220 fake"), QStringLiteral("C: *"), QStringLiteral("S: 250-fake"), QStringLiteral("S: 250 AUTH PLAIN")},
                            false, QStringLiteral("server"), kPublicLike);
        const auto config = server(QStringLiteral("127.0.0.2"), smtp.port(), MailSecurity::starttls, QStringLiteral("ann"), QStringLiteral("pw"));
        EXPECT_TEXT(errorOf([&] { runTask(openSmtp(transport, config, std::nullopt)); }),
                  QStringLiteral("127.0.0.2:%1 doesn't offer STARTTLS").arg(smtp.port()));
        EXPECT_EQ(smtp.received().size(), 1);  // EHLO only
    }
    {
        // Here the upgrade is offered and then refused. The text after NO ends up in the error
        // sentence, and the list of received commands is compared in full, so a login attempt
        // after the refusal would fail the test.
        FakeMailServer imap({QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 STARTTLS] hi"), QStringLiteral("C: A1 STARTTLS"),
                             QStringLiteral("S: A1 NO not today")},
                            false, QStringLiteral("server"), kPublicLike);
        const auto config = server(QStringLiteral("127.0.0.2"), imap.port(), MailSecurity::starttls, QStringLiteral("ann"), QStringLiteral("pw"));
        EXPECT_TEXT(errorOf([&] { runTask(openAndExamine(transport, config)); }),
                  QStringLiteral("Couldn't connect to 127.0.0.2:%1: not today").arg(imap.port()));
        EXPECT_EQ(imap.received(), QStringList{QStringLiteral("A1 STARTTLS")});
    }
}

TEST_F(TransportFakes, APublicHostsUntrustedCertificateFailsEvenWithItsPin)
{
    FakeMailServer imap({QStringLiteral("S: * OK hi")}, true, QStringLiteral("self-signed"), kPublicLike);
    QFile cert(FakeMailServer::fixturePath(QStringLiteral("self-signed.pem")));
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly));
    // The pin is computed from the very certificate the fake presents, so it matches. That leaves
    // the kind of host as the reason for the failure, not a wrong pin. The digest is taken over
    // the DER bytes and not over the PEM text in the file.
    const QString pin = certificateSha256(QSslCertificate(cert.readAll()).toDer());
    const auto config = server(QStringLiteral("127.0.0.2"), imap.port(), MailSecurity::ssl, QStringLiteral("ann"), QStringLiteral("pw")).withPinnedCert(pin);
    const QString error = errorOf([&] { runTask(openAndExamine(transport, config)); });
    // The comparison stops at the fixed part of the sentence, because the reason after it comes
    // from the TLS library.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't connect to 127.0.0.2:%1: TLS handshake failed: ").arg(imap.port()))) << error.toStdString();
}

TEST_F(TransportFakes, SmtpAuthenticationMechanismFollowsTheCapabilitiesReadAfterTls)
{
    struct Case {
        QString authLine;
        std::optional<QString> token;
        QString expectedCommandStart;  // empty: no AUTH may be sent
        QString error;                 // "no error" on success
    };
    // With a password, PLAIN wins over LOGIN even when LOGIN is listed first, and CRAM-MD5 alone
    // counts as no password login. With a token, XOAUTH2 is required: PLAIN on offer does not lead
    // to falling back on the password. The blank at the end of "AUTH PLAIN " and "AUTH XOAUTH2 "
    // demands that the credentials follow on the same line.
    const std::vector<Case> cases = {
        {QStringLiteral("S: 250 AUTH LOGIN"), std::nullopt, QStringLiteral("AUTH LOGIN"), QStringLiteral("no error")},
        {QStringLiteral("S: 250 AUTH LOGIN PLAIN"), std::nullopt, QStringLiteral("AUTH PLAIN "), QStringLiteral("no error")},
        {QStringLiteral("S: 250 AUTH CRAM-MD5"), std::nullopt, QString(), QStringLiteral("127.0.0.2 doesn't offer password login.")},
        {QStringLiteral("S: 250 AUTH PLAIN LOGIN"), QStringLiteral("tok"), QString(),
         QStringLiteral("127.0.0.2 doesn't offer sign-in with an access token (XOAUTH2).")},
        {QStringLiteral("S: 250 AUTH XOAUTH2 PLAIN"), QStringLiteral("tok"), QStringLiteral("AUTH XOAUTH2 "), QStringLiteral("no error")},
    };
    for (const Case& c : cases) {
        QStringList script = {QStringLiteral("S: 220 fake"), QStringLiteral("C: *"), QStringLiteral("S: 250-fake"), c.authLine};
        // AUTH LOGIN asks twice, so its script needs two challenges and two client lines before
        // the 235. The other mechanisms need one line and one reply. Where a refusal is expected,
        // the script ends with the capabilities.
        if (c.expectedCommandStart == QLatin1String("AUTH LOGIN"))
            script += {QStringLiteral("C: AUTH LOGIN"), QStringLiteral("S: 334 VXNlcm5hbWU6"), QStringLiteral("C: *"),
                       QStringLiteral("S: 334 UGFzc3dvcmQ6"), QStringLiteral("C: *"), QStringLiteral("S: 235 ok")};
        else if (!c.expectedCommandStart.isEmpty())
            script += {QStringLiteral("C: *"), QStringLiteral("S: 235 ok")};
        FakeMailServer smtp(script, true, QStringLiteral("server"), kPublicLike);
        const auto config = server(QStringLiteral("127.0.0.2"), smtp.port(), MailSecurity::ssl, QStringLiteral("ann"), QStringLiteral("pw"));
        EXPECT_TEXT(errorOf([&] { runTask(openSmtp(transport, config, c.token)); }), c.error) << c.authLine.toStdString();
        // The filter may also catch an encoded line that happens to contain these letters, so the
        // check looks at the first match, which is the command itself.
        const QStringList auth = smtp.received().filter(QStringLiteral("AUTH"));
        if (c.expectedCommandStart.isEmpty())
            EXPECT_TRUE(auth.isEmpty()) << c.authLine.toStdString();
        else
            EXPECT_TRUE(!auth.isEmpty() && auth.first().startsWith(c.expectedCommandStart)) << c.authLine.toStdString();
    }
}

// Pins are stored and compared as text, so the exact form matters: 64 lowercase hex digits without
// separators. The input is three plain bytes, because the function hashes what it is given and
// does not parse it as a certificate.
TEST(CertificateFingerprint, IsLowercaseHexOfTheDerDigest)
{
    // printf 'abc' | sha256sum
    EXPECT_EQ(certificateSha256("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

} // namespace
} // namespace corvane
