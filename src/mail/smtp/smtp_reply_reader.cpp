/*
 * Turns the bytes of an SMTP connection into complete replies. feed() cuts the buffer at CRLF,
 * gathers lines until one lacks a '-' as its fourth character, and queues the result for next().
 * An unfinished line stays in m_buffer and an unfinished reply in m_lines, so the following feed()
 * carries on from there.
 */
#include "mail/smtp/smtp_reply_reader.h"

#include "mail/net/mail_protocol_error.h"

namespace corvane {

namespace {

int replyCode(const QString& line)
{
    if (line.size() < 3)
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const QChar c = line.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        // Builds the number digit by digit: "250" gives 2, 25, 250.
        code = code * 10 + (c.unicode() - '0');
    }
    return code;
}

QString afterCode(const QString& line)
{
    // "250-SIZE" gives "SIZE"; a bare "250" or "250 " gives an empty text.
    return line.size() > 4 ? line.mid(4) : QString();
}

} // namespace

QStringList SmtpReply::texts() const
{
    QStringList out;
    for (const QString& line : lines)
        out.append(afterCode(line));
    return out;
}

QString SmtpReply::text() const
{
    return texts().join(QLatin1Char(' ')).trimmed();
}

void SmtpReplyReader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = m_buffer.indexOf("\r\n", start);
        if (end < 0)
            break;
        if (end - start > kMaxLineLength)
            throw MailProtocolError(MailErrorKind::smtp, QStringLiteral("The SMTP server sent a reply line that is too long"));
        const QString line = QString::fromUtf8(QByteArrayView(m_buffer).sliced(start, end - start));
        start = end + 2;
        m_lines.append(line);
        if (m_lines.size() > kMaxLines)
            throw MailProtocolError(MailErrorKind::smtp, QStringLiteral("The SMTP server sent a reply that is too long"));
        // A line shorter than four characters also ends the reply, so a bare "250" is complete.
        if (line.size() < 4 || line.at(3) != QLatin1Char('-')) {
            SmtpReply reply;
            reply.code = replyCode(line);
            reply.lines = std::move(m_lines);
            m_lines.clear();
            m_replies.push(std::move(reply));
        }
    }
    // Only an unfinished line remains after this, so the check below bounds what is kept between
    // calls.
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineLength)
        throw MailProtocolError(MailErrorKind::smtp, QStringLiteral("The SMTP server sent a reply line that is too long"));
}

std::optional<SmtpReply> SmtpReplyReader::next()
{
    return m_replies.take();
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_lines.clear();
    m_replies.clear();
}

} // namespace corvane
