/*
 * Opens logged-in IMAP, POP3 and SMTP connections to account servers and uses them to send mail
 * and to verify accounts. An operation first gets an access token if the account signs in with
 * Microsoft, then connects under a CertificatePolicy, secures the connection, logs in, does its
 * work and says goodbye. Failures along the way are caught as exception_ptr, the client is
 * disconnected, and a MailServerException with a sentence for the user is thrown. The functions at
 * the end offer the same work through one shared transport for the process.
 */
#include "mail/transport/direct_transport.h"

#include "base/app_settings.h"
#include "base/log.h"
#include "mail/mime/mime_build.h"

#include <QSet>

namespace corvane {

namespace {

QString hostPort(const MailServerConfig& config)
{
    return QStringLiteral("%1:%2").arg(config.host).arg(config.port);
}

// The connect step shared by the three protocols: a loopback host with STARTTLS is refused
// before any network activity; any error becomes the policy's problem or "Couldn't connect".
[[noreturn]] void throwConnectError(const CertificatePolicy& policy, const std::exception_ptr& error)
{
    // The policy's explanation goes first, because a refused certificate would otherwise show up
    // only as a connection or handshake failure that doesn't tell the user what to do.
    if (const auto problem = policy.problem())
        throw MailServerException(*problem);
    throw MailServerException(
        QStringLiteral("Couldn't connect to %1: %2").arg(hostPort(policy.config()), describeMailError(error)));
}

void checkSupported(const CertificatePolicy& policy)
{
    // problem() tests unsupported() before anything else, so it has a value here and may be
    // dereferenced.
    if (policy.unsupported())
        throw MailServerException(*policy.problem());
}

[[noreturn]] void throwLoginError(const MailServerConfig& config, const std::exception_ptr& error)
{
    throw MailServerException(QStringLiteral("%1 rejected the login: %2").arg(config.host, describeMailError(error)));
}

// The two overloads give connectIncoming() one name for the upgrade, which the IMAP and POP3
// clients call differently.
QCoro::Task<void> upgradeToTls(ImapClient& client)
{
    co_await client.startTls();
}

QCoro::Task<void> upgradeToTls(Pop3Client& client)
{
    co_await client.stls();
}

// Connects an incoming client under the policy: implicit TLS, or plain and then upgraded.
template <class Client>
QCoro::Task<void> connectIncoming(const CertificatePolicy& policy, Client& client)
{
    const MailServerConfig& config = policy.config();
    std::exception_ptr error;
    try {
        // With starttls the last argument is false, so the connection begins in plain text and is
        // upgraded before this function returns; the login comes after that.
        co_await client.connectTo(config.host, static_cast<quint16>(config.port), config.security == MailSecurity::ssl);
        if (config.security == MailSecurity::starttls)
            co_await upgradeToTls(client);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        client.disconnect();
        throwConnectError(policy, error);
    }
}

// Awaits the (already started) login; a refusal calls onRejected, disconnects and becomes
// "{host} rejected the login".
template <class Client>
QCoro::Task<void> loginOrFail(const MailServerConfig& config, Client& client, QCoro::Task<void> login,
                              const std::function<void()>& onRejected)
{
    std::exception_ptr error;
    try {
        co_await std::move(login);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The callback may be empty, as it is for POP3, and calling an empty std::function would
        // throw std::bad_function_call in place of the login error.
        if (onRejected)
            onRejected();
        client.disconnect();
        throwLoginError(config, error);
    }
}

QString domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? address : address.mid(at + 1);
}

} // namespace

QString describeMailError(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the concrete type behind the pointer is recovered. The pointer must
        // not be null, and the specific handler has to stay ahead of the general ones, since the
        // first match wins.
        std::rethrow_exception(error);
    } catch (const MailProtocolError& e) {
        switch (e.kind()) {
        case MailErrorKind::tls: return QStringLiteral("TLS handshake failed: %1").arg(e.message());
        case MailErrorKind::timeout: return QStringLiteral("timed out");
        default: return e.message();
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

DirectTransport::DirectTransport(AccessTokenSource tokens, MailTimeouts timeouts)
    : m_tokens(std::move(tokens)), m_timeouts(timeouts)
{
}

// onBadCertificate() may call shared_from_this(), so the policy has to be owned by a shared_ptr,
// which CertificatePolicy::make() sees to.
MailClientOptions DirectTransport::clientOptions(CertificatePolicy& policy)
{
    MailClientOptions options;
    options.timeouts = m_timeouts;
    options.certificateCheck = policy.onBadCertificate();
    options.trace = m_trace;
    return options;
}

// Covers what the task raises when awaited. An exception thrown while the caller is still
// evaluating the argument happens outside this try and does reach the caller.
QCoro::Task<void> DirectTransport::quietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Logout, quit and disconnect never fail a caller.
    }
}

