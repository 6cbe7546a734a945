/*
 * Encrypts and decrypts with AES-256-GCM through an OpenSSL context that an AesGcm object reuses
 * from one operation to the next. Both sealing methods check the length, load key and nonce
 * through startSealing, and let finishSealing write ciphertext and tag; they differ in whether the
 * output is a new buffer or the input's own. Opening splits the tag off the end and hands out
 * plain bytes only once it has matched. OpenSSL failures are thrown as MailCryptoError.
 */
#include "store/envelope/aes_gcm.h"

#include "store/envelope/mail_crypto_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace corvane::store {

struct AesGcm::Impl {
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* context = nullptr;
};

namespace {

[[noreturn]] void fail(const char* what)
{
    throw MailCryptoError(what);
}

// OpenSSL takes these lengths as int. Stopping 64 short of INT_MAX leaves room to add the 16-byte
// tag without overflowing.
int checkedLength(qsizetype size)
{
    if (size < 0 || size > INT_MAX - 64)
        fail("AES-GCM input is too large");
    return static_cast<int>(size);
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

AesGcm::AesGcm() : d(std::make_unique<Impl>())
{
    // Fetched once per object: fetching per call takes a global lock in OpenSSL 3.
    d->cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    d->context = EVP_CIPHER_CTX_new();
    // The destructor does not run when a constructor throws, so whichever of the two was obtained
    // is freed here; both free functions accept null.
    if (!d->cipher || !d->context) {
        EVP_CIPHER_free(d->cipher);
        EVP_CIPHER_CTX_free(d->context);
        fail("AES-256-GCM is not available");
    }
}

AesGcm::~AesGcm()
{
    EVP_CIPHER_CTX_free(d->context);
    EVP_CIPHER_free(d->cipher);
}

void AesGcm::startSealing(QByteArrayView key, QByteArrayView nonce)
{
    if (key.size() != kAesGcmKeySize || nonce.isEmpty())
        fail("AES-GCM key or nonce has the wrong size");
    EVP_CIPHER_CTX* ctx = d->context;
    int nonceLength = checkedLength(nonce.size());
    // Three steps in a fixed order: the nonce length can be set only once the cipher is chosen,
    // and must be set before the nonce is read, because GCM otherwise assumes 12 bytes.
    if (EVP_EncryptInit_ex2(ctx, d->cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1
        || EVP_EncryptInit_ex2(ctx, nullptr, bytes(key), bytes(nonce), nullptr) != 1)
        fail("AES-GCM encryption could not start");
}

int AesGcm::finishSealing(const unsigned char* plain, int plainLength, unsigned char* target)
{
    EVP_CIPHER_CTX* ctx = d->context;
    int written = 0;
    int finalWritten = 0;
    // The tag exists only after the final call, so it is fetched last and lands right behind the
    // ciphertext. 100 plain bytes give 100 + 0 + 16 = 116.
    if (EVP_EncryptUpdate(ctx, target, &written, plain, plainLength) != 1
        || EVP_EncryptFinal_ex(ctx, target + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, target + written + finalWritten) != 1)
        fail("AES-GCM encryption failed");
    return written + finalWritten + kAesGcmTagSize;
}

QByteArray AesGcm::seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plain)
{
    const int plainLength = checkedLength(plain.size());
    startSealing(key, nonce);
    QByteArray out(plainLength + kAesGcmTagSize, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    out.truncate(finishSealing(bytes(plain), plainLength, target));
    return out;
}

QByteArray AesGcm::sealInPlace(QByteArrayView key, QByteArrayView nonce, QByteArray plain)
{
    const int plainLength = checkedLength(plain.size());
    startSealing(key, nonce);
    plain.resize(plainLength + kAesGcmTagSize);  // GCM writes no more than it reads, then the tag
    // Taken after the resize, which may move the buffer. Bytes still shared with a caller's
    // QByteArray are detached, so the caller's copy is not encrypted. plainLength keeps the old
    // size, so the room for the tag is not encrypted either.
    auto* target = reinterpret_cast<unsigned char*>(plain.data());
    plain.truncate(finishSealing(target, plainLength, target));
    return plain;
}

QByteArray AesGcm::open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed)
{
    if (key.size() != kAesGcmKeySize || nonce.isEmpty())
        fail("AES-GCM key or nonce has the wrong size");
    if (sealed.size() < kAesGcmTagSize)
        fail("Encrypted data is too short to hold its authentication tag");
    // 100 sealed bytes are 84 of ciphertext and 16 of tag; exactly 16 stand for an empty plain
    // text.
    const int cipherLength = checkedLength(sealed.size() - kAesGcmTagSize);
    EVP_CIPHER_CTX* ctx = d->context;
    if (EVP_DecryptInit_ex2(ctx, d->cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, checkedLength(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex2(ctx, nullptr, bytes(key), bytes(nonce), nullptr) != 1)
        fail("AES-GCM decryption could not start");

    QByteArray tag(sealed.sliced(cipherLength).toByteArray());
    QByteArray out(cipherLength, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(ctx, target, &written, bytes(sealed), cipherLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1)
        fail("AES-GCM decryption failed");
    // The tag is compared only here, while `out` already holds decrypted but unverified bytes.
    // They must not be used before this call succeeds; on a mismatch the throw discards them.
    if (EVP_DecryptFinal_ex(ctx, target + written, &finalWritten) != 1)
        fail("Encrypted data failed its authentication check (damaged, or sealed with another key)");
    out.truncate(written + finalWritten);
    return out;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a generator failure must throw rather than return it. A
    // count of 0 gives an empty array without asking the generator.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        fail("The secure random generator failed");
    return out;
}

} // namespace corvane::store
