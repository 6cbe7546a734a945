#pragma once
// One linear pass over a raw message that bounds, before GMime sees it, the costs GMime
// cannot bound itself (see mime_limits.h). The figures are upper bounds: the scan does not
// know which lines the parser will take as headers or boundaries, so it counts every line
// that could be one.

#include "mail/mime/mime_limits.h"

#include <QByteArrayView>

namespace corvane::mime {

struct StructureScan {
    qint64 boundaryLines = 0;        // lines beginning with "--"
    qint64 multipartFields = 0;      // Content-Type fields mentioning "multipart"
    qint64 longestHeaderField = 0;   // bytes of the longest header-like field, folded lines included
    qint64 mostAddressColons = 0;    // colons after the name in the worst address field

    bool withinLimits(const MimeLimits& limits) const;
};

StructureScan scanStructure(QByteArrayView raw);

} // namespace corvane::mime
