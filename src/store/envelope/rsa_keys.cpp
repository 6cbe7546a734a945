/*
 * Turns PEM text and JSON Web Key numbers into OpenSSL RSA keys and back. PEM text is cut into
 * label and DER, decoded into a temporary key, written out as JWK numbers and imported again, so a
 * key from PEM and one from a JWK are built by the same import. Failures found here leave as
 * MailCryptoError with fixed texts that carry no part of the input. Copies of a key object share
 * one EVP_PKEY.
 */
#include "store/envelope/rsa_keys.h"

#include "store/envelope/mail_crypto_error.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::store {
namespace {

[[noreturn]] void fail(const char* what)
{
    throw MailCryptoError(what);
}

struct BnFree {
    // Wipes the number before freeing it, as the same deleter serves private factors and public
    // moduli.
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;

// Takes over the caller's reference; the key is freed with the last copy of the shared pointer.
std::shared_ptr<EVP_PKEY> adopt(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

/// Cleared when it goes out of scope: holds DER of private keys.
class SecretBytes {
public:
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes()
    {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), static_cast<size_t>(m_bytes.size()));
    }
    // No copies: QByteArray shares its buffer, and `data()` on a shared one detaches, so the
    // destructor would wipe a fresh copy and leave the original.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

struct PemBlock {
    QString label;
    QByteArray der;
};

/// The first PEM block of `text`: its label and decoded body. Explanatory text around the
/// block is allowed (RFC 7468); headers inside it (encrypted PEM) are not.
std::optional<PemBlock> firstPemBlock(QStringView text)
{
    static const QString begin = QStringLiteral("-----BEGIN ");
    const qsizetype start = text.indexOf(begin);
    if (start < 0)
        return std::nullopt;
    const qsizetype labelStart = start + begin.size();
    const qsizetype labelEnd = text.indexOf(QStringLiteral("-----"), labelStart);
    if (labelEnd < 0)
        return std::nullopt;
    const QStringView label = text.sliced(labelStart, labelEnd - labelStart);
    // A line break here means the BEGIN line has no closing dashes of its own and the search ran
    // on into later text.
    if (label.contains(u'\n'))
        return std::nullopt;
    // The END line must repeat the same label, otherwise the block counts as unterminated.
    const QString end = QStringLiteral("-----END ") + label.toString() + QStringLiteral("-----");
    const qsizetype bodyStart = labelEnd + 5;
    const qsizetype bodyEnd = text.indexOf(end, bodyStart);
    if (bodyEnd < 0)
        return std::nullopt;
    const QStringView body = text.sliced(bodyStart, bodyEnd - bodyStart);
    // A colon is not base64 but occurs in headers such as "Proc-Type: 4,ENCRYPTED", so encrypted
    // PEM of that form stops here.
    if (body.contains(u':'))
        return std::nullopt;
    QByteArray base64;
    base64.reserve(body.size());
    for (const QChar c : body) {
        // Line breaks must go first, because the strict decoding below stops at any character
        // outside the alphabet.
        if (c.isSpace())
            continue;
        // Tested before narrowing to char, which keeps the low byte only: U+0141 would otherwise
        // pass as "A" (0x41).
        if (c.unicode() > 0x7f)
            return std::nullopt;
        base64.append(static_cast<char>(c.unicode()));
    }
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    OPENSSL_cleanse(base64.data(), static_cast<size_t>(base64.size()));
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return PemBlock{label.toString(), std::move(decoded.decoded)};
}

// Returns a new key that the caller must adopt or free, or null on failure. `structure` names the
// DER layout to expect, and the fixed "RSA" refuses other key types.
EVP_PKEY* decodeDer(const QByteArray& der, const char* structure, int selection)
{
    EVP_PKEY* key = nullptr;
    // The decoder keeps the address of `key` and fills it during OSSL_DECODER_from_data, so the
    // variable must outlive the decoder.
    OSSL_DECODER_CTX* decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", structure, "RSA", selection, nullptr, nullptr);
    if (!decoder)
        return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    size_t length = static_cast<size_t>(der.size());
    const bool decoded = OSSL_DECODER_from_data(decoder, &data, &length) == 1;
    OSSL_DECODER_CTX_free(decoder);
    if (!decoded) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

Bignum bnParam(const EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number; the returned Bignum then owns it.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn)
        fail("The RSA key lacks one of its numbers");
    return Bignum(bn);
}

// The reverse of `_jwkInt`: "AQAB" decodes to the bytes 01 00 01, which read as big-endian give
// 65537.
Bignum fromJwkInt(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // An empty text is refused too, so a JWK with an unset number fails here instead of importing
    // as zero. Padding is refused because JWK numbers are written without it.
    if (!decoded || decoded.decoded.isEmpty() || text.contains(u'='))
        fail("A JSON Web Key number is not base64url");
    SecretBytes bytes(std::move(decoded.decoded));
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.bytes().constData()),
                           static_cast<int>(bytes.bytes().size()), nullptr);
    if (!bn)
        fail("A JSON Web Key number could not be read");
    return Bignum(bn);
}

