#pragma once
// AES-256-GCM as envelopes and the local mail cache use it: no additional authenticated
// data, a 128-bit tag appended to the ciphertext. One object keeps its OpenSSL cipher and
// context for many operations (a batch worker opens hundreds of envelopes with one);
// objects are not shared between threads.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace corvane::store {

inline constexpr int kAesGcmKeySize = 32;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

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
    /// The plain bytes of `sealed` (ciphertext ‖ tag). Throws MailCryptoError when the
    /// input is shorter than a tag or the tag does not match.
    QByteArray open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed);

private:
    void startSealing(QByteArrayView key, QByteArrayView nonce);
    /// Encrypts into `target` (which may be `plain`) and puts the tag after the
    /// ciphertext; returns the length of both.
    int finishSealing(const unsigned char* plain, int plainLength, unsigned char* target);

    struct Impl;
    std::unique_ptr<Impl> d;
};

/// `count` bytes from the operating system's secure generator; throws MailCryptoError.
QByteArray randomBytes(int count);

} // namespace corvane::store