QCoro::Task<std::optional<QString>> DirectTransport::accessTokenFor(MailAccount account)
{
    // An empty result is what makes the open functions use the configured password instead of a
    // token.
    if (account.signIn != MailSignIn::microsoft)
        co_return std::nullopt;
    if (!m_tokens.accessToken)
        throw MailServerException(QStringLiteral("Couldn't sign in to %1: Microsoft sign-in isn't available here").arg(account.label));
    std::optional<QString> signInFailure;
    try {
        co_return co_await m_tokens.accessToken(account);
    } catch (const MicrosoftReconnectNeeded&) {
        throw;  // the holder's own sentence: the user must sign in again
    } catch (const MicrosoftSignInException& e) {
        signInFailure = e.message();
    }
    throw MailServerException(QStringLiteral("Couldn't sign in to %1: %2").arg(account.label, *signInFailure));
}

AccessTokenSource microsoftTokenSource(MicrosoftTokens& tokens)
{
    return AccessTokenSource{
        [&tokens](MailAccount account) { return tokens.accessToken(std::move(account)); },
        [&tokens](const QString& accountId) { tokens.invalidate(accountId); },
    };
}

AccessTokenSource processMicrosoftTokenSource()
{
    return AccessTokenSource{
        [](MailAccount account) -> QCoro::Task<QString> {
            // The holder is looked up on each call, so one installed or replaced later is picked
            // up. This lambda is a coroutine, and having no captures it doesn't depend on the
            // lambda object after a suspension.
            MicrosoftTokens* holder = microsoftTokens();
            if (!holder)
                throw MicrosoftSignInException(QStringLiteral("Microsoft sign-in isn't available here"));
            co_return co_await holder->accessToken(std::move(account));
        },
        [](const QString& accountId) {
            // Without a holder there is no cached token to drop, so this does nothing, unlike the
            // request for a token above, which throws.
            if (MicrosoftTokens* holder = microsoftTokens())
                holder->invalidate(accountId);
        },
    };
}

void DirectTransport::onTokenRejected(const MailAccount& account)
{
    // A password account falls through untouched, which lets send() and verify() pass the callback
    // without looking at the sign-in kind.
    if (account.signIn == MailSignIn::microsoft && m_tokens.invalidate)
        m_tokens.invalidate(account.id);
}

std::function<void()> DirectTransport::tokenRejectedCallback(const MailAccount& account)
{
    // The account is copied but the transport is captured as a plain pointer, so the callback must
    // not be run after the transport is gone.
    return [this, account] { onTokenRejected(account); };
}

QCoro::Task<std::unique_ptr<ImapClient>> DirectTransport::openImap(std::shared_ptr<CertificatePolicy> policy,
                                                                   std::optional<QString> accessToken,
                                                                   std::function<void()> onRejected)
{
    const MailServerConfig config = policy->config();
    checkSupported(*policy);
    auto client = std::make_unique<ImapClient>(clientOptions(*policy));
    // This helper and loginOrFail() take references. These hold because both are awaited right
    // here, while the policy, config and client live in this coroutine's frame.
    co_await connectIncoming(*policy, *client);
    co_await loginOrFail(config, *client,
                         accessToken ? client->authenticateXOAuth2(config.username, *accessToken)
                                     : client->login(config.username, config.password),
                         onRejected);
    co_return client;
}

QCoro::Task<std::unique_ptr<Pop3Client>> DirectTransport::openPop(std::shared_ptr<CertificatePolicy> policy,
                                                                  std::optional<QString> accessToken)
{
    // Checked before any network activity: a token means the account has no password login to fall
    // back on.
    if (accessToken)
        throw MailServerException(QStringLiteral("POP3 can't be used with Sign in with Microsoft; use IMAP."));
    const MailServerConfig config = policy->config();
    checkSupported(*policy);
    auto client = std::make_unique<Pop3Client>(clientOptions(*policy));
    co_await connectIncoming(*policy, *client);
    co_await loginOrFail(config, *client, client->login(config.username, config.password), {});
    co_return client;
}

