#pragma once
// Byte-fed reader of SMTP server replies: bytes go in as they arrive, complete replies
// (one or more lines, "250-..." continuing and "250 ..." ending) come out. A reply may be
// split over any number of reads and several may come in one read.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "mail/net/reply_queue.h"

#include <deque>
#include <optional>

namespace corvane {

struct SmtpReply {
    int code = 0;           // the three-digit code of the last line; 0 when it has none
    QStringList lines;      // each line as received (UTF-8, malformed bytes replaced), code included

    /// The text after the code of each line, joined by blanks: "5.7.8 Authentication failed".
    QString text() const;
    /// The line texts after the codes, one per line ("PIPELINING", "AUTH PLAIN LOGIN", ...).
    QStringList texts() const;
    bool isPositive() const { return code >= 200 && code < 400; }
};

class SmtpReplyReader {
public:
    /// Longest line accepted; a longer one fails the reader (a server sending endless bytes
    /// without a line end must not fill the memory).
    static constexpr qsizetype kMaxLineLength = 64 * 1024;
    /// Most lines in one reply.
    static constexpr qsizetype kMaxLines = 4096;

    /// Appends bytes and splits off every reply they complete. Throws MailProtocolError
    /// (smtp) on a line or reply beyond the limits.
    void feed(QByteArrayView bytes);
    std::optional<SmtpReply> next();
    bool hasPartialData() const { return !m_buffer.isEmpty() || !m_lines.isEmpty(); }
    /// Forgets everything not yet handed out (before a TLS handshake).
    void clear();

private:
    QByteArray m_buffer;
    QStringList m_lines;
    ReplyQueue<SmtpReply> m_replies;
};

} // namespace corvane
