/*
 * Seals a message to one RSA public key and opens such envelopes again. Sealing encrypts the
 * message's JSON with AES-GCM, wraps the message key with RSA-OAEP, and stores wrapped key, nonce
 * and ciphertext as base64 text. Opening goes backwards: unwrapKey recovers the message key, then
 * openWith decrypts and parses. An EnvelopeOpener sets up its RSA context once and changes no
 * padding afterwards, so its calls can follow one another but must not overlap.
 */
#include "store/envelope/envelope_crypto.h"

#include "base/base64.h"
#include "crypto/aes.h"
#include "crypto/secret_bytes.h"
#include "crypto/secure_random.h"
#include "store/envelope/mail_crypto_error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>

namespace corvane::store {
namespace {

using crypto::AesGcm;
using crypto::kAesGcmNonceSize;
using crypto::kAesKeySize;
using crypto::SecretBytes;
using crypto::secureRandomBytes;

[[noreturn]] void fail(const char* what)
{
    throw MailCryptoError(what);
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

/// Strict standard base64 (no white space, no other alphabet).
QByteArray base64Field(const QString& value, const char* failure)
{
    auto decoded = decodeBase64(QStringView(value));
    if (!decoded)
        fail(failure);
    return std::move(*decoded);
}

QString toBase64Text(QByteArrayView data)
{
    return QString::fromLatin1(data.toByteArray().toBase64());
}

// Sealing and opening both take their settings from here, because an envelope opens only if
// padding and both hashes agree. The context must already be initialized for encryption or
// decryption, or OpenSSL refuses the settings.
void useOaepSha1(EVP_PKEY_CTX* context)
{
    if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md_name(context, "SHA1", nullptr) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md_name(context, "SHA1", nullptr) != 1)
        fail("RSA-OAEP is not available");
}

QByteArray oaepEncrypt(const RsaPublicKey& recipient, QByteArrayView plain)
{
    if (recipient.isNull())
        fail("No public key to seal the message to");
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, recipient.handle(), nullptr);
    if (!context)
        fail("RSA-OAEP is not available");
    QByteArray out;
    size_t length = 0;
    bool sealed = EVP_PKEY_encrypt_init(context) == 1;
    if (sealed) {
        useOaepSha1(context);
        // With a null output this only reports how much room the result may need, 256 bytes for a
        // 2048-bit key; the second call encrypts and sets the real length.
        sealed = EVP_PKEY_encrypt(context, nullptr, &length, bytes(plain), static_cast<size_t>(plain.size())) == 1;
    }
    if (sealed) {
        out.resize(static_cast<qsizetype>(length));
        // OAEP with SHA-1 adds 42 bytes, so the 44-character key text needs a modulus of at least
        // 86 bytes; a smaller key ends in the failure below.
        sealed = EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(out.data()), &length, bytes(plain),
                                  static_cast<size_t>(plain.size()))
            == 1;
        out.truncate(static_cast<qsizetype>(length));
    }
    EVP_PKEY_CTX_free(context);
    if (!sealed)
        fail("The message key could not be sealed to this public key");
    return out;
}

} // namespace

MailEnvelope encryptForRecipient(const Message& message, const RsaPublicKey& recipient)
{
    return withMailCryptoErrors([&] {
        // GCM loses its protection when a nonce repeats under the same key, so both are drawn anew
        // for each message.
        const SecretBytes messageKey(secureRandomBytes(kAesKeySize));
        const QByteArray nonce = secureRandomBytes(kAesGcmNonceSize);
        AesGcm gcm;
        const QByteArray sealedData = gcm.seal(messageKey.bytes(), nonce, message.toJsonText());
        // What is wrapped is the key's base64 text (44 characters), not its 32 raw bytes:
        // every reader of envelopes expects exactly that.
        const SecretBytes keyText(messageKey.bytes().toBase64());
        MailEnvelope envelope;
        envelope.encKey = toBase64Text(oaepEncrypt(recipient, keyText.bytes()));
        envelope.iv = toBase64Text(nonce);
        envelope.encData = toBase64Text(sealedData);
        return envelope;
    });
}

// `rsa` is a raw pointer that Impl does not free itself: EnvelopeOpener's destructor does, or its
// constructor when setup fails.
struct EnvelopeOpener::Impl {
    EVP_PKEY_CTX* rsa = nullptr;
    size_t rsaSize = 0;  // bytes of the modulus: no unwrapped key is longer
    AesGcm gcm;
};

