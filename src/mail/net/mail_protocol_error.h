#pragma once
// The error the protocol clients (IMAP, POP3, SMTP) raise. The direct transport turns it
// into the one sentence a user sees; `kind` tells it which wording applies.

#include <QString>

#include <stdexcept>

namespace corvane {

enum class MailErrorKind {
    imap,     // the IMAP server refused or said something we cannot read
    pop3,     // likewise for POP3
    smtp,     // likewise for SMTP
    tls,      // the TLS handshake failed (untrusted certificate, wrong host name, ...)
    socket,   // the connection failed or broke
    timeout,  // the server did not answer in time
};

class MailProtocolError : public std::runtime_error {
public:
    MailProtocolError(MailErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }
    MailErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }

private:
    MailErrorKind m_kind;
    QString m_message;
};

/// Refuses a command argument that holds CR, LF or NUL (they would end the command early
/// and let the rest be read as a command of its own). `what` names the argument for the
/// error text, e.g. "folder name".
void checkMailArgument(MailErrorKind protocol, QByteArrayView value, const char* what);
void checkMailArgument(MailErrorKind protocol, QStringView value, const char* what);

} // namespace corvane
