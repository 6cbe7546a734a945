#pragma once
// A base64 decoder for what real mail contains rather than what RFC 4648 allows.
// Characters outside the alphabet (line breaks, blanks, stray junk) are skipped, and
// padding ends one quantum without ending the data: some senders encode a body line by
// line, each line its own padded chunk ("SGVsbG8=\r\nIHdvcmxk"), and every chunk must be
// decoded, not just the first. Fed in pieces of any size; one pass, no look-back.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace corvane::mime {

inline constexpr int kNotBase64 = -1;
inline constexpr int kBase64Padding = -2;

/// Base64 alphabet values (0..63) by byte; kBase64Padding for "=", kNotBase64 otherwise.
inline constexpr std::array<int, 256> kBase64Values = [] {
    std::array<int, 256> table{};
    for (int& entry : table)
        entry = kNotBase64;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    table[static_cast<unsigned char>('=')] = kBase64Padding;
    return table;
}();

class LenientBase64Decoder {
public:
    /// Appends the bytes decoded from `input` to `output`.
    void feed(QByteArrayView input, QByteArray& output);
    /// Appends what an unpadded final quantum holds; the decoder is then ready for new data.
    void finish(QByteArray& output);

    /// Decodes all of `input` at once.
    static QByteArray decode(QByteArrayView input);

private:
    /// Writes the bytes of a partial quantum at `out` and starts a new quantum.
    char* flushPartial(char* out);

    std::uint32_t m_bits = 0;
    int m_count = 0;  // sextets held in m_bits (0..3)
};

} // namespace corvane::mime
