/*
 * Reads a message straight from its JSON text in one pass, without building a JSON tree, and gives
 * up on less common forms. readCommonForm runs a Scanner over the bytes; readObject walks an
 * object and hands each key to a callback, which picks the Scanner method for the value. A failed
 * value or key makes its callers return false in turn until readCommonForm drops the half-filled
 * message. The scanner does not go back after such a failure, so no other reading may be tried
 * from there. Masks of seen bits catch repeated and missing keys.
 */
#include "model/message_text_reader.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane::message_text {
namespace {

// Multiplying a byte value by kOnes repeats it in all eight positions: 0x20 * kOnes is
// 0x2020202020202020. kHighBits picks the top bit of each byte, where the tests below leave their
// answer.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of the 8 bytes of `word` is below 0x20, is '"' or '\\', or is not ASCII.
bool needsAttention(std::uint64_t word)
{
    // Subtracting 1 makes a zero byte borrow and gain its top bit, while ~w drops bytes that had
    // that bit before. The borrow can also mark a byte above a true hit, which does no harm
    // because the word is judged as a whole.
    const auto zeroByte = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighBits; };
    // The same trick with 0x20: a byte 0x1F becomes 0xFF and is marked, 0x20 becomes 0x00 and is
    // not.
    const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighBits;
    // XOR turns the byte looked for into zero, so zeroByte finds quotes (0x22) and backslashes
    // (0x5C).
    return ((word & kHighBits) | control | zeroByte(word ^ (0x22 * kOnes)) | zeroByte(word ^ (0x5C * kOnes))) != 0;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Moves m_p through bytes that belong to the caller, who must keep them alive while the scanner
// and the keys it returned are in use. Each step checks the remaining length first, so m_p does
// not pass m_end.
class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data())), m_end(m_p + text.size())
    {
    }

    // White space is skipped even when the character does not match. A failed take thus leaves m_p
    // at the next token, and the caller can test for a different character.
    bool take(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != static_cast<unsigned char>(c))
            return false;
        ++m_p;
        return true;
    }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    /// A key made of ASCII letters only (every key we read is one).
    bool key(std::string_view& out)
    {
        if (!take('"'))
            return false;
        const unsigned char* start = m_p;
        // Setting bit 0x20 folds upper case onto lower case: 'D', 0x44, becomes 0x64, 'd'. A
        // backslash ends the loop, so a key written with escapes is refused.
        while (m_p != m_end && ((*m_p | 0x20) >= 'a' && (*m_p | 0x20) <= 'z'))
            ++m_p;
        if (m_p == m_end || *m_p != '"')
            return false;
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
        ++m_p;
        return take(':');
    }

    // A text without escapes is converted directly from the input; m_unescaped comes into use at
    // the first backslash. For a\nb the run "a" is appended, escape adds the line feed, and the
    // run "b" is appended at the closing quote.
    bool text(QString& out)
    {
        if (!take('"'))
            return false;
        const unsigned char* start = m_p;
        const unsigned char* run = m_p;  // start of the bytes not yet copied to m_unescaped
        bool escaped = false;
        for (;;) {
            // Skips plain ASCII eight bytes at a time. When a word holds something special, the
            // code below handles one character or escape and the loop tries again. The length test
            // keeps the load inside the input.
            while (m_end - m_p >= 8) {
                std::uint64_t word;
                // m_p may not be aligned for a 64-bit read, hence memcpy. Byte order does not
                // matter, since needsAttention treats all positions alike.
                std::memcpy(&word, m_p, sizeof word);
                if (needsAttention(word))
                    break;
                m_p += 8;
            }
            // The input ended before the closing quote.
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"')
                break;
            // JSON permits control characters inside a text only in escaped form.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escaped) {
                    m_unescaped.clear();
                    escaped = true;
                }
                m_unescaped.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(m_p - run));
                if (!escape())
                    return false;
                // The bytes of the escape itself must not be copied, so the next run starts after
                // them.
                run = m_p;
            } else if (c < 0x80) {
                ++m_p;
            } else if (!utf8Sequence()) {
                return false;
            }
        }
        // The bytes have been checked by now. fromUtf8 would not report malformed ones but put
        // replacement characters in their place.
        if (escaped) {
            m_unescaped.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(m_p - run));
            out = QString::fromUtf8(m_unescaped.data(), static_cast<qsizetype>(m_unescaped.size()));
        } else {
            out = QString::fromUtf8(reinterpret_cast<const char*>(start), static_cast<qsizetype>(m_p - start));
        }
        ++m_p;
        return true;
    }

    /// An integer of at most 18 digits, so it never overflows: longer ones, fractions and
    /// exponents are left to the general reader.
    bool integer(qint64& out)
    {
        skipSpace();
        const bool negative = m_p != m_end && *m_p == '-';
        if (negative)
            ++m_p;
        const unsigned char* start = m_p;
        qint64 value = 0;
        // The largest value this loop can build, 999999999999999999, fits in a qint64. A 19th
        // digit stays unread and is refused below.
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9' && m_p - start < 18)
            value = value * 10 + (*m_p++ - '0');
        const auto digits = m_p - start;
        // Refuses a minus sign without digits, and leading zeros as in 007, which JSON forbids; a
        // single 0 passes.
        if (digits == 0 || (digits > 1 && *start == '0'))
            return false;
        if (m_p != m_end && ((*m_p >= '0' && *m_p <= '9') || *m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        out = negative ? -value : value;
        return true;
    }

    bool date(DateTime& out)
    {
        QString value;
        if (!text(value))
            return false;
        auto parsed = DateTime::parseIso8601(value);
        if (!parsed)
            return false;
        out = *parsed;
        return true;
    }

    /// A list of texts or a single text.
    bool textList(QStringList& out)
    {
        skipSpace();
        QString value;
        if (m_p != m_end && *m_p == '"') {
            if (!text(value))
                return false;
            out = QStringList{value};
            return true;
        }
        if (!take('['))
            return false;
        out.clear();
        // The empty list needs its own test because the loop expects a text first. For the same
        // reason a comma before the closing bracket is refused.
        if (take(']'))
            return true;
        do {
            if (!text(value))
                return false;
            out.append(value);
        } while (take(','));
        return take(']');
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // At a backslash: appends what the escape stands for. Escaped surrogates are left to
    // the general reader.
    bool escape()
    {
        if (m_end - m_p < 2)
            return false;
        const unsigned char c = m_p[1];
        m_p += 2;
        switch (c) {
        case '"': case '\\': case '/': m_unescaped.push_back(static_cast<char>(c)); return true;
        case 'b': m_unescaped.push_back('\b'); return true;
        case 'f': m_unescaped.push_back('\f'); return true;
        case 'n': m_unescaped.push_back('\n'); return true;
        case 'r': m_unescaped.push_back('\r'); return true;
        case 't': m_unescaped.push_back('\t'); return true;
        case 'u': break;
        default: return false;
        }
        if (m_end - m_p < 4)
            return false;
        unsigned int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                return false;
            code = code << 4 | static_cast<unsigned int>(digit);
        }
        m_p += 4;
        // A surrogate is half of a pair and has no UTF-8 form of its own.
        if (code >= 0xD800 && code <= 0xDFFF)
            return false;
        // Four hex digits need at most three bytes of UTF-8: 00e9 becomes C3 A9, and 20ac becomes
        // E2 82 AC.
        if (code < 0x80) {
            m_unescaped.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            m_unescaped.push_back(static_cast<char>(0xC0 | code >> 6));
            m_unescaped.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            m_unescaped.push_back(static_cast<char>(0xE0 | code >> 12));
            m_unescaped.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            m_unescaped.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        return true;
    }

    // At a byte of 0x80 or more: steps over one well-formed UTF-8 sequence (the ranges of
    // the Unicode standard: no overlong forms, no surrogates, nothing above U+10FFFF).
    bool utf8Sequence()
    {
        const unsigned char lead = *m_p;
        int trailing = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            // After these lead bytes the second byte has a narrower range: E0 80 80 is refused
            // because low is now A0, and ED A0 80 because high is now 9F.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The sequence takes trailing + 1 bytes, so having just trailing bytes left is one too
        // few.
        if (m_end - m_p <= trailing)
            return false;
        if (m_p[1] < low || m_p[1] > high)
            return false;
        for (int i = 2; i <= trailing; ++i) {
            if (m_p[i] < 0x80 || m_p[i] > 0xBF)
                return false;
        }
        m_p += trailing + 1;
        return true;
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    // Holds the UTF-8 of the text being read once it has an escape. As a member its storage can
    // serve later texts; its content matters only within one call of text.
    std::string m_unescaped;
};

// Marks `bit` as seen; false when it was seen before (a repeated key).
bool firstTime(unsigned& seen, unsigned bit)
{
    if (seen & bit)
        return false;
    seen |= bit;
    return true;
}

// An object whose every key `field` reads (it returns false for a key it does not know).
template <class ReadField>
bool readObject(Scanner& in, ReadField&& field)
{
    if (!in.take('{'))
        return false;
    // A key is read before '}' is looked for, so an empty object is refused, as is a comma before
    // the closing brace.
    do {
        std::string_view key;
        if (!in.key(key) || !field(key))
            return false;
    } while (in.take(','));
    return in.take('}');
}

bool readAttachment(Scanner& in, Attachment& out)
{
    unsigned seen = 0;
    const bool ok = readObject(in, [&](std::string_view key) {
        // firstTime stands left of &&, so a repeated key fails before its value is read.
        if (key == "filename")
            return firstTime(seen, 1) && in.text(out.filename);
        if (key == "mimeType")
            return firstTime(seen, 2) && in.text(out.mimeType);
        if (key == "size")
            return firstTime(seen, 4) && in.integer(out.size);
        if (key == "content")
            return firstTime(seen, 8) && in.text(out.content);
        return false;
    });
    // All four keys must have been seen, in whatever order: 1 + 2 + 4 + 8 = 15.
    return ok && seen == 15;
}

bool readLocation(Scanner& in, ExternalMessageLocation& out)
{
    unsigned seen = 0;
    const bool ok = readObject(in, [&](std::string_view key) {
        qint64 number = 0;
        if (key == "mailbox")
            return firstTime(seen, 1) && in.text(out.mailbox);
        if (key == "uidValidity") {
            const bool read = firstTime(seen, 2) && in.integer(number);
            // Set even when the reading failed, which does no harm: the false returned next makes
            // readCommonForm discard the message.
            out.uidValidity = number;
            return read;
        }
        if (key == "uid") {
            const bool read = firstTime(seen, 4) && in.integer(number);
            out.uid = number;
            return read;
        }
        if (key == "messageIdHeader") {
            QString text;
            const bool read = firstTime(seen, 8) && in.text(text);
            out.messageIdHeader = std::move(text);
            return read;
        }
        return false;
    });
    // Bit 1 is mailbox, the one key that must be present; the others stay unset when absent.
    return ok && (seen & 1);
}

bool readAttachments(Scanner& in, std::vector<Attachment>& out)
{
    if (!in.take('['))
        return false;
    if (in.take(']'))
        return true;
    do {
        Attachment attachment;
        if (!readAttachment(in, attachment))
            return false;
        out.push_back(std::move(attachment));
    } while (in.take(','));
    return in.take(']');
}

// Each key has a bit in the mask of keys seen: the text keys 0-4 in this order, the lists 5-6,
// then the rest.
struct TextKey {
    std::string_view name;
    QString Message::*member;
};
// The position in the table gives the bit, 1 << i, so the first four entries must keep the order
// of kId, kFrom, kSubject and kBody. contentType takes bit 4, which needs no name because it is
// not required.
constexpr TextKey kTextKeys[] = {{"id", &Message::id}, {"from", &Message::from}, {"subject", &Message::subject},
                                 {"body", &Message::body}, {"contentType", &Message::contentType}};
struct ListKey {
    std::string_view name;
    QStringList Message::*member;
};
// Counting from kFirstListBit, to has bit 5 and cc bit 6. A third list would collide with kDate at
// bit 7.
constexpr ListKey kListKeys[] = {{"to", &Message::to}, {"cc", &Message::cc}};
enum Key : unsigned {
    kId = 1 << 0, kFrom = 1 << 1, kSubject = 1 << 2, kBody = 1 << 3, kDate = 1 << 7, kAttachments = 1 << 8,
    kDeletedAt = 1 << 9, kTrashedFrom = 1 << 10, kExternalLocation = 1 << 11,
};
constexpr unsigned kFirstListBit = 1 << 5;
// Keys outside this mask may be absent, and their members then keep the initial values from
// Message.
constexpr unsigned kRequired = kId | kFrom | kSubject | kBody | kDate;

// An unknown key returns false and so sends the whole text to the general reader. A new stored key
// therefore needs a branch and a free bit here if messages that carry it are to be read this way.
bool readField(Scanner& in, std::string_view key, unsigned& seen, Message& message)
{
    for (unsigned i = 0; i < std::size(kTextKeys); ++i) {
        if (key == kTextKeys[i].name)
            return firstTime(seen, 1u << i) && in.text(message.*kTextKeys[i].member);
    }
    for (unsigned i = 0; i < std::size(kListKeys); ++i) {
        if (key == kListKeys[i].name)
            return firstTime(seen, kFirstListBit << i) && in.textList(message.*kListKeys[i].member);
    }
    if (key == "date")
        return firstTime(seen, kDate) && in.date(message.date);
    if (key == "attachments")
        return firstTime(seen, kAttachments) && readAttachments(in, message.attachments);
    if (key == "deletedAt") {
        DateTime date;
        const bool ok = firstTime(seen, kDeletedAt) && in.date(date);
        message.deletedAt = date;
        return ok;
    }
    if (key == "trashedFrom") {
        QString text;
        const bool ok = firstTime(seen, kTrashedFrom) && in.text(text);
        message.trashedFrom = std::move(text);
        return ok;
    }
    if (key == "externalLocation") {
        ExternalMessageLocation location;
        const bool ok = firstTime(seen, kExternalLocation) && readLocation(in, location);
        message.externalLocation = std::move(location);
        return ok;
    }
    return false;
}

} // namespace

std::optional<Message> readCommonForm(QByteArrayView text)
{
    Scanner in(text);
    Message message;
    unsigned seen = 0;
    // atEnd refuses anything but white space after the closing brace. The masked bits are compared
    // with kRequired, not merely tested for non-zero, because one missing key is enough to
    // decline.
    if (!readObject(in, [&](std::string_view key) { return readField(in, key, seen, message); }) || !in.atEnd()
        || (seen & kRequired) != kRequired)
        return std::nullopt;
    return message;
}

} // namespace corvane::message_text
