#pragma once
// AES-256 with PKCS#7 padding in the two modes the stored format uses: counter mode for
// resource contents and index entries, CBC for the private key. Keys are 32 bytes, IVs 16.

#include <QByteArray>

namespace corvane::pod {

inline constexpr int kAesKeySize = 32;
inline constexpr int kAesIvSize = 16;

/// PKCS#7-pads `plain` to whole 16-byte blocks (a full block when already aligned), then
/// XORs it with the AES-256-CTR key stream whose first counter block is `iv` (the counter
/// is one 128-bit big-endian number).
QByteArray aes256CtrEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
/// The reverse; throws CryptoError when the result does not end in valid padding.
QByteArray aes256CtrDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
/// Throws CryptoError on a length that is not whole blocks or on bad padding.
QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

} // namespace corvane::pod
