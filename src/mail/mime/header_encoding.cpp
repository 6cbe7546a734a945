/*
 * Builds header values in layers: text is cleared of line breaks, written plain, quoted or as
 * Q-encoded words, and the finished value is folded. Folding comes last and breaks only at blanks,
 * so the earlier steps must keep unbroken runs short; that is why encoded words are separated by
 * blanks and long runs force encoding. Addresses take a stricter path: they are never encoded, but
 * checked against a narrow addr-spec grammar and quoted whole when they fail it.
 */
#include "mail/mime/header_encoding.h"

#include <QList>

#include <algorithm>

namespace corvane::mime {
namespace {

constexpr qsizetype kFoldWidth = 78;
// `sizeof` counts the closing NUL, hence each - 1 below: 10 characters of prefix and 2 of suffix
// leave 75 - 10 - 2 = 63 for the payload.
constexpr char kWordPrefix[] = "=?UTF-8?Q?";
constexpr char kWordSuffix[] = "?=";
// An encoded word may be 75 characters long (RFC 2047).
constexpr qsizetype kWordPayload = 75 - qsizetype(sizeof kWordPrefix - 1) - qsizetype(sizeof kWordSuffix - 1);

QString withoutLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool isPrintableAscii(QByteArrayView bytes)
{
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7f). Empty text passes.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Unlike strchr, never matches the NUL byte.
bool isOneOf(char c, std::string_view set)
{
    return set.find(c) != std::string_view::npos;
}

bool isAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext, with the UTF-8 bytes that RFC 6532 adds.
bool isAtext(unsigned char c)
{
    return isAlphanumeric(c) || isOneOf(char(c), "!#$%&'*+-/=?^_`{|}~") || c >= 0x80;
}

bool isDotAtom(QByteArrayView text)
{
    if (text.isEmpty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = 0;
    for (const char c : text) {
        // A dot fails only right after another dot, so "a.b" passes and "a..b" does not.
        if (c == '.' ? previous == '.' : !isAtext(static_cast<unsigned char>(c)))
            return false;
        previous = c;
    }
    return true;
}

bool isQuotedString(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == '"')
            return false;
        // A backslash consumes the next character, which must lie before the closing quote;
        // otherwise that quote would be escaped and the string left open.
        if (c == '\\' && ++i + 1 >= text.size())
            return false;
    }
    return true;
}

bool isDomainLiteral(QByteArrayView text)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    const QByteArrayView inside = text.sliced(1, text.size() - 2);
    return isPrintableAscii(inside) && std::none_of(inside.begin(), inside.end(), [](char c) {
        return c == '[' || c == ']' || c == '\\' || c == ' ';
    });
}

bool isAddrSpec(QByteArrayView address)
{
    // The last "@" separates the parts because a quoted local part may hold one itself. In a@b@c
    // the local part is a@b, which fails as a dot-atom.
    const qsizetype at = address.lastIndexOf('@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const QByteArrayView local = address.first(at);
    const QByteArrayView domain = address.sliced(at + 1);
    return (isDotAtom(local) || isQuotedString(local)) && (isDotAtom(domain) || isDomainLiteral(domain));
}

QByteArray quotedString(QByteArrayView text)
{
    QByteArray quoted("\"");
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted.append('\\');
        quoted.append(c);
    }
    quoted.append('"');
    return quoted;
}

// Stray continuation bytes and leads from 0xF8 up count as 1, so a caller stepping by this length
// always advances.
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Q encoding safe inside a phrase (the strictest place an encoded word may stand).
void appendQEncoded(QByteArrayView bytes, QByteArray& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // "_" is left out of the literal set because it stands for a blank here; a real underscore
        // becomes "=5F".
        if (isAlphanumeric(byte) || isOneOf(c, "!*+-/")) {
            out.append(c);
        } else if (c == ' ') {
            out.append('_');
        } else {
            out.append('=');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0xf]);
        }
    }
}

