#pragma once
// Reference resolution of RFC 3986 section 5.2 on IRI strings. Done by hand rather than
// with QUrl, because QUrl re-encodes and normalises what it parses, and an IRI read from a
// document must keep its exact characters to compare equal with the one that was written.

#include <QString>
#include <QStringView>

namespace corvane::pod {

/// True when `iri` starts with a scheme ("https:", "urn:", ...).
bool hasIriScheme(QStringView iri);

/// `reference` resolved against the absolute IRI `base` (RFC 3986, 5.2.2). An absolute
/// reference is returned unchanged.
QString resolveIri(QStringView base, QStringView reference);

} // namespace corvane::pod
