#include "mail/mime/part_content.h"

#include "mail/mime/gmime_support.h"
#include "mail/mime/lenient_base64.h"

#include <algorithm>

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

} // namespace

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
