#pragma once
// The one way the program reaches external accounts' servers: `mailTransport()` gives the
// shared DirectTransport. Every error that reaches a caller is a MailServerException whose
// message is one sentence for the user.

#include "mail/service/failed_recipients.h"
#include "model/mail_account.h"
#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

/// The outcome of checking an account's servers before it is saved.
struct AccountVerification {
    std::optional<QString> outgoingError;       // none: the SMTP check passed
    std::optional<QString> incomingError;       // none: passed, or no incoming side
    std::optional<QString> outgoingCertSha256;  // learned from a loopback SMTP server
    std::optional<QString> incomingCertSha256;  // learned from a loopback incoming server

    bool passed() const { return !outgoingError && !incomingError; }
};

/// Each recipient text as given (To, then Cc, then Bcc, duplicates collapsed) with its
/// status: "delivered", or a text beginning with "failed".
using SmtpSendResults = RecipientResults;

class MailTransport {
public:
    virtual ~MailTransport() = default;
    /// Sends the message through the account's SMTP server. Bcc recipients are only in the
    /// envelope, never in the headers.
    virtual QCoro::Task<SmtpSendResults> send(MailAccount account, Message message, QStringList bcc, QStringList cc,
                                              QStringList to) = 0;
    /// Checks both sides of an account, learning loopback servers' certificates.
    virtual QCoro::Task<AccountVerification> verify(MailAccount account) = 0;
};

/// The shared transport, created on first use.
MailTransport& mailTransport();

/// What the account editor calls before saving an account.
QCoro::Task<AccountVerification> verifyExternalAccount(MailAccount account);

/// What the compose screen calls to send through an account: the shared transport's send,
/// judged by the failed-recipient rule of every send path.
QCoro::Task<SmtpSendResults> sendExternalMail(MailAccount account, Message message, QStringList bcc, QStringList cc,
                                              QStringList to);
/// The same through a given transport.
QCoro::Task<SmtpSendResults> sendExternalMail(MailTransport& transport, MailAccount account, Message message, QStringList bcc,
                                              QStringList cc, QStringList to);

} // namespace corvane
