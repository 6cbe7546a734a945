// POP3 reply reader: the first byte's bits say which replies carry a body; the rest is fed
// in pieces. Malformed input may raise MailProtocolError; nothing else may happen.

#include "mail/net/mail_protocol_error.h"
#include "mail/pop3/pop3_reply_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    corvane::Pop3ReplyReader reader;
    for (int bit = 0; bit < 8; ++bit)
        reader.expect((data[0] >> bit) & 1);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype step = 1 + data[0] % 7;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            reader.feed(bytes.sliced(at, std::min(step, bytes.size() - at)));
            while (reader.next()) {
            }
        }
    } catch (const corvane::MailProtocolError&) {
    }
    return 0;
}
