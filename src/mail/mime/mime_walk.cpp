#include "mail/mime/mime_walk.h"

#include "mail/mime/gmime_support.h"
#include "mail/mime/header_decoding.h"

namespace corvane::mime {
namespace {

QString mimeTypeOf(GMimeObject* part)
{
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!type)
        return {};
    GCharPtr text(g_mime_content_type_get_mime_type(type));
    return text ? QString::fromUtf8(text.get()).toLower() : QString();
}

// A part the sender attached as a file is not the message's text, even when it is HTML
// or plain text: showing it as the body would hide the text the sender wrote.
bool isMarkedAttachment(GMimeObject* part)
{
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

void considerAsBody(GMimeObject* part, MimeLeaves& leaves)
{
    if (!GMIME_IS_PART(part) || isMarkedAttachment(part))
        return;
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!type)
        return;
    if (!leaves.firstHtml && g_mime_content_type_is_type(type, "text", "html"))
        leaves.firstHtml = part;
    else if (!leaves.firstPlain && g_mime_content_type_is_type(type, "text", "plain"))
        leaves.firstPlain = part;
}

} // namespace

MimeLeaves walkLeaves(GMimeObject* root)
{
    MimeLeaves leaves;
    std::vector<GMimeObject*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        GMimeObject* part = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(part)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(part);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
            continue;
        }
        considerAsBody(part, leaves);
        QString fileName = decodedFileName(part);
        if (!fileName.isEmpty())
            leaves.attachments.push_back({part, std::move(fileName), mimeTypeOf(part)});
    }
    return leaves;
}

} // namespace corvane::mime
