// Envelope recognition and opening on arbitrary file content: whatever arrives in an inbox
// (written by any signed-in Pod user) must give a message or an error, never a crash.
// Seeds in corpus/envelope/ are sealed to the made-up test key below.

#include "../tests/store_crypto/test_keys.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_envelope.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

const corvane::store::RsaPrivateKey& key()
{
    static const corvane::store::RsaPrivateKey key = corvane::store::RsaPrivateKey::fromPem(corvane::test::kPrivateKeyPkcs1);
    return key;
}

bool isBase64Text(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
              || u == '='))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using corvane::store::MailEnvelope;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto envelope = MailEnvelope::fromTurtle(text)) {
        // Values of the kind a writer produces read back unchanged from the written form.
        if (isBase64Text(envelope->encKey) && isBase64Text(envelope->iv) && isBase64Text(envelope->encData)
            && MailEnvelope::fromTurtle(envelope->toTurtle()) != envelope)
            std::abort();
    }
    try {
        const auto message = corvane::store::decodeReceivedContent(text, key());
        (void)message.toJsonText();
    } catch (const std::exception&) {
        // Reported to the caller as this file's error.
    }
    return 0;
}