// `utf8` as Q-encoded words separated by blanks; a character is never split across words.
QByteArray encodedWords(QByteArrayView utf8)
{
    QByteArray words;
    QByteArray payload;
    // Readers drop the blank between adjacent encoded words, so it adds nothing to the text.
    // Blanks of the text itself travel inside the words as "_".
    auto flush = [&] {
        if (!words.isEmpty())
            words.append(' ');
        words.append(kWordPrefix).append(payload).append(kWordSuffix);
        payload.clear();
    };
    for (qsizetype i = 0; i < utf8.size();) {
        // Capped at the bytes left, so a sequence cut short at the end cannot slice past it.
        const qsizetype length
            = std::min<qsizetype>(utf8SequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        QByteArray piece;
        appendQEncoded(utf8.sliced(i, length), piece);
        // Seven three-byte characters at 9 each fill the 63 exactly; an eighth starts a new word.
        // One piece is at most 12 long, so it always fits an empty payload.
        if (!payload.isEmpty() && payload.size() + piece.size() > kWordPayload)
            flush();
        payload.append(piece);
        i += length;
    }
    if (!payload.isEmpty() || words.isEmpty())
        flush();
    return words;
}

bool hasLongWord(QByteArrayView text)
{
    qsizetype run = 0;
    for (const char c : text) {
        run = c == ' ' ? 0 : run + 1;
        // A run of 76 plus the blank that starts a continuation line still fits in 78; a run of 77
        // is sent to encoding.
        if (run > kFoldWidth - 2)
            return true;
    }
    return false;
}

// Text that a reader would misread or that cannot be folded is written as encoded words.
bool needsEncoding(QByteArrayView utf8)
{
    return !isPrintableAscii(utf8) || utf8.contains("=?") || hasLongWord(utf8);
}

QByteArray phrase(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // This must come before the atext test below, which accepts bytes from 0x80 up and would pass
    // a non-ASCII name as plain words.
    if (needsEncoding(utf8))
        return encodedWords(utf8);
    const bool plainWords = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return c == ' ' || isAtext(static_cast<unsigned char>(c));
    });
    return plainWords ? utf8 : quotedString(utf8);
}

// Folds `value` at blanks so that lines stay near 78 characters; a continuation line
// never holds blanks alone.
QByteArray folded(std::string_view fieldName, const QByteArray& value)
{
    QByteArray out;
    // The field name and its colon already occupy the first line: 8 characters for Subject,
    // leaving 70.
    qsizetype lineLength = qsizetype(fieldName.size()) + 1;
    const QList<QByteArray> tokens = value.split(' ');
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray& token = tokens[i];
        if (i > 0 && !token.isEmpty() && lineLength + 1 + token.size() > kFoldWidth) {
            out.append('\n');
            lineLength = 0;
        }
        // The blank removed by the split is written back after any line break, where it marks the
        // line as a continuation, so unfolding restores the text.
        out.append(' ').append(token);
        lineLength += 1 + token.size();
    }
    out.append('\n');
    return out;
}

} // namespace

QString withoutControlCharacters(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return text;
}

QByteArray mailboxText(const MailAddress& address)
{
    const QByteArray addr = withoutControlCharacters(address.address).trimmed().toUtf8();
    // Two addresses joined by a comma fail the check, since the first "@" lands in the local part,
    // and come out as one quoted string.
    const QByteArray addrText = isAddrSpec(addr) ? addr : quotedString(addr);
    // Other control characters may stay in the name: they make it unprintable, so phrase() encodes
    // them as "=XX".
    const QString name = withoutLineBreaks(address.name).trimmed();
    if (name.isEmpty())
        return addrText;
    return phrase(name) + " <" + addrText + '>';
}

QByteArray unstructuredFieldValue(std::string_view fieldName, const QString& text)
{
    const QByteArray utf8 = withoutLineBreaks(text).toUtf8();
    return folded(fieldName, needsEncoding(utf8) ? encodedWords(utf8) : utf8);
}

QByteArray addressFieldValue(std::string_view fieldName, const std::vector<MailAddress>& addresses)
{
    QByteArrayList mailboxes;
    for (const MailAddress& address : addresses)
        mailboxes << mailboxText(address);
    // The blank after each comma gives folded() a place to break between mailboxes.
    return folded(fieldName, mailboxes.join(", "));
}

} // namespace corvane::mime
