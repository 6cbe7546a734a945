/*
 * Speaks the client side of SMTP over one MailSocket, a command at a time: `command` sends a line
 * and `readReply` waits until the reply parser holds a whole reply. The order of calls is
 * connectTo, ehlo, startTls where wanted, authenticate where needed, then sendMail and quit.
 * `ehlo` fills `m_capabilities`, on which startTls and the optional parameters in sendMail depend.
 * A reply code that a step does not expect becomes a MailProtocolError with the server's text.
 */
#include "mail/smtp/smtp_client.h"

namespace corvane {

namespace {

MailProtocolError smtpError(const QString& message)
{
    return MailProtocolError(MailErrorKind::smtp, message);
}

// A mailbox in MAIL FROM / RCPT TO: no line breaks, no angle brackets or blanks that would
// end the path early and smuggle in parameters.
void checkPath(const QString& address, const char* what)
{
    checkMailArgument(MailErrorKind::smtp, address, what);
    // The code tests catch control characters that isSpace() does not, such as NUL. Letters beyond
    // ASCII pass; sendMail handles them through SMTPUTF8.
    for (const QChar c : address) {
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw smtpError(QStringLiteral("The %1 \"%2\" is not a valid mail address").arg(QString::fromLatin1(what), address));
    }
}

bool hasEightBit(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // Where char is signed, the byte 0xC3 reads as -61, so without the cast the comparison
        // would not find it.
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

QString smtpReplyText(const SmtpReply& reply)
{
    return reply.lines.join(QLatin1Char(' ')).trimmed();
}

bool SmtpCapabilities::has(QStringView keyword) const
{
    for (const QString& k : keywords) {
        if (k.compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An exact comparison is enough because `ehlo` stores the mechanism names in upper case.
bool SmtpCapabilities::offers(SmtpAuthMechanism mechanism) const
{
    const QString name = mechanism == SmtpAuthMechanism::plain ? QStringLiteral("PLAIN")
        : mechanism == SmtpAuthMechanism::login                ? QStringLiteral("LOGIN")
                                                               : QStringLiteral("XOAUTH2");
    return authMechanisms.contains(name);
}

SmtpClient::SmtpClient(QString ehloDomain, MailClientOptions options)
    : m_ehloDomain(std::move(ehloDomain)), m_socket(std::make_unique<MailSocket>(MailErrorKind::smtp, std::move(options)))
{
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::isEncrypted() const
{
    return m_socket->isEncrypted();
}

QCoro::Task<SmtpReply> SmtpClient::readReply()
{
    while (true) {
        // The parser is asked before the socket because earlier bytes may already hold a whole
        // reply; waiting first could then block for data that does not come.
        if (auto reply = m_reader.next()) {
            for (const QString& line : reply->lines)
                m_socket->traceLine(QStringLiteral("S: ") + line);
            co_return std::move(*reply);
        }
        const QByteArray bytes = co_await m_socket->receive();
        m_reader.feed(bytes);
    }
}

// Adds the line end itself, so `line` must contain none. Callers that send credentials pass
// `traceText` with a masked form for the trace.
QCoro::Task<SmtpReply> SmtpClient::command(QByteArray line, std::optional<QString> traceText)
{
    m_socket->send(line + "\r\n", traceText);
    co_return co_await readReply();
}

QCoro::Task<void> SmtpClient::connectTo(QString host, quint16 port, bool implicitTls)
{
    // Checked before connecting because the domain later goes unquoted into the EHLO and HELO
    // lines.
    checkMailArgument(MailErrorKind::smtp, m_ehloDomain, "EHLO domain");
    co_await m_socket->connectTo(host, port, implicitTls);
    // In SMTP the server speaks first, so its greeting must be read before a command is sent, or
    // it would be taken for that command's reply.
    const SmtpReply greeting = co_await readReply();
    if (greeting.code != 220)
        throw smtpError(smtpReplyText(greeting));
}

QCoro::Task<void> SmtpClient::ehlo()
{
    // Cleared first, so that neither a failure nor the HELO fallback leaves capabilities from an
    // earlier exchange.
    m_capabilities = {};
    const SmtpReply reply = co_await command("EHLO " + m_ehloDomain.toUtf8());
    if (reply.code == 250) {
        const QStringList texts = reply.texts();
        // Starts at 1 because the first line of the reply names the server and is not an
        // extension.
        for (qsizetype i = 1; i < texts.size(); ++i) {
            const QStringList words = texts[i].trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString keyword = words.first().toUpper();
            m_capabilities.keywords.append(keyword);
            if (keyword == QLatin1String("AUTH") || keyword == QLatin1String("AUTH=")) {
                for (qsizetype w = 1; w < words.size(); ++w) {
                    const QString mechanism = words[w].toUpper();
                    // A server may list its mechanisms in both the "AUTH" and the "AUTH=" form;
                    // each name is kept once.
                    if (!m_capabilities.authMechanisms.contains(mechanism))
                        m_capabilities.authMechanisms.append(mechanism);
                }
            } else if (keyword.startsWith(QLatin1String("AUTH="))) {
                // Old servers: "AUTH=LOGIN PLAIN".
                const QStringList mechanisms = (keyword.mid(5) + QLatin1Char(' ') + words.mid(1).join(QLatin1Char(' '))).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // For "AUTH=LOGIN PLAIN" the keyword is "AUTH=LOGIN": mid(5) leaves "LOGIN", the
                // remaining words add "PLAIN", and the split yields both.
                for (const QString& mechanism : mechanisms) {
                    if (!m_capabilities.authMechanisms.contains(mechanism))
                        m_capabilities.authMechanisms.append(mechanism);
                }
            }
        }
        co_return;
    }
    // A 5xx can mean that the server does not know EHLO, so the older HELO is tried; the
    // capabilities then stay empty and startTls will refuse. A 4xx is temporary and is reported as
    // it is.
    if (reply.code >= 500) {
        const SmtpReply helo = co_await command("HELO " + m_ehloDomain.toUtf8());
        if (helo.code == 250)
            co_return;
        throw smtpError(smtpReplyText(helo));
    }
    throw smtpError(smtpReplyText(reply));
}

QCoro::Task<void> SmtpClient::startTls()
{
    if (!m_capabilities.startTls())
        throw smtpError(QStringLiteral("The server doesn't offer STARTTLS"));
    const SmtpReply reply = co_await command("STARTTLS");
    if (reply.code != 220)
        throw smtpError(smtpReplyText(reply));
    // Anything that came with or after the go-ahead was sent in the clear: drop it.
    m_reader.clear();
    // What was listed before encryption no longer counts; `ehlo` asks again over the encrypted
    // connection. If the handshake throws, the list stays empty.
    m_capabilities = {};
    co_await m_socket->startTls();
    co_await ehlo();
}

// Whether the server offers `mechanism` is not tested here; that is left to the caller, through
// `offers`. For xoauth2 `secret` is the access token, not a password.
QCoro::Task<void> SmtpClient::authenticate(SmtpAuthMechanism mechanism, QString username, QString secret)
{
    checkMailArgument(MailErrorKind::smtp, username, "user name");
    checkMailArgument(MailErrorKind::smtp, secret, "password");
    const QByteArray user = username.toUtf8();
    const QByteArray pass = secret.toUtf8();
    SmtpReply reply;
    switch (mechanism) {
    case SmtpAuthMechanism::plain: {
        // The leading NUL leaves the authorization identity empty: user "u" with password "p"
        // becomes the four bytes NUL u NUL p, in Base64 "AHUAcA==".
        const QByteArray response = QByteArray('\0' + user + '\0' + pass).toBase64();
        reply = co_await command("AUTH PLAIN " + response, QStringLiteral("AUTH PLAIN ****"));
        break;
    }
    case SmtpAuthMechanism::login: {
        reply = co_await command("AUTH LOGIN");
        // Each step needs a 334 first, so the password is not sent when the user name is turned
        // down; the last reply then goes to the common check below.
        if (reply.code == 334) {
            reply = co_await command(user.toBase64(), QStringLiteral("**** (user name)"));
            if (reply.code == 334)
                reply = co_await command(pass.toBase64(), QStringLiteral("**** (password)"));
        }
        break;
    }
    case SmtpAuthMechanism::xoauth2: {
        // "\x01" stands apart from "auth" because in one literal the "a" would be read as a
        // further hex digit, giving the byte 0x1a.
        const QByteArray response = QByteArray("user=" + user + "\x01" + "auth=Bearer " + pass + "\x01\x01").toBase64();
        reply = co_await command("AUTH XOAUTH2 " + response, QStringLiteral("AUTH XOAUTH2 ****"));
        if (reply.code == 334) {
            // The server explains the failure in a challenge; an empty line ends the exchange.
            reply = co_await command(QByteArray());
        }
        break;
    }
    }
    // 235 is the only success for all three mechanisms; a 334 left over here is a failure too.
    if (reply.code != 235)
        throw smtpError(smtpReplyText(reply));
}

// Makes the text ready for DATA: line breaks become CRLF, a dot that opens a line is doubled, and
// the closing dot line is added. ".a\nb" becomes "..a\r\nb\r\n.\r\n"; an empty message gives just
// ".\r\n".
QByteArray SmtpClient::dotStuffed(QByteArrayView message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 50 + 8);
    // True from the start, since a dot in the very first position opens a line as well.
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            out.append("\r\n");
            // Skips the LF of a CRLF pair, which would otherwise count as a second line break.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out.append('.');
        out.append(c);
        lineStart = false;
    }
    // The closing dot must stand on its own line; a message that already ends in a line break gets
    // no extra blank one.
    if (!lineStart)
        out.append("\r\n");
    out.append(".\r\n");
    return out;
}

QCoro::Task<SmtpSendResult> SmtpClient::sendMail(QString from, QStringList recipients, QByteArray message,
                                                 SmtpRecipientPolicy policy)
{
    // All addresses are checked before the first command, so an invalid one leaves no open
    // transaction on the server.
    checkPath(from, "sender");
    if (recipients.isEmpty())
        throw smtpError(QStringLiteral("The message has no recipients"));
    for (const QString& recipient : recipients)
        checkPath(recipient, "recipient");

    QByteArray mailFrom = "MAIL FROM:<" + from.toUtf8() + ">";
    if (hasEightBit(message) && m_capabilities.has(u"8BITMIME"))
        mailFrom += " BODY=8BITMIME";
    // One address beyond ASCII, sender or recipient, is enough to ask for SMTPUTF8, which is
    // declared once for the whole transaction.
    bool utf8Paths = hasEightBit(from.toUtf8());
    for (const QString& recipient : recipients)
        utf8Paths = utf8Paths || hasEightBit(recipient.toUtf8());
    if (utf8Paths && m_capabilities.has(u"SMTPUTF8"))
        mailFrom += " SMTPUTF8";

    const SmtpReply fromReply = co_await command(mailFrom);
    if (fromReply.code != 250)
        throw smtpError(smtpReplyText(fromReply));

    SmtpSendResult result;
    bool anyAccepted = false;
    for (const QString& recipient : recipients) {
        const SmtpReply reply = co_await command("RCPT TO:<" + recipient.toUtf8() + ">");
        // 251 means the server will forward the mail for a user who is not local, so it counts as
        // accepted like 250.
        SmtpRecipientResult entry{recipient, reply.code == 250 || reply.code == 251, reply.code, smtpReplyText(reply)};
        // Under allOrNothing the first refusal ends the send before any content is transmitted;
        // otherwise refusals are recorded and the remaining recipients still get their turn.
        if (!entry.accepted && policy == SmtpRecipientPolicy::allOrNothing) {
            co_await resetQuietly();
            throw smtpError(entry.reply);
        }
        anyAccepted = anyAccepted || entry.accepted;
        result.recipients.push_back(std::move(entry));
    }
    // DATA makes no sense without a recipient, so the transaction is reset and the last refusal
    // reported; the list was checked not to be empty, so back() has an entry.
    if (!anyAccepted) {
        co_await resetQuietly();
        throw smtpError(result.recipients.back().reply);
    }

    const SmtpReply dataReply = co_await command("DATA");
    if (dataReply.code != 354)
        throw smtpError(smtpReplyText(dataReply));
    // Sent directly and not through `command`, because the stuffed text already ends in its own
    // dot line and another line end would read as an empty command. The trace gets only the size.
    m_socket->send(dotStuffed(message), QStringLiteral("(message, %1 bytes)").arg(message.size()));
    // The earlier replies accepted only the addresses; this one tells whether the server took the
    // message.
    const SmtpReply done = co_await readReply();
    if (done.code != 250)
        throw smtpError(smtpReplyText(done));
    result.dataCode = done.code;
    result.dataReply = smtpReplyText(done);
    co_return result;
}

QCoro::Task<void> SmtpClient::resetQuietly()
{
    // A protocol error is swallowed here so that it cannot replace the refusal the caller is about
    // to throw.
    try {
        co_await command("RSET");
    } catch (const MailProtocolError&) {
        // The transaction is abandoned either way; the caller reports why.
    }
}

QCoro::Task<void> SmtpClient::quit()
{
    const SmtpReply reply = co_await command("QUIT");
    if (reply.code != 221)
        throw smtpError(smtpReplyText(reply));
}

// Ends the connection without a QUIT, so unlike `quit` it waits for no reply.
void SmtpClient::disconnect()
{
    m_socket->abort();
}

} // namespace corvane
