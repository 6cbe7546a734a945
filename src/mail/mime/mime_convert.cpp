#include "mail/mime/mime_convert.h"

#include "mail/mime/header_decoding.h"
#include "mail/mime/header_encoding.h"
#include "mail/mime/mime_message_data.h"
#include "mail/mime/mime_walk.h"
#include "mail/mime/part_content.h"
#include "mail/mime/text_decoding.h"

#include <QMimeDatabase>

namespace corvane {
namespace {

using mime::AttachmentLeaf;
using mime::MimeLeaves;
using mime::TextLeaf;

const QString kPlain = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");
const QString kNoSubject = QStringLiteral("(no subject)");
const QString kUnreadableSubject = QStringLiteral("(corvane couldn't read this message)");
const QString kCutNotice = QStringLiteral("[corvane: this message was cut short because it exceeded the size limit.]");
const QString kRestFileName = QStringLiteral("remaining-parts.txt");
const QString kRestNotice = QStringLiteral(
    "[corvane: this message has more parts than corvane reads; the rest is attached unread as remaining-parts.txt.]");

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

// The text parts shown, one after the other: HTML when any of them is HTML (plain parts are
// then escaped inside <pre>), else plain text with each part on lines of its own.
DisplayBody _displayBody(const std::vector<TextLeaf>& texts, qint64 maxBytes)
{
    const bool html = std::any_of(texts.begin(), texts.end(), [](const TextLeaf& leaf) { return leaf.html; });
    const QString contentType = html ? kHtml : kPlain;
    QString body;
    bool cut = false;
    qint64 used = 0;
    for (const TextLeaf& leaf : texts) {
        if (used >= maxBytes) {
            cut = true;
            break;
        }
        const mime::PartContent content = mime::decodePartContent(leaf.part, maxBytes - used);
        const char* charset = g_mime_object_get_content_type_parameter(leaf.part, "charset");
        QString text = mime::decodeText(content.bytes, QByteArray(charset ? charset : ""));
        // Text travels with CRLF line ends (its canonical form on the wire); the program's
        // text, like what it composes, uses "\n".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (html && !leaf.html)
            text = QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>");
        else if (!html && !body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
            body += QLatin1Char('\n');
        body += text;
        used += content.bytes.size();
        if (content.overLimit) {
            cut = true;
            break;
        }
    }
    return {boundedBody(std::move(body), cut, maxBytes, contentType), contentType};
}

// When the message itself shows no text, the text of the first embedded message that has
// some (a message forwarded as its only part), depth first.
std::vector<TextLeaf> embeddedTexts(const std::vector<GMimeMessage*>& embedded)
{
    std::vector<GMimeMessage*> pending(embedded.rbegin(), embedded.rend());
    while (!pending.empty()) {
        GMimeMessage* message = pending.back();
        pending.pop_back();
        MimeLeaves leaves = mime::walkLeaves(g_mime_message_get_mime_part(message));
        if (!leaves.texts.empty())
            return std::move(leaves.texts);
        pending.insert(pending.end(), leaves.embedded.rbegin(), leaves.embedded.rend());
    }
    return {};
}

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A file name that is safe to show and to save under: no path separators or characters
// Windows refuses in names (each becomes "_"), no control characters (a blank), no
// bidirectional controls that would show the name in another order (dropped), at most
// 200 characters with the extension kept; "attachment" when nothing is left.
QString _cleanFileName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (QStringView(u"/\\:*?\"<>|").contains(c))
            clean += QLatin1Char('_');
        else if (c.category() == QChar::Other_Control)
            clean += QLatin1Char(' ');
        else if (!isBidiControl(c.unicode()))
            clean += c;
    }
    clean = clean.trimmed();
    constexpr qsizetype kMaxLength = 200;
    if (clean.size() > kMaxLength) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot >= 0 && clean.size() - dot <= 16 ? clean.sliced(dot) : QString();
        qsizetype keep = kMaxLength - extension.size();
        if (clean.at(keep - 1).isHighSurrogate())
            --keep;
        clean = clean.left(keep) + extension;
    }
    if (std::all_of(clean.begin(), clean.end(), [](QChar c) { return c == QLatin1Char('.'); }))
        return QStringLiteral("attachment");
    return clean;
}

