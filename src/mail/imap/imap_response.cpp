/*
 * Turns the raw bytes of an IMAP connection into ImapResponse values. feed() cuts the input into
 * lines and counted literals, gathering one response in m_text and m_literals until a line ends
 * without a literal marker. finishResponse() then passes both to parseImapResponse(), whose
 * Tokenizer walks the text once from left to right and takes the next stored literal at each
 * marker. Finished responses wait in m_responses until next() hands them out. Unreadable or
 * oversized input is reported as a MailProtocolError.
 */
#include "mail/imap/imap_response.h"

#include "mail/net/line_splitter.h"
#include "mail/net/mail_protocol_error.h"

#include <QList>

#include <utility>

namespace corvane {

namespace {

[[noreturn]] void malformed(const char* what)
{
    throw MailProtocolError(MailErrorKind::imap, QStringLiteral("The IMAP server sent a response we can't read (%1)").arg(QString::fromLatin1(what)));
}

// "{123}" or "{123+}" at the very end of `line`: the literal's size, else none.
std::optional<qsizetype> trailingLiteral(QByteArrayView line)
{
    if (line.isEmpty() || line.back() != '}')
        return std::nullopt;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return std::nullopt;
    // For "a {12+}" the brace is at 2 and the line has 7 characters, so three are sliced out,
    // "12+", and dropping the sign leaves 12.
    QByteArrayView digits = line.sliced(open + 1, line.size() - open - 2);
    if (digits.endsWith('+') || digits.endsWith('-'))
        digits.chop(1);
    // Ten digits at most keep the sum well inside 64 bits; feed() applies the real size limit
    // afterwards.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    qint64 size = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        size = size * 10 + (c - '0');
    }
    return size;
}

// Bytes from 0x80 up count as atom characters, and so does the backslash, so a flag such as \Seen
// is one atom. The cast matters because a plain char may be signed, and those high bytes would
// then compare as negative.
bool isAtomChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f && c != '(' && c != ')' && c != '{' && c != '"';
}