using NamedNumber = std::pair<const char*, const QString*>;

/// The parameters hold copies of private numbers: wipe them before freeing.
void clearAndFree(OSSL_PARAM* params)
{
    if (!params)
        return;
    // The array ends at the entry whose key is null.
    for (OSSL_PARAM* param = params; param->key; ++param) {
        if (param->data && param->data_size > 0)
            OPENSSL_cleanse(param->data, param->data_size);
    }
    OSSL_PARAM_free(params);
}

// Reads the numbers, gathers them under their OpenSSL names and builds the key from them.
// `selection` must match the numbers given: public for n and e, key pair for all eight.
std::shared_ptr<EVP_PKEY> importRsa(const NamedNumber* numbers, size_t count, int selection, const QString& kty)
{
    if (kty != QStringLiteral("RSA"))
        fail("The JSON Web Key is not an RSA key");
    // The builder only points to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so
    // they must stay alive in this vector until then.
    std::vector<Bignum> values;
    values.reserve(count);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (!builder)
        fail("The RSA key could not be imported");
    bool pushed = true;
    for (size_t i = 0; i < count; ++i) {
        values.push_back(fromJwkInt(*numbers[i].second));
        // After one failed push nothing more is pushed, and `params` stays null below.
        pushed = pushed && OSSL_PARAM_BLD_push_BN(builder, numbers[i].first, values.back().get()) == 1;
    }
    OSSL_PARAM* params = pushed ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failure, so a null `params` or `context` never reaches the
    // import calls.
    const bool imported = params && context && EVP_PKEY_fromdata_init(context) == 1
        && EVP_PKEY_fromdata(context, &key, selection, params) == 1;
    // Both are released before the result is looked at, so a failed import frees the context and
    // wipes the parameters as well.
    EVP_PKEY_CTX_free(context);
    clearAndFree(params);
    if (!imported) {
        EVP_PKEY_free(key);
        fail("The RSA key could not be imported");
    }
    return adopt(key);
}

} // namespace

QString _jwkInt(const BIGNUM* number)
{
    const int length = BN_num_bytes(number);
    // BN_num_bytes gives 0 for the number 0; the buffer then keeps its single zero byte, which
    // encodes as "AA". For 256 the bytes are 01 00 and the text is "AQA".
    QByteArray bytes(length > 0 ? length : 1, '\0');
    if (length > 0)
        BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    const QByteArray encoded = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(encoded);
}

// The body is neither checked nor wrapped at 64 characters; `firstPemBlock` ignores white space,
// and a malformed body fails when the PEM is parsed.
QString rsaPublicKeyPemFromBody(QStringView base64Body)
{
    return QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\n") + base64Body.toString()
        + QStringLiteral("\n-----END RSA PUBLIC KEY-----");
}

// --- Public keys ---

RsaPublicKey RsaPublicKey::fromPkcs1Pem(QStringView pem)
{
    const auto block = firstPemBlock(pem);
    // The label "PUBLIC KEY" stands for a different layout (SubjectPublicKeyInfo), which the
    // PKCS#1 decoding below does not ask for.
    if (!block || block->label != QStringLiteral("RSA PUBLIC KEY"))
        fail("The text is not an RSA PUBLIC KEY in PEM form");
    EVP_PKEY* parsed = decodeDer(block->der, "type-specific", EVP_PKEY_PUBLIC_KEY);
    if (!parsed)
        fail("The RSA public key could not be read");
    RsaPublicKey wrapped;
    // Adopted before `jwk()` runs, so the parsed key is freed even if that throws.
    wrapped.m_key = adopt(parsed);
    return fromJwk(wrapped.jwk());
}

