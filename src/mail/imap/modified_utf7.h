#pragma once
// IMAP's modified UTF-7 for mailbox names (RFC 3501 5.1.3): printable ASCII as itself
// ("&" as "&-"), everything else as "&" + modified base64 of UTF-16 + "-".

#include <QByteArray>
#include <QString>

namespace corvane {

QByteArray encodeModifiedUtf7(const QString& name);
/// Decodes; a malformed sequence is kept as it was received.
QString decodeModifiedUtf7(QByteArrayView encoded);

} // namespace corvane
