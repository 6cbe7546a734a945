#include "mail/mime/part_content.h"

#include "mail/mime/byte_stream.h"
#include "mail/mime/gmime_support.h"
#include "mail/mime/lenient_base64.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvane::mime {
namespace {

constexpr qsizetype kChunkBytes = 64 * 1024;

// Undoes one transfer encoding piece by piece.
class TransferDecoder {
public:
    explicit TransferDecoder(GMimeContentEncoding encoding) : m_encoding(encoding)
    {
        // Quoted-printable and uuencode (whose "begin" line the filter finds) go through
        // GMime's filters, which are sound; base64 through our own decoder.
        if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE || encoding == GMIME_CONTENT_ENCODING_UUENCODE)
            m_filter.reset(g_mime_filter_basic_new(encoding, FALSE));
    }

    // `input` must be writable scratch: GMime's filter interface takes it as such.
    void feed(QByteArrayView input, QByteArray& output)
    {
        if (m_encoding == GMIME_CONTENT_ENCODING_BASE64) {
            m_base64.feed(input, output);
        } else if (m_filter) {
            char* out = nullptr;
            size_t outLength = 0;
            size_t outPrespace = 0;
            g_mime_filter_filter(m_filter.get(), const_cast<char*>(input.data()), size_t(input.size()), 0, &out,
                                 &outLength, &outPrespace);
            output.append(out, qsizetype(outLength));
        } else {
            output.append(input);
        }
    }

    void finish(QByteArray& output)
    {
        if (m_encoding == GMIME_CONTENT_ENCODING_BASE64) {
            m_base64.finish(output);
        } else if (m_filter) {
            char* out = nullptr;
            size_t outLength = 0;
            size_t outPrespace = 0;
            char nothing[1] = {0};
            g_mime_filter_complete(m_filter.get(), nothing, 0, 0, &out, &outLength, &outPrespace);
            output.append(out, qsizetype(outLength));
        }
    }

private:
    GMimeContentEncoding m_encoding;
    GObjectPtr<GMimeFilter> m_filter;
    LenientBase64Decoder m_base64;
};

PartContent capped(QByteArray bytes, qint64 limit)
{
    if (bytes.size() <= limit)
        return {std::move(bytes), false};
    bytes.truncate(qsizetype(limit));
    return {std::move(bytes), true};
}

PartContent embeddedMessageContent(GMimeMessagePart* part, qint64 limit)
{
    GMimeMessage* message = g_mime_message_part_get_message(part);
    if (!message)
        return {};
    // Measure first, so that a huge embedded message is never rendered in memory.
    GObjectPtr<GMimeStream> counter(g_mime_stream_null_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), crlfFormat(), counter.get());
    const auto size = qint64(GMIME_STREAM_NULL(counter.get())->written);
    if (size > limit)
        return {QByteArray(), true};
    return capped(renderObject(GMIME_OBJECT(message)), limit);
}

PartContent leafContent(GMimePart* part, qint64 limit)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!stream)
        return {};
    TransferDecoder decoder(g_mime_data_wrapper_get_encoding(wrapper));
    QByteArray decoded;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    g_mime_stream_reset(stream);
    for (;;) {
        const ssize_t count = g_mime_stream_read(stream, chunk.data(), size_t(chunk.size()));
        if (count <= 0)
            break;
        decoder.feed(QByteArrayView(chunk.constData(), qsizetype(count)), decoded);
        if (decoded.size() > limit)
            return capped(std::move(decoded), limit);
    }
    decoder.finish(decoded);
    return capped(std::move(decoded), limit);
}

bool isBase64Alphabet(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(byte - 'A') < 26 || static_cast<unsigned char>(byte - 'a') < 26
        || static_cast<unsigned char>(byte - '0') < 10 || byte == '+' || byte == '/';
}

// Whether every byte of `line` is in the base64 alphabet; written without early exit so
// that the compiler can vectorise it.
bool allBase64(std::string_view line)
{
    bool all = true;
    for (const char c : line)
        all &= isBase64Alphabet(c);
    return all;
}

