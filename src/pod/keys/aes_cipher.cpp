/*
 * Encrypts and decrypts whole byte arrays with AES-256 through OpenSSL's EVP interface. All four
 * public functions go through runCipher, which makes a fresh context for each call, so no state is
 * shared. They differ in who handles padding: EVP does it for CBC, while the CTR pair pads before
 * encrypting and unpads after decrypting.
 */
#include "pod/keys/aes_cipher.h"

#include "pod/keys/crypto_error.h"

#include <openssl/evp.h>

#include <memory>

namespace corvane::pod {

namespace {

constexpr int kBlockSize = 16;

// Lets unique_ptr release the context on every way out of runCipher, the throws included.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

void checkKeyAndIv(const QByteArray& key, const QByteArray& iv)
{
    // EVP takes bare pointers and reads as many bytes as the cipher needs, so a shorter array
    // would be read past its end.
    if (key.size() != kAesKeySize || iv.size() != kAesIvSize)
        throw CryptoError("AES-256 needs a 32-byte key and a 16-byte IV");
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// One pass of EVP over `input`. With `padding` off the caller handles block alignment.
QByteArray runCipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, const QByteArray& key,
                     const QByteArray& iv, const QByteArray& input)
{
    checkKeyAndIv(key, iv);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1)
        throw CryptoError("Unable to start the AES cipher");
    EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0);
    // One spare block covers the padding EVP may add: 32 bytes in CBC become 48. The buffer starts
    // uninitialized, so the truncate below must cut it to the bytes really written.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, bytes(input), static_cast<int>(input.size())) != 1)
        throw CryptoError("The AES cipher failed");
    // Final writes behind what Update produced. When decrypting CBC, this is where EVP checks and
    // strips the padding.
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        throw CryptoError("The decrypted data has invalid padding");
    output.truncate(written + finalWritten);
    return output;
}

QByteArray pkcs7Pad(const QByteArray& plain)
{
    // 5 bytes get 11 bytes of value 11; 16 bytes, or none, get a full block of 16. The last byte
    // therefore tells how much to remove.
    const int padding = kBlockSize - static_cast<int>(plain.size() % kBlockSize);
    return plain + QByteArray(padding, static_cast<char>(padding));
}

QByteArray pkcs7Unpad(QByteArray padded)
{
    if (padded.isEmpty() || padded.size() % kBlockSize != 0)
        throw CryptoError("The decrypted data has invalid padding");
    const int padding = static_cast<unsigned char>(padded.back());
    // The range check comes before the loop: with at least 16 bytes present, a padding of 1 to 16
    // keeps the start index from going negative.
    if (padding < 1 || padding > kBlockSize)
        throw CryptoError("The decrypted data has invalid padding");
    for (qsizetype i = padded.size() - padding; i < padded.size(); ++i) {
        if (static_cast<unsigned char>(padded[i]) != padding)
            throw CryptoError("The decrypted data has invalid padding");
    }
    padded.chop(padding);
    return padded;
}

} // namespace

// OpenSSL's CTR mode increments the whole 16-byte counter block as one big-endian number,
// which is exactly the counter the format defines.
QByteArray aes256CtrEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    return runCipher(EVP_aes_256_ctr(), true, false, key, iv, pkcs7Pad(plain));
}

QByteArray aes256CtrDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    // CTR turns input of any length into some bytes without an error, so a bad length comes to
    // light only in pkcs7Unpad.
    return pkcs7Unpad(runCipher(EVP_aes_256_ctr(), false, false, key, iv, cipher));
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    return runCipher(EVP_aes_256_cbc(), true, true, key, iv, plain);
}

QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    // Checked up front so that a cut-off input is reported as such and not as bad padding.
    if (cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        throw CryptoError("The encrypted data is not a whole number of blocks");
    return runCipher(EVP_aes_256_cbc(), false, true, key, iv, cipher);
}

} // namespace corvane::pod
