#pragma once
// The decoded bytes of one leaf of a parsed MIME tree, read in pieces so that no more
// than the caller's budget is ever held: a part of hundreds of megabytes costs one pass
// and `limit` bytes of memory.

#include "mail/mime/gmime_include.h"

#include <QByteArray>
#include <QString>

namespace corvane::mime {

struct PartContent {
    QByteArray bytes;        // at most `limit` bytes
    bool overLimit = false;  // the content holds more than `limit` bytes
};

/// The content of `leaf` with its transfer encoding undone (base64 leniently, see
/// lenient_base64.h). An embedded message (message/rfc822) gives its text. A leaf
/// without content gives no bytes. A negative limit counts as zero.
PartContent decodePartContent(GMimeObject* leaf, qint64 limit);

struct AttachmentContent {
    QString base64;          // standard base64 (RFC 4648, padded) of the decoded bytes
    qint64 size = 0;         // decoded bytes
    bool overLimit = false;  // more than `limit` decoded bytes; `base64` is then empty
};

/// The content of `leaf` as standard base64. Content the message already carries as
/// canonical base64 is taken as it is, line breaks removed, without decoding it and
/// encoding it again (the common case, and most of the work for large attachments);
/// anything else is decoded and encoded.
AttachmentContent attachmentContent(GMimeObject* leaf, qint64 limit);

} // namespace corvane::mime
