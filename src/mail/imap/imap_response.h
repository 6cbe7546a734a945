#pragma once
// IMAP server responses as the byte-fed parser produces them, and the parser itself.
// Literals ({n}, {n+}, {0}) are read by byte count, never by line, and a response may hold
// any number of them; bytes may arrive split anywhere.

#include <QByteArray>
#include <QString>

#include "mail/net/reply_queue.h"

#include <deque>
#include <optional>
#include <vector>

namespace corvane {

/// One value of a response: an atom (also numbers, flags, BODY[...] names), a string
/// (quoted or literal, as raw bytes), NIL, or a parenthesised list.
struct ImapValue {
    enum class Type { atom, string, nil, list };
    Type type = Type::atom;
    QByteArray bytes;             // atom or string
    std::vector<ImapValue> items; // list

    bool isAtom(const char* upperName) const;
    /// The atom as a number; none when it is not one.
    std::optional<quint32> number() const;
};

struct ImapResponse {
    enum class Kind { untagged, tagged, continuation };
    Kind kind = Kind::untagged;
    QByteArray tag;                // tagged responses
    /// OK, NO, BAD, BYE or PREAUTH (upper case) for status responses; empty for data.
    QByteArray status;
    /// Response code of a status response ("UIDVALIDITY", "COPYUID", ...) and its arguments
    /// as received ("3 12 40").
    QByteArray code;
    QByteArray codeArguments;
    /// Human-readable text of a status response or a continuation.
    QString text;
    /// Untagged data: the number before the name ("* 3 EXISTS"), the name in upper case
    /// ("EXISTS", "FETCH", "LIST", "SEARCH", "CAPABILITY", ...), and the values after it.
    std::optional<quint32> number;
    QByteArray name;
    std::vector<ImapValue> values;

    bool isStatus() const { return !status.isEmpty(); }
};

class ImapResponseParser {
public:
    static constexpr qsizetype kMaxLineLength = 16 * 1024 * 1024;  // text outside literals
    static constexpr qsizetype kMaxLiteral = 256 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;                            // nested lists

    /// Appends bytes and parses every response they complete. Throws MailProtocolError
    /// (imap) on a response it cannot read or one beyond the limits.
    void feed(QByteArrayView bytes);
    std::optional<ImapResponse> next();
    /// Forgets everything not yet handed out (before a TLS handshake).
    void clear();
    /// True while a literal is being received (a close now cuts a response short).
    bool inLiteral() const { return m_literalLeft > 0; }

private:
    void finishResponse();

    QByteArray m_buffer;       // received, not yet consumed
    QByteArray m_text;         // the response so far, outside literals
    std::vector<QByteArray> m_literals;
    qsizetype m_literalLeft = 0;
    ReplyQueue<ImapResponse> m_responses;
};

/// Parses one complete response (text with "{n}" markers where literals stood, and those
/// literals in order). Throws MailProtocolError (imap) when it is malformed.
ImapResponse parseImapResponse(const QByteArray& text, const std::vector<QByteArray>& literals);

} // namespace corvane