QCoro::Task<std::unique_ptr<SmtpClient>> DirectTransport::openSmtp(std::shared_ptr<CertificatePolicy> policy,
                                                                   std::optional<QString> accessToken,
                                                                   std::function<void()> onRejected)
{
    const MailServerConfig config = policy->config();
    // Kept in a local so that the error text below names the same domain that was announced to the
    // server.
    const QString ehloDomain = appSettings().effectiveEhloDomain();
    checkSupported(*policy);
    auto client = std::make_unique<SmtpClient>(ehloDomain, clientOptions(*policy));
    std::exception_ptr error;
    try {
        // SMTP can't share connectIncoming(): EHLO has to come between connecting and STARTTLS,
        // and a failure there gets a different sentence from a failed connection.
        co_await client->connectTo(config.host, static_cast<quint16>(config.port), config.security == MailSecurity::ssl);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        client->disconnect();
        throwConnectError(*policy, error);
    }

    // A flag rather than a throw inside the try, because the catch-all below would take the
    // exception and word it as a refused greeting.
    bool noStartTls = false;
    try {
        co_await client->ehlo();
        // Every setting other than ssl must upgrade. A server that doesn't advertise STARTTLS ends
        // the attempt, so the login is never sent over a connection left in plain text.
        if (config.security != MailSecurity::ssl) {
            if (!client->capabilities().startTls())
                noStartTls = true;
            else
                co_await client->startTls();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (noStartTls) {
        client->disconnect();
        throw MailServerException(QStringLiteral("%1 doesn't offer STARTTLS").arg(hostPort(config)));
    }
    if (error) {
        client->disconnect();
        if (const auto problem = policy->problem())
            throw MailServerException(*problem);
        throw MailServerException(QStringLiteral("Connected to %1, but it refused our greeting (EHLO %2): %3")
                                      .arg(hostPort(config), ehloDomain, describeMailError(error)));
    }

    // Read only now because startTls() says EHLO again: the mechanisms must be those offered on
    // the encrypted connection, which can differ from the first list.
    const SmtpCapabilities& caps = client->capabilities();
    std::optional<SmtpAuthMechanism> mechanism;
    // A token works with XOAUTH2 alone, so PLAIN and LOGIN aren't considered for it. For a
    // password PLAIN is preferred: "LOGIN PLAIN" picks plain, "LOGIN" picks login, and "XOAUTH2"
    // alone leaves the mechanism empty and fails below.
    if (accessToken) {
        if (caps.offers(SmtpAuthMechanism::xoauth2))
            mechanism = SmtpAuthMechanism::xoauth2;
    } else if (caps.offers(SmtpAuthMechanism::plain)) {
        mechanism = SmtpAuthMechanism::plain;
    } else if (caps.offers(SmtpAuthMechanism::login)) {
        mechanism = SmtpAuthMechanism::login;
    }
    if (!mechanism) {
        client->disconnect();
        throw MailServerException(accessToken ? QStringLiteral("%1 doesn't offer sign-in with an access token (XOAUTH2).").arg(config.host)
                                              : QStringLiteral("%1 doesn't offer password login.").arg(config.host));
    }
    co_await loginOrFail(config, *client,
                         client->authenticate(*mechanism, config.username, accessToken ? *accessToken : config.password),
                         onRejected);
    co_return client;
}

QCoro::Task<SmtpSendResults> DirectTransport::send(MailAccount account, Message message, QStringList bcc, QStringList cc,
                                                   QStringList to)
{
    const QString displayName = account.displayName.trimmed();
    const MailAddress from{displayName, account.emailAddress};
    QByteArray mime;
    try {
        // Built before connecting, so a message that can't be built costs no token or connection.
        // The bcc list isn't passed to the builder; those recipients go only into the envelope.
        mime = buildMimeMessage(message, cc, to, from, domainOf(account.emailAddress)).render();
    } catch (const MimeBuildError& e) {
        throw MailServerException(QString::fromUtf8(e.what()));
    }

    SmtpSendResults results;
    QSet<QString> seenTexts;
    QStringList envelope;
    for (const QStringList* list : {&to, &cc, &bcc}) {
        for (const QString& text : *list) {
            // A blank entry names nobody: the message's headers leave it out, and as `RCPT TO:<>`
            // it would make the server refuse the whole send.
            if (text.trimmed().isEmpty())
                continue;
            const QString address = parseMailAddress(text).address;
            if (!envelope.contains(address))
                envelope.append(address);
            if (!seenTexts.contains(text)) {
                seenTexts.insert(text);
                // Entered before anything is sent. It holds because allOrNothing makes sendMail()
                // throw on the first refused recipient, and the results are returned only when
                // nothing was thrown.
                results.append({text, QStringLiteral("delivered")});
            }
        }
    }

    const std::optional<QString> token = co_await accessTokenFor(account);
    std::unique_ptr<SmtpClient> client
        = co_await openSmtp(CertificatePolicy::make(account.outgoing), token, tokenRejectedCallback(account));
    std::exception_ptr error;
    try {
        co_await client->sendMail(account.emailAddress, envelope, mime, SmtpRecipientPolicy::allOrNothing);
    } catch (...) {
        // Kept for later because co_await isn't allowed inside a handler, and the QUIT below
        // should follow a failed send as well.
        error = std::current_exception();
    }
    co_await quietly(client->quit());
    client->disconnect();
    if (error)
        throw MailServerException(QStringLiteral("Sending via %1 failed: %2").arg(account.outgoing.host, describeMailError(error)));
    co_return results;
}

QCoro::Task<AccountVerification> DirectTransport::verify(MailAccount account)
{
    AccountVerification result;
    std::optional<QString> token;
    try {
        token = co_await accessTokenFor(account);
    } catch (const MailServerException& e) {
        // Both servers use the same token, so without it neither can be tried and the reason is
        // reported for each one configured.
        result.outgoingError = e.message();
        if (account.incoming)
            result.incomingError = e.message();
        co_return result;
    }

    // Learning mode: a self-signed certificate on a loopback host is accepted and its fingerprint
    // recorded. The incoming server gets a policy of its own below.
    const auto outgoing = CertificatePolicy::make(account.outgoing, true);
    try {
        std::unique_ptr<SmtpClient> smtp = co_await openSmtp(outgoing, token, tokenRejectedCallback(account));
        co_await quietly(smtp->quit());
        smtp->disconnect();
    } catch (const MailServerException& e) {
        result.outgoingError = e.message();
    } catch (...) {
        result.outgoingError = describeMailError(std::current_exception());
    }
    // Outside the try, so a fingerprint seen during the handshake is reported even when the login
    // failed afterwards. It stays empty when the callback never ran, as with a host that isn't
    // loopback.
    result.outgoingCertSha256 = outgoing->learned();

    // A failed outgoing check doesn't stop here: the incoming server is still tried, so the user
    // sees both problems at once.
    if (!account.incoming)
        co_return result;
    const IncomingServerConfig& incoming = *account.incoming;
    const auto policy = CertificatePolicy::make(incoming.server, true);
    try {
        if (incoming.protocol == IncomingProtocol::imap) {
            std::unique_ptr<ImapClient> imap = co_await openImap(policy, token, tokenRejectedCallback(account));
            std::exception_ptr error;
            try {
                // EXAMINE opens the mailbox read-only, so this proves that the configured mailbox
                // can be opened without altering its messages.
                co_await imap->examine(incoming.mailbox);
            } catch (...) {
                error = std::current_exception();
            }
            co_await quietly(imap->logout());
            imap->disconnect();
            if (error)
                std::rethrow_exception(error);
        } else {
            std::unique_ptr<Pop3Client> pop = co_await openPop(policy, token);
            co_await quietly(pop->quit());
            pop->disconnect();
        }
    } catch (const MailServerException& e) {
        result.incomingError = e.message();
    } catch (...) {
        result.incomingError = describeMailError(std::current_exception());
    }
    result.incomingCertSha256 = policy->learned();
    co_return result;
}

MailTransport& mailTransport()
{
    // The static reference is initialised once, on the first call, and the trace is installed
    // within that step, so no caller gets the transport before its tracing is set up.
    static DirectTransport& transport = [] () -> DirectTransport& {
        static DirectTransport shared(processMicrosoftTokenSource());
        // CORVANE_MAIL_TRACE=1 logs every command and reply (login arguments masked).
        if (qEnvironmentVariableIntValue("CORVANE_MAIL_TRACE") != 0)
            shared.setTrace([](const QString& line) { logLine(u"mail_transport", line); });
        return shared;
    }();
    return transport;
}

QCoro::Task<AccountVerification> verifyExternalAccount(MailAccount account)
{
    co_return co_await mailTransport().verify(std::move(account));
}

QCoro::Task<SmtpSendResults> sendExternalMail(MailAccount account, Message message, QStringList bcc, QStringList cc,
                                              QStringList to)
{
    co_return co_await sendExternalMail(mailTransport(), std::move(account), std::move(message), std::move(bcc), std::move(cc),
                                        std::move(to));
}

QCoro::Task<SmtpSendResults> sendExternalMail(MailTransport& transport, MailAccount account, Message message, QStringList bcc,
                                              QStringList cc, QStringList to)
{
    SmtpSendResults results
        = co_await transport.send(std::move(account), std::move(message), std::move(bcc), std::move(cc), std::move(to));
    // DirectTransport reports only "delivered", since it throws on a refusal; this step is for a
    // transport that returns other outcomes per recipient.
    throwOnFailedRecipients(results);
    co_return results;
}

} // namespace corvane
