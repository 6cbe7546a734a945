#include "crypto/secret_bytes.h"

#include <openssl/crypto.h>

namespace corvane::crypto {

void wipe(QByteArray& secret)
{
    if (secret.isDetached())
        OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
    secret.clear();
}

void wipe(QString& secret)
{
    if (secret.isDetached())
        OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace corvane::crypto
