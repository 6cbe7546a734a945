#pragma once
// AES-256 in the modes the stored formats use. Keys are 32 bytes.
// - Counter mode with PKCS#7 padding: Pod resource contents and index entries (IV 16 bytes).
// - CBC with PKCS#7 padding: the private key in the master key file (IV 16 bytes).
// - GCM: envelopes and the local mail cache (no additional authenticated data, a 128-bit
//   tag appended to the ciphertext).
// Every failure throws CryptoError.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace corvane::crypto {

inline constexpr int kAesKeySize = 32;
inline constexpr int kAesIvSize = 16;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

/// PKCS#7-pads `plain` to whole 16-byte blocks (a full block when already aligned), then
/// XORs it with the AES-256-CTR key stream whose first counter block is `iv` (the counter
/// is one 128-bit big-endian number).
QByteArray aes256CtrEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
/// The reverse; throws CryptoError when the result does not end in valid padding.
QByteArray aes256CtrDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
/// Throws CryptoError on a length that is not whole blocks or on bad padding.
QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

/// AES-256-GCM. One object keeps its OpenSSL cipher and context for many operations (a
/// batch worker opens hundreds of envelopes with one); objects are not shared between
/// threads.
class AesGcm {
public:
    AesGcm();
    ~AesGcm();
    AesGcm(const AesGcm&) = delete;
    AesGcm& operator=(const AesGcm&) = delete;

    /// Ciphertext followed by the tag. `key` must be 32 bytes, `nonce` non-empty.
    QByteArray seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plain);
    /// As `seal`, encrypting the bytes where they are: for large inputs (a whole folder's
    /// cache) that would otherwise be held twice.
    QByteArray sealInPlace(QByteArrayView key, QByteArrayView nonce, QByteArray plain);
    /// The plain bytes of `sealed` (ciphertext ‖ tag). Throws CryptoError when the input
    /// is shorter than a tag or the tag does not match.
    QByteArray open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed);

private:
    void startSealing(QByteArrayView key, QByteArrayView nonce);
    /// Encrypts into `target` (which may be `plain`) and puts the tag after the
    /// ciphertext; returns the length of both.
    int finishSealing(const unsigned char* plain, int plainLength, unsigned char* target);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::crypto
