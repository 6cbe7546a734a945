#include "pod/keys/key_derivation.h"

#include "base/format_constants.h"
#include "crypto/crypto_error.h"
#include "crypto/secret_bytes.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <QCryptographicHash>

#include <atomic>
#include <memory>

namespace corvane::pod {

namespace {

constexpr uint32_t kArgon2Parallelism = 4;
constexpr uint32_t kArgon2MemoryKiB = 10000;
constexpr uint32_t kArgon2Iterations = 1;
constexpr int kDerivedKeySize = 32;

std::atomic<int> g_argon2Runs{0};

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QByteArray argon2id(const QByteArray& password, const QByteArray& salt)
{
    QByteArray out(kDerivedKeySize, Qt::Uninitialized);
    const int result = argon2id_hash_raw(kArgon2Iterations, kArgon2MemoryKiB, kArgon2Parallelism, password.constData(),
                                         static_cast<size_t>(password.size()), salt.constData(),
                                         static_cast<size_t>(salt.size()), out.data(), static_cast<size_t>(out.size()));
    ++g_argon2Runs;
    if (result != ARGON2_OK)
        throw crypto::CryptoError(std::string("Argon2id failed: ") + argon2_error_message(result));
    return out;
}

int argon2idRunCount()
{
    return g_argon2Runs.load();
}

QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, QByteArrayView info, int length)
{
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context)
        throw crypto::CryptoError("HKDF is not available");
    char digest[] = "SHA256";
    // OSSL_PARAM takes non-const pointers but only reads them for a derivation.
    QByteArray key = inputKey;
    QByteArray saltCopy = salt;
    QByteArray infoCopy = info.toByteArray();
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), static_cast<size_t>(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), static_cast<size_t>(saltCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), static_cast<size_t>(infoCopy.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<size_t>(out.size()), params);
    crypto::wipe(key);
    if (ok != 1)
        throw crypto::CryptoError("HKDF failed");
    return out;
}

QString sha224Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha224).toHex());
}

QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

DerivedKeys deriveKeysV2(const QString& securityKey, const QByteArray& salt)
{
    QByteArray password = securityKey.toUtf8();
    QByteArray stretched = argon2id(password, salt);
    crypto::wipe(password);
    DerivedKeys keys;
    keys.masterKey = hkdfSha256(stretched, salt, bytesOf(format::kMasterKeyLabel), kDerivedKeySize);
    keys.verification = QString::fromLatin1(
        hkdfSha256(stretched, salt, bytesOf(format::kVerificationLabel), kDerivedKeySize).toBase64());
    crypto::wipe(stretched);
    return keys;
}

DerivedKeys deriveKeysV1(const QString& securityKey)
{
    const QByteArray password = securityKey.toUtf8();
    return {sha256Hex(password).left(32).toUtf8(), sha224Hex(password).left(32)};
}

bool constantTimeEquals(QStringView a, QStringView b)
{
    const qsizetype length = std::max(a.size(), b.size());
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned left = i < a.size() ? a[i].unicode() : 0u;
        const unsigned right = i < b.size() ? b[i].unicode() : 0u;
        difference |= left ^ right;
    }
    return difference == 0;
}

} // namespace corvane::pod
