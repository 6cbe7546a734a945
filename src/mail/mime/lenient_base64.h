#pragma once
// A base64 decoder for what real mail contains rather than what RFC 4648 allows.
// Characters outside the alphabet (line breaks, blanks, stray junk) are skipped, and
// padding ends one quantum without ending the data: some senders encode a body line by
// line, each line its own padded chunk ("SGVsbG8=\r\nIHdvcmxk"), and every chunk must be
// decoded, not just the first. Fed in pieces of any size; one pass, no look-back.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace corvane::mime {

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
