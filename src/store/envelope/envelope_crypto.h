#pragma once
// Sealing a message to a public key and opening it with the private key: AES-256-GCM over
// the message's JSON text under a fresh key, and that key's base64 text wrapped with
// RSA-OAEP (SHA-1 as OAEP and MGF1 hash). Synchronous and free of shared state, so the
// batch workers of mail_crypto.h call them from any thread.

#include "crypto/rsa_keys.h"
#include "crypto/secret_bytes.h"
#include "model/message.h"
#include "store/envelope/mail_envelope.h"

#include <QStringView>

#include <memory>

namespace corvane::store {

// Envelopes seal to and open with the cryptography module's RSA keys.
using crypto::RsaPrivateKey;
using crypto::RsaPublicKey;

/// Seals `message` (its compact JSON text) to `recipient`. A new key and nonce each call.
/// Throws MailCryptoError when the key cannot seal (a null or far too small key).
MailEnvelope encryptForRecipient(const Message& message, const RsaPublicKey& recipient);

/// Opens an envelope. Throws MailCryptoError (wrong key, damaged data, wrong tag) or
/// ModelFormatError (the plain text is not the JSON of a message).
Message decryptEnvelope(const MailEnvelope& envelope, const RsaPrivateKey& key);

/// A received file's text: an envelope is opened; anything else is read as the JSON of a
/// message (a file the Pod client already decrypted). Throws like decryptEnvelope.
Message decodeReceivedContent(QStringView text, const RsaPrivateKey& key);

/// Opens many envelopes with one private key, keeping the OpenSSL contexts between them.
/// One object per thread.
class EnvelopeOpener {
public:
    explicit EnvelopeOpener(const RsaPrivateKey& key);
    ~EnvelopeOpener();
    EnvelopeOpener(const EnvelopeOpener&) = delete;
    EnvelopeOpener& operator=(const EnvelopeOpener&) = delete;

    Message open(const MailEnvelope& envelope);

    /// The two halves of open(): the message key (the RSA step alone), then the message
    /// opened with it (AES-GCM and the JSON). A batch unwraps all its keys in a row and
    /// then opens all its messages, so the RSA loop keeps its working set in the cache.
    /// Both throw as open() does.
    crypto::SecretBytes unwrapKey(const MailEnvelope& envelope);
    Message openWith(const MailEnvelope& envelope, const crypto::SecretBytes& messageKey);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::store