// Makes a single forward pass over one response. It holds references only, so the text and the
// literals must outlive it. m_pos and m_nextLiteral only move forward, which pairs each marker
// with its own bytes.
class Tokenizer {
public:
    Tokenizer(const QByteArray& text, const std::vector<QByteArray>& literals) : m_text(text), m_literals(literals) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The '\0' at the end looks the same as a NUL byte in the text, so loops that must tell the
    // two apart ask atEnd().
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void skipSpaces()
    {
        while (!atEnd() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    QByteArray rest()
    {
        QByteArray out = m_text.mid(m_pos);
        m_pos = m_text.size();
        return out;
    }
    // A word up to the next blank (tags, status names).
    QByteArray word()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && m_text[m_pos] != ' ')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    // "[CODE args]" when present.
    bool responseCode(QByteArray& code, QByteArray& arguments)
    {
        if (peek() != '[')
            return false;
        // The first ']' closes the code: "[COPYUID 3 12 40] Done" gives COPYUID with the arguments
        // "3 12 40" and leaves the position on the blank before "Done".
        const qsizetype close = m_text.indexOf(']', m_pos);
        if (close < 0)
            malformed("unterminated response code");
        const QByteArray inside = m_text.mid(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        const qsizetype space = inside.indexOf(' ');
        code = (space < 0 ? inside : inside.left(space)).toUpper();
        arguments = space < 0 ? QByteArray() : inside.mid(space + 1);
        return true;
    }

    ImapValue value(int depth)
    {
        // Each nested list recurses once, so this limit bounds the stack one response can use.
        // Top-level values have depth 0; depth 64 is still read, 65 throws.
        if (depth > ImapResponseParser::kMaxDepth)
            malformed("lists nested too deeply");
        const char c = peek();
        if (c == '(') {
            ++m_pos;
            ImapValue list;
            list.type = ImapValue::Type::list;
            while (true) {
                skipSpaces();
                if (atEnd())
                    malformed("unterminated list");
                if (peek() == ')') {
                    ++m_pos;
                    return list;
                }
                list.items.push_back(value(depth + 1));
            }
        }
        if (c == '"')
            return quoted();
        if (c == '{')
            return literal();
        return atom();
    }

    std::vector<ImapValue> values()
    {
        std::vector<ImapValue> out;
        while (true) {
            skipSpaces();
            if (atEnd())
                return out;
            if (peek() == ')')
                malformed("unbalanced parenthesis");
            out.push_back(value(0));
        }
    }

private:
    ImapValue quoted()
    {
        ++m_pos;
        ImapValue v;
        v.type = ImapValue::Type::string;
        while (true) {
            if (atEnd())
                malformed("unterminated quoted string");
            const char c = m_text[m_pos++];
            if (c == '"')
                return v;
            // A backslash makes the next character plain data, so an escaped quote does not end
            // the string.
            if (c == '\\') {
                if (atEnd())
                    malformed("unterminated quoted string");
                v.bytes.append(m_text[m_pos++]);
            } else {
                v.bytes.append(c);
            }
        }
    }

    ImapValue literal()
    {
        const qsizetype close = m_text.indexOf('}', m_pos);
        if (close < 0)
            malformed("literal marker");
        m_pos = close + 1;
        // The number in the marker is not used here, because feed() has already cut the literal to
        // that size; only the order counts. A marker in the middle of a line, which no bytes
        // followed, can run out of literals here.
        if (m_nextLiteral >= m_literals.size())
            malformed("literal missing");
        ImapValue v;
        v.type = ImapValue::Type::string;
        v.bytes = m_literals[m_nextLiteral++];
        return v;
    }

    ImapValue atom()
    {
        ImapValue v;
        const qsizetype start = m_pos;
        int brackets = 0;
        // Inside square brackets blanks and parentheses belong to the atom too, so
        // BODY[HEADER.FIELDS (FROM TO)] stays one value. A ']' with no open bracket is an ordinary
        // atom character.
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c == '[')
                ++brackets;
            else if (c == ']' && brackets > 0)
                --brackets;
            else if (brackets == 0 && !isAtomChar(c))
                break;
            ++m_pos;
        }
        // Without this throw a character that starts no value would never be consumed, and the
        // loops in value() and values() would not end.
        if (m_pos == start)
            malformed("unexpected character");
        v.bytes = m_text.mid(start, m_pos - start);
        // Only a bare NIL becomes nil; a quoted "NIL" goes through quoted() and stays a string.
        if (v.bytes.compare("NIL", Qt::CaseInsensitive) == 0)
            v.type = ImapValue::Type::nil;
        return v;
    }

    const QByteArray& m_text;
    const std::vector<QByteArray>& m_literals;
    qsizetype m_pos = 0;
    std::size_t m_nextLiteral = 0;
};

bool isStatusWord(const QByteArray& upper)
{
    return upper == "OK" || upper == "NO" || upper == "BAD" || upper == "BYE" || upper == "PREAUTH";
}

void readStatusTail(Tokenizer& t, ImapResponse& response)
{
    t.skipSpaces();
    if (t.responseCode(response.code, response.codeArguments))
        t.skipSpaces();
    response.text = QString::fromUtf8(t.rest());
}

} // namespace

bool ImapValue::isAtom(const char* upperName) const
{
    return type == Type::atom && bytes.compare(QByteArrayView(upperName), Qt::CaseInsensitive) == 0;
}

std::optional<quint32> ImapValue::number() const
{
    if (type != Type::atom || bytes.isEmpty() || bytes.size() > 10)
        return std::nullopt;
    quint64 n = 0;
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<quint64>(c - '0');
    }
    // Ten digits can reach 9999999999, so the sum is kept in 64 bits and checked here: 4294967295
    // passes, 4294967296 gives none.
    if (n > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(n);
}

