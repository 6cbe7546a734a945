#pragma once
// Byte-fed reader of POP3 replies. The client says before each command whether a
// successful reply carries a body (CAPA, UIDL, LIST, RETR); a body ends at a line holding
// a single dot and is handed out with its dot-stuffing undone and CRLF line ends.

#include <QByteArray>
#include <QString>

#include "mail/net/reply_queue.h"

#include <deque>
#include <optional>

namespace corvane {

struct Pop3Reply {
    bool ok = false;      // "+OK" (or "+" continuation) rather than "-ERR"
    QString text;         // the status line after the indicator
    QByteArray body;      // multi-line replies: the lines, unstuffed, each ending CRLF
};

class Pop3ReplyReader {
public:
    static constexpr qsizetype kMaxLineLength = 64 * 1024;
    static constexpr qsizetype kMaxBody = 256 * 1024 * 1024;

    /// The next reply expected: with a body when `multiLine` and it is "+OK".
    void expect(bool multiLine);
    /// Reads replies only as far as they were asked for; later bytes wait for the next
    /// expect(). Throws MailProtocolError (pop3) on a line or body beyond the limits, or a
    /// status line that is neither "+OK" nor "-ERR".
    void feed(QByteArrayView bytes);
    std::optional<Pop3Reply> next();
    void clear();
    bool inBody() const { return m_inBody; }

private:
    QByteArray m_buffer;
    std::deque<bool> m_expected;   // per awaited reply: multi-line?
    bool m_inBody = false;
    Pop3Reply m_current;
    ReplyQueue<Pop3Reply> m_replies;
};

} // namespace corvane
