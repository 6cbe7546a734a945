#pragma once
// Works around GMime 3.2's decoder of RFC 2047 encoded words, which joins the base64
// payloads of adjacent words of one charset before decoding them: when the first payload
// ends in padding, everything after it is lost ("=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?="
// comes out as "Hello"). Rewriting each base64 word as the equal Q word before GMime sees
// the text keeps GMime's joining (which multi-byte characters split across words need)
// while every byte survives.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace corvane::mime {

/// `raw` with every "=?charset?B?payload?=" replaced by "=?charset?Q?...?=" holding the
/// same bytes; none when `raw` holds no base64 encoded word. Linear in the input.
std::optional<QByteArray> rewriteBase64Words(QByteArrayView raw);

/// The Q encoding of `bytes` that is safe everywhere an encoded word may stand: letters
/// and digits as they are, everything else as "=XX".
QByteArray qEncode(QByteArrayView bytes);

} // namespace corvane::mime
