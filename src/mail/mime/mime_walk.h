#pragma once
// One depth-first walk of a parsed MIME tree, in document order, finding what the
// conversion needs: the first HTML and the first plain-text part, and every leaf that
// carries a file name. Iterative, so nesting depth costs no stack.

#include "mail/mime/gmime_include.h"

#include <QString>

#include <vector>

namespace corvane::mime {

struct AttachmentLeaf {
    GMimeObject* part = nullptr;
    QString fileName;
    QString mimeType;  // "type/subtype", lower case
};

struct MimeLeaves {
    GMimeObject* firstHtml = nullptr;   // first text/html part not marked as an attachment
    GMimeObject* firstPlain = nullptr;  // likewise text/plain
    std::vector<AttachmentLeaf> attachments;
};

/// Parts with children contribute their children; an embedded message (message/rfc822)
/// is a leaf.
MimeLeaves walkLeaves(GMimeObject* root);

} // namespace corvane::mime
