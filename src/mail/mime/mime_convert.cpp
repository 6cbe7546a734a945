#include "mail/mime/mime_convert.h"

#include "mail/mime/header_decoding.h"
#include "mail/mime/mime_message_data.h"
#include "mail/mime/mime_walk.h"
#include "mail/mime/part_content.h"
#include "mail/mime/text_decoding.h"

namespace corvane {
namespace {

using mime::AttachmentLeaf;
using mime::MimeLeaves;

const QString kPlain = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");
const QString kNoSubject = QStringLiteral("(no subject)");
const QString kUnreadableSubject = QStringLiteral("(corvane couldn't read this message)");
const QString kCutNotice = QStringLiteral("[corvane: this message was cut short because it exceeded the size limit.]");

DateTime dateOrNow(const std::optional<DateTime>& receivedAt)
{
    return receivedAt ? *receivedAt : DateTime::currentUtc();
}

qint64 utf8Length(QStringView text)
{
    qint64 length = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is four bytes: two for each half.
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : QChar::isSurrogate(unit) ? 2 : 3;
    }
    return length;
}

// `utf8` cut to at most `maxBytes` without splitting a character.
QByteArray cutUtf8(QByteArray utf8, qint64 maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    qsizetype end = qsizetype(maxBytes);
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    utf8.truncate(end);
    return utf8;
}

QString withNotice(const QString& body, const QString& contentType, const QString& notice)
{
    if (contentType == kHtml)
        return body + QStringLiteral("<p><em>") + notice.toHtmlEscaped() + QStringLiteral("</em></p>");
    return body + QStringLiteral("\n\n") + notice;
}

// `text` cut to `maxBytes` of UTF-8 when longer, with a notice saying so; `cut` says the
// text was already cut before it was decoded.
QString boundedBody(QString text, bool cut, qint64 maxBytes, const QString& contentType)
{
    if (utf8Length(text) > maxBytes) {
        text = QString::fromUtf8(cutUtf8(text.toUtf8(), maxBytes));
        cut = true;
    }
    return cut ? withNotice(text, contentType, kCutNotice) : text;
}

// Raw message text as a plain body, cut at the body limit. Malformed UTF-8 becomes U+FFFD,
// which is longer than the byte it replaces, so the limit applies again after decoding.
QString rawTextBody(const QByteArray& raw, qint64 maxBytes)
{
    const bool cut = raw.size() > maxBytes;
    QString text = QString::fromUtf8(cut ? cutUtf8(raw.left(qsizetype(maxBytes) + 1), maxBytes) : raw);
    return boundedBody(std::move(text), cut, maxBytes, kPlain);
}

Message bareMessage(const QString& id, const std::optional<DateTime>& receivedAt)
{
    Message message;
    message.id = id;
    message.contentType = kPlain;
    message.date = dateOrNow(receivedAt);
    return message;
}

Message _unreadable(const MimeMessage& mime, const QString& id, const std::optional<DateTime>& receivedAt)
{
    Message message = bareMessage(id, receivedAt);
    message.subject = kUnreadableSubject;
    try {
        message.body = rawTextBody(mime.render(), mime.data().limits.maxBodyBytes);
    } catch (...) {
        message.body.clear();
    }
    return message;
}

Message withoutHeaders(const MimeMessage& mime, const QString& id, const std::optional<DateTime>& receivedAt)
{
    Message message = bareMessage(id, receivedAt);
    message.subject = kNoSubject;
    message.body = rawTextBody(mime.render(), mime.data().limits.maxBodyBytes);
    return message;
}

struct DisplayBody {
    QString text;
    QString contentType;
};

DisplayBody _displayBody(const MimeLeaves& leaves, qint64 maxBytes)
{
    GMimeObject* part = leaves.firstHtml ? leaves.firstHtml : leaves.firstPlain;
    const QString contentType = leaves.firstHtml ? kHtml : kPlain;
    if (!part)
        return {QString(), kPlain};
    const mime::PartContent content = mime::decodePartContent(part, maxBytes);
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    QString text = mime::decodeText(content.bytes, QByteArray(charset ? charset : ""));
    // Text travels with CRLF line ends (its canonical form on the wire); the program's
    // text, like what it composes, uses "\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return {boundedBody(std::move(text), content.overLimit, maxBytes, contentType), contentType};
}

// The attachments with their content; when body and attachments together exceed the size
// limit, none of them, and a notice in the body naming each.
void _attachments(Message& message, const std::vector<AttachmentLeaf>& leaves)
{
    if (leaves.empty())
        return;
    qint64 total = utf8Length(message.body);
    bool oversized = total > kMessageSizeLimit;
    std::vector<Attachment> attachments;
    for (const AttachmentLeaf& leaf : leaves) {
        if (oversized)
            break;
        // Reading stops just past the room left, so a huge part is never held whole.
        mime::AttachmentContent content = mime::attachmentContent(leaf.part, kMessageSizeLimit - total);
        if (content.overLimit) {
            oversized = true;
            break;
        }
        total += content.size;
        attachments.push_back({leaf.fileName, leaf.mimeType, content.size, std::move(content.base64)});
    }
    if (!oversized) {
        message.attachments = std::move(attachments);
        return;
    }
    QStringList names;
    for (const AttachmentLeaf& leaf : leaves)
        names << leaf.fileName;
    const QString notice
        = QStringLiteral("[corvane: %1 attachment(s) (%2) were removed because this message exceeded the size limit.]")
              .arg(QString::number(leaves.size()), names.join(QStringLiteral(", ")));
    message.body = withNotice(message.body, message.contentType, notice);
}

QString formatted(const mime::Mailbox& mailbox)
{
    return _formatAddress(mailbox.name, mailbox.address);
}

QString firstFromAddress(GMimeObject* headers)
{
    for (const QByteArray& raw : mime::rawHeaders(headers, "From")) {
        const std::vector<mime::Mailbox> mailboxes = mime::decodeAddressField(raw);
        if (!mailboxes.empty())
            return formatted(mailboxes.front());
    }
    return {};
}

QStringList recipientAddresses(GMimeObject* headers, const char* field)
{
    QStringList addresses;
    for (const QByteArray& raw : mime::rawHeaders(headers, field)) {
        for (const mime::Mailbox& mailbox : mime::decodeAddressField(raw)) {
            if (!mailbox.address.isEmpty())
                addresses << formatted(mailbox);
        }
    }
    return addresses;
}

QString subjectOf(GMimeObject* headers)
{
    const std::optional<QByteArray> raw = mime::rawHeader(headers, "Subject");
    return raw ? mime::decodeHeaderText(*raw) : kNoSubject;
}

std::optional<DateTime> headerDate(GMimeMessage* message)
{
    GDateTime* date = g_mime_message_get_date(message);
    if (!date)
        return std::nullopt;
    const qint64 micros = qint64(g_date_time_to_unix(date)) * 1'000'000 + g_date_time_get_microsecond(date);
    return DateTime::fromMicrosSinceEpoch(micros, true);
}

Message convertParsed(const MimeMessageData& data, const QString& id, const std::optional<DateTime>& receivedAt)
{
    GMimeMessage* parsed = data.message.get();
    GMimeObject* headers = GMIME_OBJECT(parsed);
    const MimeLeaves leaves = mime::walkLeaves(g_mime_message_get_mime_part(parsed));

    Message message;
    message.id = id;
    DisplayBody body = _displayBody(leaves, data.limits.maxBodyBytes);
    message.body = std::move(body.text);
    message.contentType = std::move(body.contentType);
    _attachments(message, leaves.attachments);
    message.from = firstFromAddress(headers);
    message.to = recipientAddresses(headers, "To");
    message.cc = recipientAddresses(headers, "Cc");
    message.subject = subjectOf(headers);
    const std::optional<DateTime> date = headerDate(parsed);
    message.date = date ? *date : dateOrNow(receivedAt);
    return message;
}

} // namespace

