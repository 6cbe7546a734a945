#pragma once
// One linear pass over a raw message that bounds, before GMime sees it, the costs GMime
// cannot bound itself (see mime_limits.h), and finds where header blocks end. The figures
// are upper bounds: the scan does not know which lines the parser will take as boundaries,
// so it counts every line that could be one, and every block that could be headers.
//
// Header blocks: the message's own, the one after each line that could be a boundary (a
// line beginning with "--"), and the one after a header block that declares an embedded
// message (a Content-Type mentioning "message", or none at all once a digest, whose parts
// default to messages, has been declared). A block ends at a blank line, at a line that
// could be a boundary, or at a line that is not a header field (no colon, not a
// continuation), which starts the body as common clients read it.

#include "mail/mime/mime_limits.h"

#include <QByteArrayView>

#include <vector>

namespace corvane::mime {

struct StructureScan {
    qint64 boundaryLines = 0;        // lines beginning with "--"
    qint64 multipartFields = 0;      // Content-Type fields in header blocks mentioning "multipart"
    qint64 longestHeaderField = 0;   // bytes of the longest field in a header block, folded lines included
    qint64 mostAddressColons = 0;    // colons after the name in the worst address field
    qint64 headerFields = 0;         // fields in header blocks
    qint64 headerBytes = 0;          // their bytes

    /// Where the message's own header block ends (the start of its body).
    qint64 headersEnd = 0;
    /// -1 when the whole message is within the limits; else the offset of the first line that
    /// could be a boundary at or before the point where a limit is passed: everything before
    /// it is within the limits. At most `headersEnd` when not even the message's own header
    /// block is.
    qint64 cut = -1;
    /// Offsets of lines that start a body right after header fields, without a blank line
    /// between them: GMime would read such a line as a broken header and lose the body.
    std::vector<qint64> bodiesWithoutBlankLine;

    bool withinLimits(const MimeLimits& limits) const;
};

StructureScan scanStructure(QByteArrayView raw, const MimeLimits& limits = {});

} // namespace corvane::mime
