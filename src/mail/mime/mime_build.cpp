#include "mail/mime/mime_build.h"

#include "base/app_settings.h"
#include "mail/mime/header_encoding.h"
#include "mail/mime/mime_message_data.h"
#include "model/display.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

using mime::GObjectPtr;

// RFC 5322 lines end in CRLF; the renderer writes CRLF for every "\n", so text is first
// brought to bare "\n" whatever its origin (a lone CR would otherwise survive).
QByteArray withUnixLineEnds(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// Quoted-printable for 8-bit text, and for text that 7bit cannot carry (NUL bytes, lines
// over the 998-octet limit of RFC 5322); 7bit otherwise.
GMimeContentEncoding textEncodingFor(const QByteArray& text)
{
    qsizetype lineLength = 0;
    for (const char c : text) {
        if (c == '\n') {
            lineLength = 0;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0' || ++lineLength > 998)
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    }
    return GMIME_CONTENT_ENCODING_7BIT;
}

void setContent(GMimePart* part, const QByteArray& bytes)
{
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GObjectPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

GMimeObject* textPart(const char* subtype, const QString& text)
{
    const QByteArray bytes = withUnixLineEnds(text.toUtf8());
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    setContent(GMIME_PART(part), bytes);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), textEncodingFor(bytes));
    return GMIME_OBJECT(part);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
    });
}

// The attachment's media type when it is a well-formed type/subtype; anything else could
// break the header it is written into, and is sent as application/octet-stream.
std::pair<QByteArray, QByteArray> mediaType(const QString& mimeType)
{
    const QByteArray text = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toUtf8();
    const qsizetype slash = text.indexOf('/');
    if (slash > 0 && isToken(text.first(slash)) && isToken(text.sliced(slash + 1)))
        return {text.first(slash), text.sliced(slash + 1)};
    return {"application", "octet-stream"};
}

// Parameter values with non-ASCII text are RFC 2231-encoded in UTF-8 rather than in the
// narrowest charset GMime would pick.
void preferUtf8(GMimeParamList* parameters, const char* name)
{
    if (GMimeParam* parameter = g_mime_param_list_get_parameter(parameters, name))
        g_mime_param_set_charset(parameter, "UTF-8");
}

GMimeObject* attachmentPart(const Attachment& attachment)
{
    if (attachment.isStub())
        throw MimeBuildError(QStringLiteral("The attachment \"%1\" has not been loaded.").arg(attachment.filename).toStdString());
    const auto decoded = QByteArray::fromBase64Encoding(attachment.content.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw MimeBuildError(QStringLiteral("The attachment \"%1\" is not valid base64.").arg(attachment.filename).toStdString());

    const auto [type, subtype] = mediaType(attachment.mimeType);
    GMimePart* part = g_mime_part_new_with_type(type.constData(), subtype.constData());
    setContent(part, decoded.decoded);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);

    // GMime writes control characters into quoted parameters as they are, where a line
    // break would end the field and start whatever follows it.
    const QByteArray fileName = mime::withoutControlCharacters(attachment.filename).toUtf8();
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "name", fileName.constData());
    preferUtf8(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part))), "name");

    GObjectPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_new());
    g_mime_content_disposition_set_disposition(disposition.get(), GMIME_DISPOSITION_ATTACHMENT);
    g_mime_content_disposition_set_parameter(disposition.get(), "filename", fileName.constData());
    g_mime_content_disposition_set_parameter(disposition.get(), "size",
                                             QByteArray::number(decoded.decoded.size()).constData());
    preferUtf8(g_mime_content_disposition_get_parameters(disposition.get()), "filename");
    g_mime_object_set_content_disposition(GMIME_OBJECT(part), disposition.get());
    return GMIME_OBJECT(part);
}

// Adds a field whose raw text we wrote ourselves (see header_encoding.h).
void appendRawField(GMimeMessage* message, const char* name, const QByteArray& rawValue)
{
    GMimeObject* object = GMIME_OBJECT(message);
    g_mime_object_append_header(object, name, "", "utf-8");
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, g_mime_header_list_get_count(headers) - 1);
    g_mime_header_set_raw_value(header, rawValue.constData());
}

// The longest address SMTP carries (a path is at most 256 octets with its angle brackets,
// RFC 5321): longer ones are refused by servers, and could not be folded into a header line
// of at most 998 octets.
constexpr qsizetype kMaxAddressBytes = 254;

QString shortened(const QString& text)
{
    return text.size() <= 60 ? text : text.left(60) + QStringLiteral("…");
}

// `address` as it will be written; refuses one that no server would take.
MailAddress checkedAddress(MailAddress address)
{
    address.address = mime::withoutControlCharacters(address.address).trimmed();
    if (address.address.toUtf8().size() > kMaxAddressBytes)
        throw MimeBuildError(
            QStringLiteral("The address \"%1\" is too long to be sent.").arg(shortened(address.address)).toStdString());
    return address;
}