RsaPublicKey RsaPublicKey::fromJwk(const RsaPublicJwk& jwk)
{
    const std::array<NamedNumber, 2> numbers{{{OSSL_PKEY_PARAM_RSA_N, &jwk.n}, {OSSL_PKEY_PARAM_RSA_E, &jwk.e}}};
    RsaPublicKey key;
    key.m_key = importRsa(numbers.data(), numbers.size(), EVP_PKEY_PUBLIC_KEY, jwk.kty);
    return key;
}

RsaPublicJwk RsaPublicKey::jwk() const
{
    if (!m_key)
        fail("No RSA public key");
    RsaPublicJwk jwk;
    jwk.n = _jwkInt(bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_N).get());
    jwk.e = _jwkInt(bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_E).get());
    return jwk;
}

int RsaPublicKey::bits() const
{
    // A null key gives 0 here, whereas `jwk()` throws.
    return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}

// --- Private keys ---

RsaPrivateKey RsaPrivateKey::fromPem(QStringView pem)
{
    auto block = firstPemBlock(pem);
    if (!block)
        fail("The text is not an RSA private key in PEM form");
    // Moved into the wiping holder before the label is judged, so the DER is also cleared when an
    // unknown label throws.
    const SecretBytes der(std::move(block->der));
    const char* structure = nullptr;
    // Labels must match exactly: "ENCRYPTED PRIVATE KEY" and "EC PRIVATE KEY" fit neither branch
    // and are refused.
    if (block->label == QStringLiteral("RSA PRIVATE KEY"))
        structure = "type-specific";  // PKCS#1
    else if (block->label == QStringLiteral("PRIVATE KEY"))
        structure = "PrivateKeyInfo";  // PKCS#8
    else
        fail("The text is not an RSA private key in PEM form");
    EVP_PKEY* parsed = decodeDer(der.bytes(), structure, EVP_PKEY_KEYPAIR);
    if (!parsed)
        fail("The RSA private key could not be read");
    RsaPrivateKey wrapped;
    wrapped.m_key = adopt(parsed);
    return fromJwk(wrapped.jwk());
}

RsaPrivateKey RsaPrivateKey::fromJwk(const RsaPrivateJwk& jwk)
{
    // All eight numbers are required: a JWK with only n, e and d fails at the empty p.
    const std::array<NamedNumber, 8> numbers{{
        {OSSL_PKEY_PARAM_RSA_N, &jwk.n},
        {OSSL_PKEY_PARAM_RSA_E, &jwk.e},
        {OSSL_PKEY_PARAM_RSA_D, &jwk.d},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, &jwk.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &jwk.q},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, &jwk.dp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &jwk.dq},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &jwk.qi},
    }};
    RsaPrivateKey key;
    key.m_key = importRsa(numbers.data(), numbers.size(), EVP_PKEY_KEYPAIR, jwk.kty);
    return key;
}

RsaPrivateJwk RsaPrivateKey::jwk() const
{
    if (!m_key)
        fail("No RSA private key");
    const EVP_PKEY* key = m_key.get();
    RsaPrivateJwk jwk;
    // The temporary Bignum lives until the end of the statement, so each number is wiped as soon
    // as its text is made.
    jwk.n = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_N).get());
    jwk.e = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_E).get());
    jwk.d = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_D).get());
    jwk.p = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR1).get());
    jwk.q = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR2).get());
    // PKCS#1 and PKCS#8 keys carry the CRT numbers (d mod (p-1), d mod (q-1), q^-1 mod p);
    // taking them avoids arithmetic on secret numbers here.
    jwk.dp = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT1).get());
    // With p = 11, q = 3 and d = 7, dp is 7, dq is 1 and qi is 4, since 3 * 4 = 12 leaves 1 mod
    // 11.
    jwk.dq = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT2).get());
    jwk.qi = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get());
    return jwk;
}

RsaPublicKey RsaPrivateKey::publicKey() const
{
    // Goes through the full private JWK, so a null key throws "No RSA private key"; only n and e
    // are passed on.
    const RsaPrivateJwk full = jwk();
    RsaPublicJwk half;
    half.n = full.n;
    half.e = full.e;
    return RsaPublicKey::fromJwk(half);
}

} // namespace corvane::store