QString _formatAddress(const QString& displayName, const QString& address)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return address;
    static const QString kSpecials = QStringLiteral("()<>@,;:\\\".[]");
    const bool needsQuotes = std::any_of(name.begin(), name.end(), [](QChar c) { return kSpecials.contains(c); });
    if (!needsQuotes)
        return name + QStringLiteral(" <") + address + QLatin1Char('>');
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QStringLiteral("\" <") + address + QLatin1Char('>');
}

Message convertMimeMessage(const MimeMessage& mime, const QString& id, const std::optional<DateTime>& receivedAt)
{
    const MimeMessageData& data = mime.data();
    try {
        switch (data.state) {
        case MimeMessageData::State::NoHeaders:
            return withoutHeaders(mime, id, receivedAt);
        case MimeMessageData::State::OverLimits:
            return _unreadable(mime, id, receivedAt);
        case MimeMessageData::State::Parsed:
            return convertParsed(data, id, receivedAt);
        }
    } catch (...) {
        // Falls through to the unreadable form: whatever went wrong, the mail is kept.
    }
    return _unreadable(mime, id, receivedAt);
}

Message convertRawMessage(QByteArray raw, const QString& id, const std::optional<DateTime>& receivedAt,
                          const MimeLimits& limits)
{
    std::optional<MimeMessage> mime;
    try {
        mime = MimeMessage::parse(raw, limits);
    } catch (...) {
        auto data = std::make_shared<MimeMessageData>();
        data->state = MimeMessageData::State::OverLimits;
        data->raw = std::move(raw);
        data->limits = limits;
        mime = MimeMessage(std::move(data));
    }
    return convertMimeMessage(*mime, id, receivedAt);
}

} // namespace corvane