EnvelopeOpener::EnvelopeOpener(const RsaPrivateKey& key)
    : d(withMailCryptoErrors([] { return std::make_unique<Impl>(); }))
{
    if (key.isNull())
        fail("No private key to open envelopes with");
    // Clamped at 0 because a negative result would turn into a huge size_t, and this value sizes
    // the buffer in unwrapKey.
    d->rsaSize = static_cast<size_t>(std::max(0, EVP_PKEY_get_size(key.handle())));
    d->rsa = EVP_PKEY_CTX_new_from_pkey(nullptr, key.handle(), nullptr);
    if (!d->rsa || EVP_PKEY_decrypt_init(d->rsa) != 1) {
        EVP_PKEY_CTX_free(d->rsa);
        fail("RSA-OAEP is not available");
    }
    // useOaepSha1 throws on its own, and the destructor does not run for a half-built opener, so
    // the context is freed before the error goes on.
    try {
        useOaepSha1(d->rsa);
    } catch (...) {
        EVP_PKEY_CTX_free(d->rsa);
        throw;
    }
}

EnvelopeOpener::~EnvelopeOpener()
{
    EVP_PKEY_CTX_free(d->rsa);
}

Message EnvelopeOpener::open(const MailEnvelope& envelope)
{
    const SecretBytes messageKey = unwrapKey(envelope);
    return openWith(envelope, messageKey);
}

SecretBytes EnvelopeOpener::unwrapKey(const MailEnvelope& envelope)
{
    const QByteArray wrapped = base64Field(envelope.encKey, "Envelope encKey is not base64");
    if (wrapped.isEmpty())
        fail("Envelope key does not open with this private key");
    // One call: the output cannot be longer than the modulus.
    size_t length = d->rsaSize;
    QByteArray keyTextBytes(static_cast<qsizetype>(length), '\0');
    const bool unwrapped = EVP_PKEY_decrypt(d->rsa, reinterpret_cast<unsigned char*>(keyTextBytes.data()), &length,
                                            bytes(wrapped), static_cast<size_t>(wrapped.size()))
        == 1;
    // On success `length` has become the real size: with a 2048-bit key, the 256-byte buffer is
    // cut to the 44 characters of the key text. On failure nothing is kept.
    keyTextBytes.truncate(unwrapped ? static_cast<qsizetype>(length) : 0);
    const SecretBytes keyText(std::move(keyTextBytes));
    if (!unwrapped)
        fail("Envelope key does not open with this private key");
    auto decodedKey = QByteArray::fromBase64Encoding(keyText.bytes(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not base64 becomes an empty key, so the size check below refuses it together
    // with keys of the wrong length: 44 characters decode to the 32 bytes needed, while 32
    // characters give only 24.
    SecretBytes messageKey(decodedKey ? std::move(decodedKey.decoded) : QByteArray());
    if (messageKey.bytes().size() != kAesKeySize)
        fail("Envelope key is not the base64 text of a 256-bit key");
    return messageKey;
}

Message EnvelopeOpener::openWith(const MailEnvelope& envelope, const SecretBytes& messageKey)
{
    const QByteArray nonce = base64Field(envelope.iv, "Envelope iv is not base64");
    if (nonce.isEmpty())
        fail("Envelope iv is empty");
    const QByteArray sealedData = base64Field(envelope.encData, "Envelope encData is not base64");
    const QByteArray plain = withMailCryptoErrors([&] { return d->gcm.open(messageKey.bytes(), nonce, sealedData); });
    // Parsed outside withMailCryptoErrors, so an error in the JSON reaches the caller with its own
    // type.
    return Message::fromJsonText(plain);
}

Message decryptEnvelope(const MailEnvelope& envelope, const RsaPrivateKey& key)
{
    // The opener lives for this one call, so the RSA setup is paid each time; for many envelopes,
    // keep one EnvelopeOpener.
    return EnvelopeOpener(key).open(envelope);
}

Message decodeReceivedContent(QStringView text, const RsaPrivateKey& key)
{
    // Only an empty result leads on to the JSON reading. An envelope that is recognized but fails
    // to open throws, and its text is not tried as JSON.
    if (const auto envelope = MailEnvelope::fromTurtle(text))
        return decryptEnvelope(*envelope, key);
    return Message::fromJsonText(text.toUtf8());
}

} // namespace corvane::store
