// Fuzzes the conversion of received mail: any bytes must give a Message, never a crash,
// a hang or unbounded memory, and the Message must hold together: a valid content type,
// attachments whose sizes match their content and fit the size limit, and a stored form
// that reads back as the same record.

#include "mail/mime/mime_convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    checkMessage(corvane::convertRawMessage(raw, QStringLiteral("fuzz"), std::nullopt, limits), limits);
    return 0;
}
