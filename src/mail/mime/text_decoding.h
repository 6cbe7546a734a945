#pragma once
// Text of a MIME part in its declared character set, turned into Unicode. Never fails:
// bytes that do not fit the charset become U+FFFD, and text without a usable charset is
// taken as UTF-8 when it is valid UTF-8, else as Windows-1252 (what unlabelled 8-bit
// mail almost always is).

#include <QByteArray>
#include <QString>

namespace corvane::mime {

/// `charset` as declared in the Content-Type (may be empty).
QString decodeText(const QByteArray& bytes, const QByteArray& charset);

} // namespace corvane::mime
