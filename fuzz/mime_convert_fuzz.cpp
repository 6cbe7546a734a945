// Fuzzes the conversion of received mail: any bytes must give a Message, never a crash,
// a hang or unbounded memory, and the Message must hold together: a valid content type,
// attachments whose sizes match their content and fit the size limit, and a stored form
// that reads back as the same record. And no content is lost: every leaf of the parsed tree
// that is not text to show, and carries content or a file name, is an attachment of its
// size; text with content gives a body; the unread rest of a message past a structure
// limit is an attachment; a message that is not parsed shows its raw text.

#include "mail/mime/header_decoding.h"
#include "mail/mime/mime_convert.h"
#include "mail/mime/mime_message_data.h"
#include "mail/mime/mime_walk.h"
#include "mail/mime/part_content.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "mime_convert invariant broken: %s\n", what);
        std::abort();
    }
}

void checkMessage(const corvane::Message& message, const corvane::MimeLimits& limits)
{
    check(message.contentType == QStringLiteral("text/plain") || message.contentType == QStringLiteral("text/html"),
          "content type");
    qint64 total = 0;
    for (const corvane::Attachment& attachment : message.attachments) {
        const auto decoded = QByteArray::fromBase64Encoding(attachment.content.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        check(bool(decoded), "attachment content is standard base64");
        check(decoded.decoded.size() == attachment.size, "attachment size matches its content");
        check(!attachment.filename.isEmpty(), "attachment has a file name");
        total += attachment.size;
    }
    check(total <= corvane::kMessageSizeLimit, "attachments fit the size limit");
    // The body may exceed its limit only by the notices appended to it; the attachment
    // notice names each file (HTML-escaped, decoded from another charset), and file names
    // come from headers of bounded size.
    check(message.body.toUtf8().size() <= limits.maxBodyBytes + 300 + 18 * limits.maxHeaderBytes, "body is bounded");
    check(corvane::Message::fromJsonText(message.toJsonText()) == message, "stored form reads back");
}

bool isShowableText(GMimeObject* leaf)
{
    if (!GMIME_IS_PART(leaf))
        return false;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(leaf);
    if (disposition && g_mime_content_disposition_is_attachment(disposition))
        return false;
    const QString type = corvane::mime::mediaTypeOf(leaf);
    return type == QStringLiteral("text/plain") || type == QStringLiteral("text/html");
}

void checkContentKept(const QByteArray& raw, const corvane::Message& message, const corvane::MimeLimits& limits)
{
    using corvane::MimeMessageData;
    const corvane::MimeMessage mime = corvane::MimeMessage::parse(raw, limits);
    const MimeMessageData& data = mime.data();
    if (data.state != MimeMessageData::State::Parsed) {
        check(raw.isEmpty() || !message.body.isEmpty(), "raw text of a message that is not parsed is shown");
        return;
    }
    if (message.body.contains(QStringLiteral("were removed because this message exceeded the size limit.]")))
        return;
    std::multiset<qint64> sizes;
    for (const corvane::Attachment& attachment : message.attachments)
        sizes.insert(attachment.size);
    const auto takeAttachment = [&](qint64 size, const char* what) {
        const auto found = sizes.find(size);
        check(found != sizes.end(), what);
        sizes.erase(found);
    };
    bool text = false;
    std::vector<GMimeObject*> pending{g_mime_message_get_mime_part(data.message.get())};
    while (!pending.empty()) {
        GMimeObject* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (GMIME_IS_MULTIPART(node)) {
            for (int i = g_mime_multipart_get_count(GMIME_MULTIPART(node)) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(node), i));
            continue;
        }
        const corvane::mime::PartContent content = corvane::mime::decodePartContent(node, corvane::kMessageSizeLimit);
        if (isShowableText(node)) {
            text = text || !content.bytes.isEmpty();
            continue;
        }
        if (!content.bytes.isEmpty() || !corvane::mime::decodedFileName(node).isEmpty())
            takeAttachment(content.bytes.size(), "a part with content or a file name is an attachment of its size");
    }
    if (!data.rest.isEmpty())
        takeAttachment(data.rest.size(), "the unread rest is an attachment");
    check(!text || !message.body.isEmpty(), "text with content gives a body");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    corvane::MimeLimits limits;
    // Odd-sized inputs run with tiny limits, so that every limit is reached by small inputs.
    if (size % 2 == 1) {
        limits.maxBoundaryLines = 12;
        limits.maxMultipartFields = 4;
        limits.maxBoundaryWork = 30;
        limits.maxHeaderFieldBytes = 200;
        limits.maxAddressFieldColons = 6;
        limits.maxHeaderFields = 24;
        limits.maxHeaderBytes = 600;
        limits.maxBodyBytes = 64;
    }
    const corvane::Message message = corvane::convertRawMessage(raw, QStringLiteral("fuzz"), std::nullopt, limits);
    checkMessage(message, limits);
    checkContentKept(raw, message, limits);
    return 0;
}
