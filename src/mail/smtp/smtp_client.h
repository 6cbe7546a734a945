#pragma once
// Our SMTP client (RFC 5321 with ESMTP, STARTTLS, AUTH PLAIN/LOGIN/XOAUTH2) on one
// MailSocket. It never waits on the socket outside its own operations, reads replies with
// the byte-fed SmtpReplyReader, and refuses any argument with CR, LF or NUL before sending.
//
// Typical use: connectTo (greeting) -> ehlo -> [startTls, which says EHLO again] ->
// authenticate -> sendMail ... -> quit -> disconnect. Errors: MailProtocolError.

#include "mail/net/mail_socket.h"
#include "mail/smtp/smtp_reply_reader.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvane {

enum class SmtpAuthMechanism { plain, login, xoauth2 };

/// What the last EHLO reply advertised (all empty after a HELO fallback).
struct SmtpCapabilities {
    QStringList keywords;        // upper-cased first word of each EHLO line after the first
    QStringList authMechanisms;  // upper-cased mechanisms of the AUTH line(s)

    bool has(QStringView keyword) const;
    bool offers(SmtpAuthMechanism mechanism) const;
    bool startTls() const { return has(u"STARTTLS"); }
};

struct SmtpRecipientResult {
    QString address;
    bool accepted = false;
    int code = 0;      // the server's reply code to RCPT TO
    QString reply;     // the server's reply, code included
};

/// allOrNothing: the first refused recipient ends the transaction (RSET) with an error, so
/// nobody receives a message whose sending is reported failed. acceptPartial: refused
/// recipients are reported and the message goes to the others.
enum class SmtpRecipientPolicy { allOrNothing, acceptPartial };

struct SmtpSendResult {
    std::vector<SmtpRecipientResult> recipients;  // in the order given
    int dataCode = 0;      // reply to the end of DATA; 0 when no recipient was accepted
    QString dataReply;
};

class SmtpClient {
public:
    /// `ehloDomain`: the name announced in EHLO/HELO.
    explicit SmtpClient(QString ehloDomain, MailClientOptions options = {});
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    /// Connects and reads the greeting (a refusal such as 554 fails).
    QCoro::Task<void> connectTo(QString host, quint16 port, bool implicitTls);
    /// EHLO, falling back to HELO when the server does not know EHLO.
    QCoro::Task<void> ehlo();
    /// STARTTLS (fails when not advertised or refused), the handshake, and EHLO again:
    /// nothing received before the handshake is ever read.
    QCoro::Task<void> startTls();
    QCoro::Task<void> authenticate(SmtpAuthMechanism mechanism, QString username, QString secret);
    /// MAIL FROM, RCPT TO for each recipient, DATA with the message (line ends made CRLF,
    /// dot-stuffed). Throws when the sender, every recipient (or with allOrNothing any one)
    /// or the message is refused.
    QCoro::Task<SmtpSendResult> sendMail(QString from, QStringList recipients, QByteArray message,
                                         SmtpRecipientPolicy policy = SmtpRecipientPolicy::allOrNothing);
    QCoro::Task<void> quit();
    void disconnect();

    const SmtpCapabilities& capabilities() const { return m_capabilities; }
    bool isEncrypted() const;
    const QString& ehloDomain() const { return m_ehloDomain; }

    /// The message as DATA carries it: CRLF line ends, leading dots doubled, "." line last.
    static QByteArray dotStuffed(QByteArrayView message);

private:
    QCoro::Task<SmtpReply> command(QByteArray line, std::optional<QString> traceText = std::nullopt);
    QCoro::Task<SmtpReply> readReply();
    QCoro::Task<void> resetQuietly();

    QString m_ehloDomain;
    std::unique_ptr<MailSocket> m_socket;
    SmtpReplyReader m_reader;
    SmtpCapabilities m_capabilities;
};

/// The server's reply as an error text: its lines joined by blanks.
QString smtpReplyText(const SmtpReply& reply);

} // namespace corvane
