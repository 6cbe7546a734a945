#pragma once
// base64url without padding (RFC 4648 section 5), the encoding of every JOSE part.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace corvane::pod {

QByteArray base64UrlEncode(QByteArrayView bytes);
/// None when `text` is not strict unpadded base64url.
std::optional<QByteArray> base64UrlDecode(QByteArrayView text);

} // namespace corvane::pod