// The encoded text of a parsed base64 part when it is canonical: lines of alphabet
// characters, padding only at the very end, unused bits zero. None otherwise (the
// lenient decoder then reads it).
std::optional<AttachmentContent> canonicalBase64(GMimePart* part, qint64 limit)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!stream || g_mime_data_wrapper_get_encoding(wrapper) != GMIME_CONTENT_ENCODING_BASE64)
        return std::nullopt;
    const std::optional<QByteArrayView> encoded = byteStreamContents(stream);
    if (!encoded)
        return std::nullopt;
    // More characters than this hold more than `limit` bytes.
    const qint64 maxCharacters = (limit / 3 + 1) * 4;
    // Written straight into the QString the Message keeps: one pass instead of a copy and
    // a conversion from Latin-1.
    QString text(std::min<qsizetype>(encoded->size(), qsizetype(maxCharacters) + 4), Qt::Uninitialized);
    auto* const outBegin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = outBegin;
    char16_t* const outEnd = outBegin + text.size();
    int padding = 0;

    const char* position = encoded->data();
    const char* const end = position + encoded->size();
    qsizetype lineBytes = 0;  // of the line before, its line end included
    while (position < end) {
        // Encoders write lines of one length: when the line ends where the one before did
        // and holds only alphabet characters (so no line feed), it is that line, read
        // without searching for its end.
        if (lineBytes > 1 && padding == 0 && end - position >= lineBytes && position[lineBytes - 1] == '\n') {
            std::string_view line(position, size_t(lineBytes - 1));
            if (line.back() == '\r')
                line.remove_suffix(1);
            if (!line.empty() && qint64(line.size()) <= outEnd - out && allBase64(line)) {
                for (const char c : line)
                    *out++ = char16_t(static_cast<unsigned char>(c));
                position += lineBytes;
                continue;
            }
        }
        const auto* newline = static_cast<const char*>(std::memchr(position, '\n', size_t(end - position)));
        const char* lineEnd = newline ? newline : end;
        const char* next = newline ? newline + 1 : end;
        if (lineEnd > position && lineEnd[-1] == '\r')
            --lineEnd;
        std::string_view line(position, size_t(lineEnd - position));
        lineBytes = next - position;
        position = next;

        while (!line.empty() && line.back() == '=' && padding < 3) {
            line.remove_suffix(1);
            ++padding;
        }
        if (line.empty())
            continue;
        if (padding > 0 || !allBase64(line))
            return std::nullopt;
        if (qint64(line.size()) > outEnd - out)
            return out - outBegin + qint64(line.size()) > maxCharacters ? std::optional(AttachmentContent{{}, 0, true})
                                                                         : std::nullopt;
        for (const char c : line)
            *out++ = char16_t(static_cast<unsigned char>(c));
    }

    const qsizetype characters = out - outBegin;
    if (padding > 2 || (characters + padding) % 4 != 0)
        return std::nullopt;
    const int lastValue = characters > 0 ? kBase64Values[out[-1]] : 0;
    if ((padding == 1 && (lastValue & 0x3) != 0) || (padding == 2 && (lastValue & 0xf) != 0))
        return std::nullopt;
    const qint64 size = qint64(characters + padding) / 4 * 3 - padding;
    if (size > limit)
        return AttachmentContent{{}, 0, true};
    text.truncate(characters);
    text.append(QString(padding, QLatin1Char('=')));
    return AttachmentContent{std::move(text), size, false};
}

} // namespace

AttachmentContent attachmentContent(GMimeObject* leaf, qint64 limit)
{
    limit = std::max<qint64>(limit, 0);
    if (GMIME_IS_PART(leaf)) {
        if (std::optional<AttachmentContent> canonical = canonicalBase64(GMIME_PART(leaf), limit))
            return *std::move(canonical);
    }
    PartContent content = decodePartContent(leaf, limit);
    if (content.overLimit)
        return {{}, 0, true};
    return {QString::fromLatin1(content.bytes.toBase64()), content.bytes.size(), false};
}

PartContent decodePartContent(GMimeObject* leaf, qint64 limit)
{
    limit = std::max<qint64>(limit, 0);
    if (GMIME_IS_MESSAGE_PART(leaf))
        return embeddedMessageContent(GMIME_MESSAGE_PART(leaf), limit);
    if (GMIME_IS_PART(leaf))
        return leafContent(GMIME_PART(leaf), limit);
    return {};
}

} // namespace corvane::mime
