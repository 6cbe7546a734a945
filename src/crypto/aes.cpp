/*
 * Encrypts and decrypts byte arrays with AES-256 through OpenSSL, in CTR, CBC and GCM mode. The
 * CTR and CBC functions share runCipher, which sets up a new context for each call; they differ in
 * who adds the padding. AesGcm instead keeps one cipher and one context for its lifetime and
 * starts them afresh for each message, so one object must not be used by two threads at once. Its
 * sealed form is the ciphertext followed by the tag. Failures are thrown as CryptoError.
 */
#include "crypto/aes.h"

#include "crypto/crypto_error.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace corvane::crypto {

namespace {

constexpr int kBlockSize = 16;

[[noreturn]] void fail(const char* what)
{
    throw CryptoError(what);
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const unsigned char* bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

// OpenSSL takes lengths as int. The margin of 64 leaves room for what is added later: the largest
// size allowed, 2147483583, plus a block of 16 is 2147483599, still below INT_MAX.
int checkedLength(qsizetype size)
{
    if (size < 0 || size > INT_MAX - 64)
        fail("AES input is too large");
    return static_cast<int>(size);
}

// One pass of EVP over `input`. With `padding` off the caller handles block alignment.
QByteArray runCipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, const QByteArray& key,
                     const QByteArray& iv, const QByteArray& input)
{
    // EVP receives bare pointers without lengths, so a shorter key or IV would be read past its
    // end.
    if (key.size() != kAesKeySize || iv.size() != kAesIvSize)
        fail("AES-256 needs a 32-byte key and a 16-byte IV");
    const int inputLength = checkedLength(input.size());
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1)
        fail("Unable to start the AES cipher");
    EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0);
    // One spare block covers the growth by padding: 32 bytes in CBC become 48, while 20 become 32.
    // The real length is set by truncate at the end.
    QByteArray output(inputLength + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, bytes(input), inputLength) != 1)
        fail("The AES cipher failed");
    // Writes the last block when padding is on. In CBC decryption this is the step that checks the
    // padding.
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        fail("The decrypted data has invalid padding");
    output.truncate(written + finalWritten);
    return output;
}

QByteArray pkcs7Pad(const QByteArray& plain)
{
    // Between 1 and 16, never 0: 20 bytes get 12 bytes of value 12, while 16 bytes get a whole
    // block of value 16. pkcs7Unpad relies on there being at least one.
    const int padding = kBlockSize - static_cast<int>(plain.size() % kBlockSize);
    return plain + QByteArray(padding, static_cast<char>(padding));
}

QByteArray pkcs7Unpad(QByteArray padded)
{
    if (padded.isEmpty() || padded.size() % kBlockSize != 0)
        fail("The decrypted data has invalid padding");
    // Read as unsigned, since a byte of 128 or more could otherwise turn negative. The range check
    // then keeps the start index below from going under zero, as at least 16 bytes are present.
    const int padding = static_cast<unsigned char>(padded.back());
    if (padding < 1 || padding > kBlockSize)
        fail("The decrypted data has invalid padding");
    // Every padding byte must hold the count: with 32 bytes ending in 12, positions 20 to 31 are
    // compared and 20 bytes remain.
    for (qsizetype i = padded.size() - padding; i < padded.size(); ++i) {
        if (static_cast<unsigned char>(padded[i]) != padding)
            fail("The decrypted data has invalid padding");
    }
    padded.chop(padding);
    return padded;
}

} // namespace

// OpenSSL's CTR mode increments the whole 16-byte counter block as one big-endian number,
// which is exactly the counter the format defines.
QByteArray aes256CtrEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    // CTR output is as long as its input and EVP adds no padding to it, so it is added by hand: 5
    // bytes become 16. A key and IV pair must not be used for two messages, because both would get
    // the same key stream.
    return runCipher(EVP_aes_256_ctr(), true, false, key, iv, pkcs7Pad(plain));
}

QByteArray aes256CtrDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    // CTR itself takes any length; input that is not whole blocks is refused by pkcs7Unpad
    // afterwards.
    return pkcs7Unpad(runCipher(EVP_aes_256_ctr(), false, false, key, iv, cipher));
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    return runCipher(EVP_aes_256_cbc(), true, true, key, iv, plain);
}

QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    // Padded CBC output has at least one block, so empty input cannot be a valid message either.
    if (cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        fail("The encrypted data is not a whole number of blocks");
    return runCipher(EVP_aes_256_cbc(), false, true, key, iv, cipher);
}

// --- GCM ---

struct AesGcm::Impl {
    // Both pointers are owned and freed by hand, in the destructor or in a constructor that fails.
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* context = nullptr;
};

AesGcm::AesGcm() : d(std::make_unique<Impl>())
{
    // Fetched once per object: fetching per call takes a global lock in OpenSSL 3.
    d->cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    d->context = EVP_CIPHER_CTX_new();
    if (!d->cipher || !d->context) {
        // The destructor does not run when a constructor throws, so both are freed here; OpenSSL's
        // free functions accept null.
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
    if (key.size() != kAesKeySize || nonce.isEmpty())
        fail("AES-GCM key or nonce has the wrong size");
    EVP_CIPHER_CTX* ctx = d->context;
    const int nonceLength = checkedLength(nonce.size());
    // The order matters: choosing the cipher starts the context afresh, the nonce length can be
    // set only then, and it must be set before the nonce is read. Without it GCM would assume 12
    // bytes.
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
    // The tag exists only after the final step and goes right behind the ciphertext, so `target`
    // needs room for plainLength plus the tag. With a 16-byte tag, 100 bytes give 116.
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
    // Fetched after the resize, which may move the data. EVP allows input and output to be the
    // same buffer, so the text is overwritten by its ciphertext.
    auto* target = reinterpret_cast<unsigned char*>(plain.data());
    plain.truncate(finishSealing(target, plainLength, target));
    return plain;
}

QByteArray AesGcm::open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed)
{
    if (key.size() != kAesKeySize || nonce.isEmpty())
        fail("AES-GCM key or nonce has the wrong size");
    if (sealed.size() < kAesGcmTagSize)
        fail("Encrypted data is too short to hold its authentication tag");
    // Data exactly as long as the tag leaves 0 here, which is the sealed form of an empty text.
    const int cipherLength = checkedLength(sealed.size() - kAesGcmTagSize);
    EVP_CIPHER_CTX* ctx = d->context;
    if (EVP_DecryptInit_ex2(ctx, d->cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, checkedLength(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex2(ctx, nullptr, bytes(key), bytes(nonce), nullptr) != 1)
        fail("AES-GCM decryption could not start");

    unsigned char tag[kAesGcmTagSize];
    // Copied because the control call below takes a pointer to non-const data, while `sealed` is a
    // read-only view.
    std::copy_n(bytes(sealed) + cipherLength, kAesGcmTagSize, tag);
    QByteArray out(cipherLength, Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(ctx, target, &written, bytes(sealed), cipherLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag) != 1)
        fail("AES-GCM decryption failed");
    // The tag is compared here. Until this succeeds the bytes in `out` are unverified, so they are
    // dropped on failure and never returned.
    if (EVP_DecryptFinal_ex(ctx, target + written, &finalWritten) != 1)
        fail("Encrypted data failed its authentication check (damaged, or sealed with another key)");
    out.truncate(written + finalWritten);
    return out;
}

} // namespace corvane::crypto
