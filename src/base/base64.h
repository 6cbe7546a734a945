#pragma once
// Reading standard base64 (RFC 4648 alphabet) the way QByteArray::fromBase64Encoding with
// AbortOnBase64DecodingErrors does, only faster on the form every writer produces.
//
// Qt's decoder takes several nanoseconds a character; on an envelope's 3 KB of base64 that
// is several per cent of the RSA operation that opens it. Text in the canonical form
// (a multiple of four characters, at most two "=" at the end) is decoded here in one pass;
// anything else goes to Qt's decoder, so what is accepted and what is refused stays Qt's
// (for instance, missing padding is still read). Like Qt's decoder it does not run in
// constant time: its table look-ups depend on the characters.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace corvane {

/// The bytes of `text`, or none when it is not base64 (white space included).
std::optional<QByteArray> decodeBase64(QByteArrayView text);
std::optional<QByteArray> decodeBase64(QStringView text);

} // namespace corvane
