#include "mail/mime/mime_message.h"

#include "mail/mime/byte_stream.h"
#include "mail/mime/mime_message_data.h"
#include "mail/mime/structure_scan.h"

#include <cstring>

namespace corvane {
namespace {

// Counts header fields as the parser reads them and stops the parse once there are too
// many: GMime keeps about 500 bytes per field however small the field is.
struct HeaderBudget {
    const MimeLimits& limits;
    mime::ByteStreamSource& source;
    qint64 fields = 0;
    qint64 bytes = 0;
};

void countHeader(GMimeParser*, const char* name, const char* value, gint64, gpointer budgetPointer)
{
    auto& budget = *static_cast<HeaderBudget*>(budgetPointer);
    ++budget.fields;
    budget.bytes += qint64(std::strlen(name)) + (value ? qint64(std::strlen(value)) : 0);
    if (budget.fields > budget.limits.maxHeaderFields || budget.bytes > budget.limits.maxHeaderBytes)
        budget.source.stopped = true;
}

bool hasHeaderLines(GMimeMessage* message)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    return headers && g_mime_header_list_get_count(headers) > 0;
}

// A first line with a colon that GMime did not take as a header field: the text meant to
// have headers but they are broken, which is not the same as text without any.
bool startsWithBrokenField(const QByteArray& raw)
{
    const qsizetype newline = raw.indexOf('\n');
    return QByteArrayView(raw).first(newline < 0 ? raw.size() : newline).contains(':');
}

} // namespace

MimeMessage::MimeMessage(std::shared_ptr<const MimeMessageData> data) : m_data(std::move(data)) {}

MimeMessage MimeMessage::parse(QByteArray raw, const MimeLimits& limits)
{
    mime::ensureGMime();
    auto data = std::make_shared<MimeMessageData>();
    data->raw = raw;
    data->limits = limits;
    const mime::StructureScan scan = mime::scanStructure(raw, limits);
    if (scan.cut == 0) {
        data->state = MimeMessageData::State::OverLimits;
        return MimeMessage(std::move(data));
    }
    // Past a limit, the parts read so far are kept and the rest travels unparsed.
    if (scan.cut > 0) {
        data->rest = raw.sliced(qsizetype(scan.cut));
        raw.truncate(qsizetype(scan.cut));
    }
    // A body that follows header fields without a blank line gets one, so that GMime reads
    // it as the body rather than as a broken header.
    if (!scan.bodiesWithoutBlankLine.empty()) {
        QByteArray separated;
        separated.reserve(raw.size() + 2 * qsizetype(scan.bodiesWithoutBlankLine.size()));
        qsizetype copied = 0;
        for (const qint64 at : scan.bodiesWithoutBlankLine) {
            if (at >= raw.size())
                break;
            separated.append(QByteArrayView(raw).sliced(copied, qsizetype(at) - copied)).append("\r\n");
            copied = qsizetype(at);
        }
        separated.append(QByteArrayView(raw).sliced(copied));
        raw = std::move(separated);
    }

    auto source = std::make_shared<mime::ByteStreamSource>();
    source->bytes = std::move(raw);
    mime::GObjectPtr<GMimeStream> stream(mime::newByteStream(source));
    mime::GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    HeaderBudget budget{limits, *source};
    g_mime_parser_set_header_regex(parser.get(), "^", countHeader, &budget);
    mime::GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), mime::parserOptions()));

    if (source->stopped)
        data->state = MimeMessageData::State::OverLimits;
    else if (!message || !hasHeaderLines(message.get()))
        data->state = startsWithBrokenField(data->raw) ? MimeMessageData::State::OverLimits
                                                       : MimeMessageData::State::NoHeaders;
    else
        data->message = std::move(message);
    return MimeMessage(std::move(data));
}

QByteArray MimeMessage::render() const
{
    if (!m_data->raw.isEmpty() || !m_data->message)
        return m_data->raw;
    return mime::renderObject(GMIME_OBJECT(m_data->message.get()));
}

} // namespace corvane
