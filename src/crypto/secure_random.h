#pragma once
// Random bytes from the operating system's cryptographically secure generator.

#include <QByteArray>

namespace corvane::crypto {

/// `count` random bytes; throws CryptoError when the generator fails.
QByteArray secureRandomBytes(int count);

} // namespace corvane::crypto
