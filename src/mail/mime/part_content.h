#pragma once
// The decoded bytes of one leaf of a parsed MIME tree, read in pieces so that no more
// than the caller's budget is ever held: a part of hundreds of megabytes costs one pass
// and `limit` bytes of memory.

#include "mail/mime/gmime_include.h"

#include <QByteArray>

namespace corvane::mime {

struct PartContent {
    QByteArray bytes;        // at most `limit` bytes
    bool overLimit = false;  // the content holds more than `limit` bytes
};

/// The content of `leaf` with its transfer encoding undone (base64 leniently, see
/// lenient_base64.h). An embedded message (message/rfc822) gives its text. A leaf
/// without content gives no bytes. A negative limit counts as zero.
PartContent decodePartContent(GMimeObject* leaf, qint64 limit);

} // namespace corvane::mime
