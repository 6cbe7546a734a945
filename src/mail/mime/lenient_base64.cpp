/*
 * Gathers six bits at a time and writes three bytes whenever four sextets are held. The partial
 * quantum survives between feed calls, so input may be cut anywhere, but finish must follow the
 * last piece or an unpadded tail is not written.
 */
#include "mail/mime/lenient_base64.h"


namespace corvane::mime {

void LenientBase64Decoder::feed(QByteArrayView input, QByteArray& output)
{
    // Four sextets make three bytes; what an earlier piece left over adds at most two.
    const qsizetype start = output.size();
    // Room for the worst case, as the writes below are unchecked: five characters after three held
    // sextets make 6 bytes, and 5 / 4 * 3 + 3 is 6.
    output.resize(start + input.size() / 4 * 3 + 3);
    char* out = output.data() + start;
    for (const char c : input) {
        const int value = kBase64Values[static_cast<unsigned char>(c)];
        if (value >= 0) {
            m_bits = (m_bits << 6) | std::uint32_t(value);
            if (++m_count == 4) {
                *out++ = char((m_bits >> 16) & 0xff);
                *out++ = char((m_bits >> 8) & 0xff);
                *out++ = char(m_bits & 0xff);
                m_bits = 0;
                m_count = 0;
            }
        } else if (value == kBase64Padding) {
            // The second "=" of a pair finds no sextets held and writes nothing.
            out = flushPartial(out);
        }
    }
    output.resize(out - output.constData());
}

void LenientBase64Decoder::finish(QByteArray& output)
{
    char tail[2];
    output.append(tail, flushPartial(tail) - tail);
}

char* LenientBase64Decoder::flushPartial(char* out)
{
    // Two sextets carry one byte, three carry two; a lone sextet carries nothing.
    if (m_count == 2) {
        *out++ = char((m_bits >> 4) & 0xff);
    } else if (m_count == 3) {
        *out++ = char((m_bits >> 10) & 0xff);
        *out++ = char((m_bits >> 2) & 0xff);
    }
    m_bits = 0;
    m_count = 0;
    return out;
}

QByteArray LenientBase64Decoder::decode(QByteArrayView input)
{
    QByteArray output;
    output.reserve(input.size() / 4 * 3 + 3);
    LenientBase64Decoder decoder;
    decoder.feed(input, output);
    decoder.finish(output);
    return output;
}

} // namespace corvane::mime
