#pragma once
// The transport that talks to account servers itself, with our own protocol clients: how
// a connection is opened (implicit TLS or STARTTLS, certificate policy, login with a
// password or a Microsoft access token), how errors become one sentence for the user, and
// how an account is verified and mail is sent over SMTP. No connection stays open after an
// error; logout, quit and disconnect never raise.

#include "mail/imap/imap_client.h"
#include "mail/mail_server_exception.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "mail/pop3/pop3_client.h"
#include "mail/smtp/smtp_client.h"
#include "mail/transport/certificate_policy.h"
#include "mail/transport/mail_transport.h"

#include <exception>
#include <functional>
#include <memory>

namespace corvane {

/// How many messages and bytes one fetch takes at most.
struct FetchLimits {
    int firstSyncMessages = 50;
    int batchMessages = 50;
    qint64 batchBytes = 20971520;  // 20 MiB
};

/// Where Microsoft accounts' access tokens come from (the Microsoft token holder): the
/// current token of an account, and dropping it once a server refused it.
struct AccessTokenSource {
    std::function<QCoro::Task<QString>(MailAccount)> accessToken;
    std::function<void(const QString& accountId)> invalidate;
};

/// The Microsoft token holder as the transport's token source (it must outlive the transport).
AccessTokenSource microsoftTokenSource(MicrosoftTokens& tokens);
/// Whichever holder is `microsoftTokens()` at the time of each call (the shared transport's
/// source); while there is none, a token cannot be had ("Microsoft sign-in isn't available here").
AccessTokenSource processMicrosoftTokenSource();

/// The text of any error as one line: the server's message, "TLS handshake failed: ...",
/// the system's socket message, "timed out", or the error's own text.
QString describeMailError(const std::exception_ptr& error);

class DirectTransport : public MailTransport {
public:
    explicit DirectTransport(AccessTokenSource tokens = {}, MailTimeouts timeouts = MailTimeouts::fromSettings());

    QCoro::Task<SmtpSendResults> send(MailAccount account, Message message, QStringList bcc, QStringList cc,
                                      QStringList to) override;
    QCoro::Task<AccountVerification> verify(MailAccount account) override;

    /// A logged-in IMAP client, POP3 client, or connected and authenticated SMTP client.
    /// `onRejected` runs when the server refuses the login (the token may be stale).
    QCoro::Task<std::unique_ptr<ImapClient>> openImap(std::shared_ptr<CertificatePolicy> policy,
                                                      std::optional<QString> accessToken,
                                                      std::function<void()> onRejected = {});
    QCoro::Task<std::unique_ptr<Pop3Client>> openPop(std::shared_ptr<CertificatePolicy> policy,
                                                     std::optional<QString> accessToken);
    QCoro::Task<std::unique_ptr<SmtpClient>> openSmtp(std::shared_ptr<CertificatePolicy> policy,
                                                      std::optional<QString> accessToken,
                                                      std::function<void()> onRejected = {});

    /// The account's Microsoft access token; none for a password account.
    QCoro::Task<std::optional<QString>> accessTokenFor(MailAccount account);
    /// Drops the account's cached token so the next use refreshes it.
    void onTokenRejected(const MailAccount& account);
    std::function<void()> tokenRejectedCallback(const MailAccount& account);

    /// Awaits the task and swallows whatever it raises.
    static QCoro::Task<void> quietly(QCoro::Task<void> task);

    const FetchLimits& fetchLimits() const { return m_limits; }
    const MailTimeouts& timeouts() const { return m_timeouts; }
    /// Receives the protocol traces (login arguments masked); none by default.
    void setTrace(MailTrace trace) { m_trace = std::move(trace); }

private:
    MailClientOptions clientOptions(CertificatePolicy& policy);

    AccessTokenSource m_tokens;
    MailTimeouts m_timeouts;
    FetchLimits m_limits;
    MailTrace m_trace;
};

} // namespace corvane