// The name an attachment is kept under: its own, else the subject of an embedded message
// with ".eml", else "attachment" with the usual extension of its type.
QString attachmentName(const AttachmentLeaf& leaf)
{
    if (!leaf.fileName.isEmpty())
        return _cleanFileName(leaf.fileName);
    if (GMIME_IS_MESSAGE_PART(leaf.part)) {
        QString subject;
        if (GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf.part))) {
            if (const std::optional<QByteArray> raw = mime::rawHeader(GMIME_OBJECT(message), "Subject"))
                subject = _cleanFileName(mime::decodeHeaderText(*raw).left(100));
        }
        return (subject.isEmpty() || subject == QLatin1String("attachment") ? QStringLiteral("message") : subject)
            + QStringLiteral(".eml");
    }
    static const QMimeDatabase database;
    const QString suffix = database.mimeTypeForName(leaf.mimeType).preferredSuffix();
    return QStringLiteral("attachment.") + (suffix.isEmpty() ? QStringLiteral("bin") : suffix);
}

// What becomes an attachment: a leaf of the tree, or bytes that were never parsed.
struct PendingAttachment {
    GMimeObject* part = nullptr;
    QByteArray bytes;
    QString fileName;
    QString mimeType;
};

mime::AttachmentContent contentOf(const PendingAttachment& pending, qint64 limit)
{
    if (pending.part)
        return mime::attachmentContent(pending.part, limit);
    if (pending.bytes.size() > limit)
        return {{}, 0, true};
    return {QString::fromLatin1(pending.bytes.toBase64()), pending.bytes.size(), false};
}

// The attachments with their content; when body and attachments together exceed the size
// limit, none of them, and a notice in the body naming each.
void _attachments(Message& message, const std::vector<PendingAttachment>& pendings)
{
    if (pendings.empty())
        return;
    qint64 total = utf8Length(message.body);
    bool oversized = total > kMessageSizeLimit;
    std::vector<Attachment> attachments;
    for (const PendingAttachment& pending : pendings) {
        if (oversized)
            break;
        // Reading stops just past the room left, so a huge part is never held whole.
        mime::AttachmentContent content = contentOf(pending, kMessageSizeLimit - total);
        if (content.overLimit) {
            oversized = true;
            break;
        }
        total += content.size;
        attachments.push_back({pending.fileName, pending.mimeType, content.size, std::move(content.base64)});
    }
    if (!oversized) {
        message.attachments = std::move(attachments);
        return;
    }
    QStringList names;
    for (const PendingAttachment& pending : pendings)
        names << pending.fileName;
    const QString notice
        = QStringLiteral("[corvane: %1 attachment(s) (%2) were removed because this message exceeded the size limit.]")
              .arg(QString::number(pendings.size()), names.join(QStringLiteral(", ")));
    message.body = withNotice(message.body, message.contentType, notice);
}

// Header text as shown: control characters that encoded words can carry (CR, LF, NUL)
// become blanks.
QString shownText(const QString& text)
{
    return mime::withoutControlCharacters(text).trimmed();
}

QString formatted(const mime::Mailbox& mailbox)
{
    return _formatAddress(shownText(mailbox.name), shownText(mailbox.address));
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
            if (!shownText(mailbox.address).isEmpty())
                addresses << formatted(mailbox);
        }
    }
    return addresses;
}

QString subjectOf(GMimeObject* headers)
{
    const std::optional<QByteArray> raw = mime::rawHeader(headers, "Subject");
    return raw ? shownText(mime::decodeHeaderText(*raw)) : kNoSubject;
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
    DisplayBody body = _displayBody(leaves.texts.empty() ? embeddedTexts(leaves.embedded) : leaves.texts,
                                    data.limits.maxBodyBytes);
    message.body = std::move(body.text);
    message.contentType = std::move(body.contentType);

    std::vector<PendingAttachment> pendings;
    for (const AttachmentLeaf& leaf : leaves.attachments)
        pendings.push_back({leaf.part, {}, attachmentName(leaf), leaf.mimeType});
    if (!data.rest.isEmpty()) {
        message.body = withNotice(message.body, message.contentType, kRestNotice);
        pendings.push_back({nullptr, data.rest, kRestFileName, kPlain});
    }
    _attachments(message, pendings);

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
