// IMAP response parser: any bytes, fed in pieces whose sizes the input's first byte picks.
// Malformed input may raise MailProtocolError; nothing else may happen.

#include "mail/imap/imap_response.h"
#include "mail/net/mail_protocol_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = 1 + data[0] % 17;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    corvane::ImapResponseParser parser;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            parser.feed(bytes.sliced(at, std::min(step, bytes.size() - at)));
            while (auto response = parser.next()) {
                for (const auto& value : response->values)
                    (void)value.number();
            }
        }
    } catch (const corvane::MailProtocolError&) {
    }
    return 0;
}
