#include "crypto/secure_random.h"

#include "crypto/crypto_error.h"

#include <openssl/rand.h>

namespace corvane::crypto {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw CryptoError("The secure random generator failed");
    return bytes;
}

} // namespace corvane::crypto
