/*
 * Takes header bytes to Unicode in two stages: line breaks are removed and base64 words rewritten,
 * then GMime decodes the result. Fetching is separate from decoding for subjects and addresses,
 * whose decoders take raw bytes such as rawHeader returns. File names do both at once: parameterOf
 * fetches the field itself and parses rewritten text only when there was something to rewrite.
 */
#include "mail/mime/header_decoding.h"

#include "mail/mime/encoded_words.h"
#include "mail/mime/gmime_support.h"

namespace corvane::mime {
namespace {

QByteArray unfolded(QByteArray value)
{
    // Only the line breaks go. The blank or tab that begins a continuation line stays, so "a\r\n
    // b" becomes "a b".
    value.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return value;
}

// The value GMime should decode: unfolded, base64 words rewritten.
QByteArray prepared(const QByteArray& rawValue)
{
    QByteArray value = unfolded(rawValue);
    if (std::optional<QByteArray> rewritten = rewriteBase64Words(value))
        return *rewritten;
    return value;
}

QString fromGMime(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Depth first, so members land where their group stands: a, G(b, c), d gives a, b, c, d. `list` is
// only borrowed and must outlive the walk.
void collectMailboxes(InternetAddressList* list, std::vector<Mailbox>& mailboxes)
{
    // Groups nest; walk them with an explicit stack rather than recursion.
    std::vector<std::pair<InternetAddressList*, int>> pending{{list, 0}};
    while (!pending.empty()) {
        // Both names refer into the vector, so the increment below is kept for when the walk
        // returns to this list. Pushing a group may reallocate the vector, after which neither may
        // be touched in the same round.
        auto& [current, index] = pending.back();
        if (index >= internet_address_list_length(current)) {
            pending.pop_back();
            continue;
        }
        InternetAddress* address = internet_address_list_get_address(current, index++);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
            if (members)
                pending.emplace_back(members, 0);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            mailboxes.push_back({fromGMime(internet_address_get_name(address)),
                                 fromGMime(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
        }
    }
}

QString parameterOf(GMimeObject* part, const char* field, const char* parameter)
{
    // Any field other than Content-Disposition is read with the Content-Type functions.
    const bool disposition = g_ascii_strcasecmp(field, "Content-Disposition") == 0;
    const std::optional<QByteArray> raw = rawHeader(part, field);
    if (!raw)
        return {};
    const std::optional<QByteArray> rewritten = rewriteBase64Words(unfolded(*raw));
    if (!rewritten) {
        // Nothing to work around: GMime's own reading of the field is right.
        return fromGMime(disposition ? g_mime_object_get_content_disposition_parameter(part, parameter)
                                     : g_mime_object_get_content_type_parameter(part, parameter));
    }
    if (disposition) {
        // The rewritten text is parsed into a temporary object and `part` stays unchanged. The
        // parameter belongs to that object, so it is copied into a QString before the object is
        // released.
        GObjectPtr<GMimeContentDisposition> parsed(g_mime_content_disposition_parse(parserOptions(), rewritten->constData()));
        return parsed ? fromGMime(g_mime_content_disposition_get_parameter(parsed.get(), parameter)) : QString();
    }
    GObjectPtr<GMimeContentType> parsed(g_mime_content_type_parse(parserOptions(), rewritten->constData()));
    return parsed ? fromGMime(g_mime_content_type_get_parameter(parsed.get(), parameter)) : QString();
}

} // namespace

std::vector<QByteArray> rawHeaders(GMimeObject* object, const char* name)
{
    std::vector<QByteArray> values;
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0) {
            // A matching field without a raw value still adds an empty entry, so the result has
            // one entry per field.
            const char* raw = g_mime_header_get_raw_value(header);
            values.emplace_back(raw ? raw : "");
        }
    }
    return values;
}

std::optional<QByteArray> rawHeader(GMimeObject* object, const char* name)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) == 0) {
            const char* raw = g_mime_header_get_raw_value(header);
            // An empty value means the field is there; only nullopt means it is absent.
            return QByteArray(raw ? raw : "");
        }
    }
    return std::nullopt;
}

QString decodeHeaderText(const QByteArray& rawValue)
{
    // The temporary from prepared() lives until the end of this full expression, which keeps the
    // pointer valid during the call.
    GCharPtr decoded(g_mime_utils_header_decode_text(parserOptions(), prepared(rawValue).constData()));
    return fromGMime(decoded.get()).trimmed();
}

std::vector<Mailbox> decodeAddressField(const QByteArray& rawValue)
{
    std::vector<Mailbox> mailboxes;
    const GObjectPtr<InternetAddressList> list = parseAddressList(prepared(rawValue));
    if (list)
        collectMailboxes(list.get(), mailboxes);
    return mailboxes;
}

QString decodedFileName(GMimeObject* part)
{
    QString name = parameterOf(part, "Content-Disposition", "filename");
    // A filename parameter that is present but empty also falls through to the Content-Type name.
    if (name.isEmpty())
        name = parameterOf(part, "Content-Type", "name");
    return name;
}

} // namespace corvane::mime
