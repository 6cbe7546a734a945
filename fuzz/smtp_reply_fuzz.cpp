// SMTP reply reader and the EHLO capability reading: any bytes, fed in pieces. Malformed
// input may raise MailProtocolError; nothing else may happen.

#include "mail/net/mail_protocol_error.h"
#include "mail/smtp/smtp_reply_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    corvane::SmtpReplyReader reader;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype step = 1 + data[0] % 13;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            reader.feed(bytes.sliced(at, std::min(step, bytes.size() - at)));
            while (auto reply = reader.next())
                (void)reply->text();
        }
    } catch (const corvane::MailProtocolError&) {
    }
    return 0;
}
