#pragma once
// The walk of a parsed MIME tree that decides where each leaf goes, in document order:
// the text parts shown as the body, and every other leaf that carries content as an
// attachment, so that nothing the sender wrote is lost. Iterative, so nesting depth costs
// no stack.
//
// Text parts (text/plain and text/html not marked as attachments) are shown one after the
// other, except inside a multipart/alternative, of which only one part is shown: the one
// holding its first HTML text with content, else its first plain text with content. Every
// other leaf with content, or with a file name, is an attachment: a file (a text part
// with a file name is shown and kept as a file), an embedded message (message/rfc822) or
// an unnamed part of another type. A media type that cannot be parsed reads as text/plain.

#include "mail/mime/gmime_include.h"

#include <QString>

#include <vector>

namespace corvane::mime {

struct TextLeaf {
    GMimeObject* part = nullptr;
    bool html = false;
};

struct AttachmentLeaf {
    GMimeObject* part = nullptr;  // a leaf, or an embedded message part
    QString fileName;             // as the message names it; empty when it does not
    QString mimeType;             // "type/subtype", lower case
};

struct MimeLeaves {
    std::vector<TextLeaf> texts;               // shown, in order; each has content
    std::vector<AttachmentLeaf> attachments;   // in order
    std::vector<GMimeMessage*> embedded;       // embedded messages, in order (also attachments)
};

MimeLeaves walkLeaves(GMimeObject* root);

/// `part`'s media type as "type/subtype" in lower case; text/plain when its Content-Type
/// cannot be parsed (RFC 2045, section 5.2).
QString mediaTypeOf(GMimeObject* part);

} // namespace corvane::mime