ImapResponse parseImapResponse(const QByteArray& text, const std::vector<QByteArray>& literals)
{
    Tokenizer t(text, literals);
    ImapResponse response;
    const QByteArray first = t.word();
    if (first == "+") {
        response.kind = ImapResponse::Kind::continuation;
        t.skipSpaces();
        response.text = QString::fromUtf8(t.rest());
        return response;
    }
    if (first.isEmpty())
        malformed("empty response");
    t.skipSpaces();
    if (first == "*") {
        response.kind = ImapResponse::Kind::untagged;
        QByteArray word = t.word();
        // The probe is an atom by default, so number() can tell "* 3 EXISTS" from "* OK ...".
        // After a number, the name is the word that follows it.
        ImapValue probe;
        probe.bytes = word;
        if (auto n = probe.number()) {
            response.number = n;
            t.skipSpaces();
            word = t.word();
        }
        const QByteArray upper = word.toUpper();
        if (upper.isEmpty())
            malformed("untagged response without a name");
        if (!response.number && isStatusWord(upper)) {
            response.status = upper;
            readStatusTail(t, response);
            return response;
        }
        response.name = upper;
        if (upper == "CAPABILITY" || upper == "SEARCH" || upper == "ENABLED") {
            // Plain words; CAPABILITY may carry atoms with '[' that are no brackets.
            const QList<QByteArray> words = t.rest().split(' ');
            for (const QByteArray& w : words) {
                // The rest still starts with the blank after the name, so " 2 5" splits into an
                // empty part, "2" and "5".
                if (w.isEmpty())
                    continue;
                ImapValue v;
                v.bytes = w;
                response.values.push_back(std::move(v));
            }
            return response;
        }
        response.values = t.values();
        return response;
    }
    response.kind = ImapResponse::Kind::tagged;
    response.tag = first;
    const QByteArray status = t.word().toUpper();
    // BYE and PREAUTH are accepted in untagged responses only.
    if (status != "OK" && status != "NO" && status != "BAD")
        malformed("tagged response without OK, NO or BAD");
    response.status = status;
    readStatusTail(t, response);
    return response;
}

void ImapResponseParser::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    qsizetype pos = 0;
    while (pos < m_buffer.size()) {
        // Literal bytes are taken by count before any line is looked for, so line breaks inside
        // them mean nothing. The count is above zero only once m_literals has an entry, which
        // keeps back() valid.
        if (m_literalLeft > 0) {
            const qsizetype take = std::min<qsizetype>(m_literalLeft, m_buffer.size() - pos);
            m_literals.back().append(QByteArrayView(m_buffer).sliced(pos, take));
            m_literalLeft -= take;
            pos += take;
            continue;
        }
        const std::optional<QByteArrayView> next = nextLine(m_buffer, pos);
        if (!next)
            break;
        const QByteArrayView line = *next;
        // The limit covers all lines of one response together, since text after a literal joins
        // the same m_text: "(BODY[] {5}" and then ")" become "(BODY[] {5})".
        if (m_text.size() + line.size() > kMaxLineLength)
            throw MailProtocolError(MailErrorKind::imap, QStringLiteral("The IMAP server sent a response that is too long"));
        m_text.append(line);
        if (const auto size = trailingLiteral(line)) {
            if (*size > kMaxLiteral)
                throw MailProtocolError(MailErrorKind::imap, QStringLiteral("The IMAP server sent a literal that is too large"));
            m_literals.emplace_back();
            // The announced size is only a promise, so at most 16 MiB is set aside up front; a
            // larger literal grows as its bytes arrive.
            m_literals.back().reserve(std::min<qsizetype>(*size, 16 * 1024 * 1024));
            // For {0} this stays 0: the empty literal is already complete and the next turn reads
            // a line.
            m_literalLeft = *size;
            continue;
        }
        finishResponse();
    }
    // Consumed bytes are dropped in one step after the loop, so pos and the slices of m_buffer
    // stay valid during it.
    m_buffer.remove(0, pos);
    // The loop measures finished lines only; this check stops a line that never ends from growing
    // the buffer without bound.
    if (m_literalLeft == 0 && m_text.size() + m_buffer.size() > kMaxLineLength)
        throw MailProtocolError(MailErrorKind::imap, QStringLiteral("The IMAP server sent a response that is too long"));
}

void ImapResponseParser::finishResponse()
{
    // Taking both members out leaves them empty for the next response, also on the early return
    // below.
    QByteArray text = std::exchange(m_text, {});
    std::vector<QByteArray> literals = std::exchange(m_literals, {});
    if (text.isEmpty() && literals.empty())
        return;  // a stray empty line
    m_responses.push(parseImapResponse(text, literals));
}

std::optional<ImapResponse> ImapResponseParser::next()
{
    return m_responses.take();
}

void ImapResponseParser::clear()
{
    m_buffer.clear();
    m_text.clear();
    m_literals.clear();
    // Has to be reset together with m_literals: a leftover count would make feed() append to
    // back() of an empty list.
    m_literalLeft = 0;
    m_responses.clear();
}

} // namespace corvane
