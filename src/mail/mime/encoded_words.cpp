/*
 * Scans header text once from left to right for base64 encoded words and rebuilds it with Q
 * encoded words in their place. base64WordAt recognises a word, the lenient decoder turns its
 * payload into bytes and qEncode writes them out again, while the text between words is copied
 * unchanged. Anything that does not match fully stays as it was.
 */
#include "mail/mime/encoded_words.h"

#include "mail/mime/lenient_base64.h"

#include <string_view>

namespace corvane::mime {
namespace {

bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isBase64Byte(unsigned char c)
{
    return isAsciiAlphanumeric(c) || c == '+' || c == '/' || c == '=';
}

// Stops at spaces and control characters as well as at the question mark; base64WordAt then
// rejects the word unless the stop was a question mark.
bool endsCharset(unsigned char c)
{
    return c == '?' || c <= ' ' || c == 127;
}

struct EncodedWord {
    size_t end = 0;                // one past the closing "?="
    std::string_view charset;      // may carry an RFC 2231 language ("utf-8*en")
    std::string_view payload;
};

// A base64 encoded word starting at `start` (which holds "=?"), or none.
std::optional<EncodedWord> base64WordAt(std::string_view text, size_t start)
{
    size_t position = start + 2;
    while (position < text.size() && !endsCharset(static_cast<unsigned char>(text[position])))
        ++position;
    // Rejects an empty charset and makes sure that the two bytes after the question mark exist
    // before they are read.
    if (position == start + 2 || position + 2 >= text.size() || text[position] != '?')
        return std::nullopt;
    const std::string_view charset = text.substr(start + 2, position - start - 2);
    if ((text[position + 1] != 'B' && text[position + 1] != 'b') || text[position + 2] != '?')
        return std::nullopt;
    const size_t payloadStart = position + 3;
    position = payloadStart;
    // Padding characters are accepted anywhere in the payload, not just at its end; sorting that
    // out is left to the decoder. An empty payload also matches.
    while (position < text.size() && isBase64Byte(static_cast<unsigned char>(text[position])))
        ++position;
    if (position + 1 >= text.size() || text[position] != '?' || text[position + 1] != '=')
        return std::nullopt;
    return EncodedWord{position + 2, charset, text.substr(payloadStart, position - payloadStart)};
}

} // namespace

QByteArray qEncode(QByteArrayView bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded;
    // Three output bytes per input byte is the worst case, so the buffer need not grow. The UTF-8
    // bytes C3 A9 become "=C3=A9", and a space becomes "=20".
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlphanumeric(byte)) {
            encoded.append(c);
        } else {
            encoded.append('=');
            encoded.append(kHex[byte >> 4]);
            encoded.append(kHex[byte & 0xf]);
        }
    }
    return encoded;
}

std::optional<QByteArray> rewriteBase64Words(QByteArrayView raw)
{
    const std::string_view text(raw.data(), size_t(raw.size()));
    QByteArray rewritten;
    // End of the input already carried over to the output. For "Hi =?UTF-8?B?SGk=?=" the word
    // starts at 3, "Hi " is copied, "=?UTF-8?Q?Hi?=" is appended and this becomes 19.
    size_t copied = 0;
    size_t position = text.find("=?");
    while (position != std::string_view::npos) {
        const std::optional<EncodedWord> word = base64WordAt(text, position);
        if (!word) {
            // Resumes just behind the failed opening, so a real word after a stray one is still
            // found: in "=?x =?utf-8?B?SGk=?=" the first attempt fails at the space and the second
            // matches at 4.
            position = text.find("=?", position + 2);
            continue;
        }
        rewritten.append(text.data() + copied, qsizetype(position - copied));
        rewritten.append("=?");
        rewritten.append(word->charset.data(), qsizetype(word->charset.size()));
        rewritten.append("?Q?");
        const QByteArrayView payload(word->payload.data(), qsizetype(word->payload.size()));
        rewritten.append(qEncode(LenientBase64Decoder::decode(payload)));
        rewritten.append("?=");
        copied = word->end;
        position = text.find("=?", copied);
    }
    // A rewritten word ends beyond offset 0, so zero means that nothing matched and the caller can
    // go on using its own text.
    if (copied == 0)
        return std::nullopt;
    rewritten.append(text.data() + copied, qsizetype(text.size() - copied));
    return rewritten;
}

} // namespace corvane::mime
