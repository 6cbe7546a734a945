#pragma once
// The media type a file is stored with, told from its name's extension.

#include <QString>

namespace corvane::pod {

/// "text/turtle" for "x.ttl", ...; empty when the extension is missing or not known.
QString contentTypeForName(const QString& fileName);

} // namespace corvane::pod
