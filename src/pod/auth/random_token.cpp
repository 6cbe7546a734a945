/*
 * Turns random bytes from OpenSSL into base64url text, and throws if the generator fails instead
 * of encoding the zero-filled buffer.
 */
#include "pod/auth/random_token.h"

#include "pod/auth/base64url.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace corvane::pod {

QByteArray randomUrlToken(int bytes)
{
    QByteArray raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw std::runtime_error("the secure random source failed");
    return base64UrlEncode(raw);
}

} // namespace corvane::pod