// The recipients that name an address, in order: blank texts name nobody.
std::vector<MailAddress> parsedAddresses(const QStringList& texts)
{
    std::vector<MailAddress> addresses;
    for (const QString& text : texts) {
        MailAddress address = checkedAddress(parseMailAddress(text));
        if (!address.address.isEmpty())
            addresses.push_back(std::move(address));
    }
    return addresses;
}

// A msg-id part (dot-atom text): every byte that may not stand there, and "%" itself, as
// "%XX", so that no two texts give the same part and no character can end the field.
QByteArray msgIdText(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > ' ' && byte < 0x7f && std::string_view("()<>@,;:\\\"[]%").find(c) == std::string_view::npos) {
            out.append(c);
        } else {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0xf]);
        }
    }
    return out;
}

// "id@domain" for the Message-Id. Dots may only stand between other characters of a dot-atom;
// an id that is empty or too long for one header line is replaced by a random or hashed one,
// and a domain that is not a dot-atom by one that cannot be anyone's.
QByteArray messageId(const QString& id, const QString& domain)
{
    const auto dotAtom = [](QByteArray text) {
        text.replace("..", ".%2E");
        if (text.startsWith('.'))
            text.replace(0, 1, "%2E");
        if (text.endsWith('.'))
            text.replace(text.size() - 1, 1, "%2E");
        return text;
    };
    QByteArray left = dotAtom(msgIdText(id));
    if (left.isEmpty())
        left = QUuid::createUuid().toByteArray(QUuid::Id128);
    else if (left.size() > 200)
        left = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex();
    QByteArray right = dotAtom(msgIdText(domain.trimmed().toLower()));
    if (right.isEmpty() || right.size() > 200)
        right = "corvane.invalid";
    return left + '@' + right;
}

} // namespace

MimeMessage buildMimeMessage(const Message& message, const QStringList& cc, const QStringList& to,
                             const std::optional<MailAddress>& from, const std::optional<QString>& messageIdDomain)
{
    mime::ensureGMime();
    GObjectPtr<GMimeMessage> built(g_mime_message_new(FALSE));
    GMimeMessage* mime = built.get();

    // Every message names its sender (RFC 5322 requires a From field).
    const MailAddress sender = checkedAddress(from ? *from : MailAddress{QString(), message.from});
    if (sender.address.isEmpty())
        throw MimeBuildError("The message has no sender address.");
    appendRawField(mime, "From", mime::addressFieldValue("From", {sender}));
    if (const std::vector<MailAddress> addresses = parsedAddresses(to); !addresses.empty())
        appendRawField(mime, "To", mime::addressFieldValue("To", addresses));
    if (const std::vector<MailAddress> addresses = parsedAddresses(cc); !addresses.empty())
        appendRawField(mime, "Cc", mime::addressFieldValue("Cc", addresses));
    appendRawField(mime, "Subject", mime::unstructuredFieldValue("Subject", message.subject));

    const DateTime when = message.date.isValid() ? message.date : DateTime::currentUtc();
    GDateTime* utc = g_date_time_new_from_unix_utc(when.toMicrosSinceEpoch() / 1'000'000);
    GDateTime* date = when.isUtc() ? g_date_time_ref(utc) : g_date_time_to_local(utc);
    g_mime_message_set_date(mime, date);
    g_date_time_unref(date);
    g_date_time_unref(utc);

    const QString domain = messageIdDomain ? *messageIdDomain : appSettings().mailDomain;
    g_mime_message_set_message_id(mime, messageId(message.id, domain).constData());

    const bool html = message.contentType == QStringLiteral("text/html");
    const QString plainText = html ? stripHtmlTags(message.body) : message.body;
    const QString htmlText = html ? message.body
                                  : QStringLiteral("<html><body>") + renderMarkdownToHtml(message.body)
                                        + QStringLiteral("</body></html>");
    GObjectPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    GObjectPtr<GMimeObject> plainPart(textPart("plain", plainText));
    GObjectPtr<GMimeObject> htmlPart(textPart("html", htmlText));
    g_mime_multipart_add(alternative.get(), plainPart.get());
    g_mime_multipart_add(alternative.get(), htmlPart.get());

    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(alternative.get()));
    for (const Attachment& attachment : message.attachments) {
        GObjectPtr<GMimeObject> part(attachmentPart(attachment));
        g_mime_multipart_add(mixed.get(), part.get());
    }
    g_mime_message_set_mime_part(mime, GMIME_OBJECT(mixed.get()));

    auto data = std::make_shared<MimeMessageData>();
    data->message = std::move(built);
    return MimeMessage(std::move(data));
}

} // namespace corvane
