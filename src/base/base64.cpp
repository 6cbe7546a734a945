/*
 * Decodes base64 with a table look-up in one pass and falls back to Qt's decoder whenever that
 * pass gives no result. Both overloads share the fast template, one on bytes and one on UTF-16
 * units. The fast pass never decides that text is invalid; it only declines it, and Qt then reads
 * the text again from its start.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace corvane {
namespace {

// Real values are 0 to 63, so the top two bits are set only in this marker.
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> makeValues()
{
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotBase64);
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = i;
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = makeValues();

template <class Char>
std::uint8_t valueOf(Char c)
{
    const auto code = static_cast<std::uint32_t>(c);
    // The range check keeps wide characters, and negative chars that turn into huge numbers, from
    // indexing past the table.
    return code < 256 ? kValues[code] : kNotBase64;
}

/// The canonical form in one pass, or none when `text` is not in it (not necessarily
/// invalid: Qt's decoder then decides).
template <class Char>
std::optional<QByteArray> decodeCanonical(const Char* text, qsizetype size)
{
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == Char('='))
        padding = size > 1 && text[size - 2] == Char('=') ? 2 : 1;
    // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes. The buffer starts uninitialised, so the code below
    // must write exactly this many.
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const qsizetype whole = padding > 0 ? size - 4 : size;
    std::uint32_t invalid = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        const std::uint32_t a = valueOf(text[i]), b = valueOf(text[i + 1]), c = valueOf(text[i + 2]),
                            d = valueOf(text[i + 3]);
        // Values are gathered here and tested once after the loop, which spares a branch per
        // group; bytes made from bad characters are dropped with `out`.
        invalid |= a | b | c | d;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        *target++ = static_cast<unsigned char>(group >> 16);
        *target++ = static_cast<unsigned char>(group >> 8);
        *target++ = static_cast<unsigned char>(group);
    }
    if (invalid & 0xC0)  // a character outside the alphabet (kNotBase64 has these bits)
        return std::nullopt;
    // The padded group is decoded apart, since "=" has no value in the table. "TWE=" has the
    // values 19, 22 and 4, which give the bytes of "Ma".
    if (padding > 0) {
        const Char* last = text + whole;
        const std::uint32_t a = valueOf(last[0]), b = valueOf(last[1]);
        const std::uint32_t c = padding == 1 ? valueOf(last[2]) : 0;
        if ((a | b | c) & 0xC0)
            return std::nullopt;
        // Bits below the last whole byte are ignored, as Qt does.
        const std::uint32_t group = a << 18 | b << 12 | c << 6;
        *target++ = static_cast<unsigned char>(group >> 16);
        if (padding == 1)
            *target++ = static_cast<unsigned char>(group >> 8);
    }
    return out;
}

std::optional<QByteArray> decodeWithQt(const QByteArray& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    if (auto decoded = decodeCanonical(text.data(), text.size()))
        return decoded;
    return decodeWithQt(text.toByteArray());
}

std::optional<QByteArray> decodeBase64(QStringView text)
{
    if (auto decoded = decodeCanonical(text.utf16(), text.size()))
        return decoded;
    return decodeWithQt(text.toLatin1());
}

} // namespace corvane
