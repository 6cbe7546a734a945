/*
 * Cuts the received bytes into lines and the lines into replies. expect() queues one entry per
 * awaited reply; feed() matches status lines to these entries in order, collects a body in
 * m_current while m_inBody is set, and puts finished replies where next() picks them up. State
 * survives between calls, so a reply may arrive in pieces of any size.
 */
#include "mail/pop3/pop3_reply_reader.h"

#include "mail/net/line_splitter.h"
#include "mail/net/mail_protocol_error.h"

namespace corvane {

namespace {

MailProtocolError pop3Error(const QString& message)
{
    return MailProtocolError(MailErrorKind::pop3, message);
}

} // namespace

void Pop3ReplyReader::expect(bool multiLine)
{
    m_expected.push_back(multiLine);
}

// The line views point into m_buffer, so it must not change inside the loop; `pos` marks what has
// been read.
void Pop3ReplyReader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    qsizetype pos = 0;
    while (m_inBody || !m_expected.empty()) {
        // Lines nobody asked for yet stay unread (and are dropped by clear() before TLS).
        const std::optional<QByteArrayView> next = nextLine(m_buffer, pos);
        if (!next)
            break;
        const QByteArrayView line = *next;
        if (line.size() > kMaxLineLength)
            throw pop3Error(QStringLiteral("The POP3 server sent a line that is too long"));
        if (m_inBody) {
            if (line == ".") {
                m_inBody = false;
                // Leaves m_current empty for the next body.
                m_replies.push(std::exchange(m_current, {}));
                continue;
            }
            if (m_current.body.size() + line.size() > kMaxBody)
                throw pop3Error(QStringLiteral("The POP3 server sent a message that is too large"));
            // Undoes dot-stuffing: "..end" becomes ".end". A lone "." has already ended the body
            // above.
            m_current.body.append(line.startsWith('.') ? line.sliced(1) : line);
            // Added for every line, so a server that sends bare LF still yields CRLF.
            m_current.body.append("\r\n");
            continue;
        }
        const bool multiLine = m_expected.front();
        m_expected.pop_front();
        Pop3Reply reply;
        // Must be tested before the plain "+", which would match as well and leave "OK" in the
        // text.
        if (line.startsWith("+OK")) {
            reply.ok = true;
            reply.text = QString::fromUtf8(line.sliced(3)).trimmed();
        } else if (line.startsWith("-ERR")) {
            reply.text = QString::fromUtf8(line.sliced(4)).trimmed();
        } else if (line.startsWith("+")) {
            reply.ok = true;  // a SASL continuation
            reply.text = QString::fromUtf8(line.sliced(1)).trimmed();
        } else {
            throw pop3Error(QStringLiteral("The POP3 server sent a reply we can't read"));
        }
        // A refused command has no body, even if one was expected.
        if (reply.ok && multiLine) {
            m_current = std::move(reply);
            m_inBody = true;
        } else {
            m_replies.push(std::move(reply));
        }
    }
    m_buffer.remove(0, pos);
    // What is left is an unfinished line or lines not asked for. The limit keeps a server that
    // never sends LF from filling memory.
    if (m_buffer.size() > kMaxLineLength)
        throw pop3Error(QStringLiteral("The POP3 server sent a line that is too long"));
}

std::optional<Pop3Reply> Pop3ReplyReader::next()
{
    return m_replies.take();
}

// Forgets awaited replies too, so it belongs between commands, when none is outstanding.
void Pop3ReplyReader::clear()
{
    m_buffer.clear();
    m_expected.clear();
    m_inBody = false;
    m_current = {};
    m_replies.clear();
}

} // namespace corvane
