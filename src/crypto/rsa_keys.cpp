#include "crypto/rsa_keys.h"

#include "crypto/crypto_error.h"
#include "crypto/secret_bytes.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::crypto {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw CryptoError(what);
}

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;

std::shared_ptr<EVP_PKEY> adopt(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// --- Text to DER ---

enum class KeyKind { Public, Private };

bool isLabelOf(QStringView label, KeyKind kind)
{
    if (kind == KeyKind::Public)
        return label == u"RSA PUBLIC KEY" || label == u"PUBLIC KEY";
    return label == u"RSA PRIVATE KEY" || label == u"PRIVATE KEY";
}

/// The base64 text a key is given in: the body of the first PEM block (explanatory text
/// around it is allowed, RFC 7468), or, with no BEGIN line at all, the whole text.
QStringView base64Body(QStringView text, KeyKind kind)
{
    static constexpr QStringView begin = u"-----BEGIN ";
    static constexpr QStringView dashes = u"-----";
    const qsizetype start = text.indexOf(begin);
    if (start < 0)
        return text;
    const qsizetype labelStart = start + begin.size();
    const qsizetype labelEnd = text.indexOf(dashes, labelStart);
    if (labelEnd < 0)
        fail("The key's PEM text has no complete BEGIN line");
    const QStringView label = text.sliced(labelStart, labelEnd - labelStart);
    if (!isLabelOf(label, kind))
        fail(kind == KeyKind::Public ? "The PEM text is not an RSA public key"
                                     : "The PEM text is not an RSA private key");
    const qsizetype bodyStart = labelEnd + dashes.size();
    const QString end = QStringLiteral("-----END ") + label.toString() + QStringLiteral("-----");
    const qsizetype bodyEnd = text.indexOf(end, bodyStart);
    if (bodyEnd < 0)
        fail("The key's PEM text has no END line");
    const QStringView body = text.sliced(bodyStart, bodyEnd - bodyStart);
    if (body.contains(u':'))
        fail("Encrypted PEM keys are not supported");  // headers such as Proc-Type
    return body;
}

QByteArray derFromText(QStringView text, KeyKind kind)
{
    const QStringView body = base64Body(text, kind);
    QByteArray base64;
    base64.reserve(body.size());
    for (const QChar c : body) {
        if (c.isSpace())
            continue;
        if (c.unicode() > 0x7f) {
            wipe(base64);
            fail("The key is not PEM or base64 text");
        }
        base64.append(static_cast<char>(c.unicode()));
    }
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    wipe(base64);
    if (!decoded || decoded.decoded.isEmpty())
        fail("The key is not PEM or base64 text");
    return std::move(decoded.decoded);
}

// --- DER structure ---

constexpr unsigned char kSequenceTag = 0x30;
constexpr unsigned char kIntegerTag = 0x02;

// One DER element: its tag and where its content lies.
struct DerElement {
    unsigned char tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
};

std::optional<DerElement> readDerElement(const QByteArray& der, qsizetype pos, qsizetype limit)
{
    if (pos + 2 > limit)
        return std::nullopt;
    DerElement element;
    element.tag = static_cast<unsigned char>(der[pos]);
    const auto first = static_cast<unsigned char>(der[pos + 1]);
    pos += 2;
    qsizetype length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        const int octets = first & 0x7f;
        if (octets == 0 || octets > 4 || pos + octets > limit)
            return std::nullopt;
        for (int i = 0; i < octets; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[pos++]);
    }
    if (length > limit - pos)
        return std::nullopt;
    element.contentStart = pos;
    element.contentEnd = pos + length;
    return element;
}

// The tags of the first two elements inside the single top-level SEQUENCE that spans
// all of `der`; 0 for an element that is missing.
std::optional<std::pair<unsigned char, unsigned char>> innerTags(const QByteArray& der)
{
    const auto outer = readDerElement(der, 0, der.size());
    if (!outer || outer->tag != kSequenceTag || outer->contentEnd != der.size())
        return std::nullopt;
    const auto first = readDerElement(der, outer->contentStart, outer->contentEnd);
    if (!first)
        return std::nullopt;
    const auto second = readDerElement(der, first->contentEnd, outer->contentEnd);
    return std::make_pair(first->tag, second ? second->tag : static_cast<unsigned char>(0));
}

struct DecoderDeleter {
    void operator()(OSSL_DECODER_CTX* context) const { OSSL_DECODER_CTX_free(context); }
};
struct EncoderDeleter {
    void operator()(OSSL_ENCODER_CTX* context) const { OSSL_ENCODER_CTX_free(context); }
};

std::shared_ptr<EVP_PKEY> decodeDer(const QByteArray& der, const char* structure, int selection)
{
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderDeleter> context(
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", structure, "RSA", selection, nullptr, nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    size_t length = static_cast<size_t>(der.size());
    const bool decoded = context && OSSL_DECODER_from_data(context.get(), &data, &length) == 1 && key;
    std::shared_ptr<EVP_PKEY> owned = key ? adopt(key) : nullptr;
    if (!decoded || length != 0 || !EVP_PKEY_is_a(key, "RSA"))
        fail("The key could not be read as an RSA key");
    return owned;
}

QString encodePem(EVP_PKEY* key, int selection)
{
    if (!key)
        fail("No RSA key");
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderDeleter> context(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!context || OSSL_ENCODER_to_data(context.get(), &data, &length) != 1)
        fail("The key could not be written as PEM");
    QString pem = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    OPENSSL_clear_free(data, length);
    return pem;
}

// --- Numbers ---

Bignum bnParam(const EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn)
        fail("The RSA key lacks one of its numbers");
    return Bignum(bn);
}

Bignum fromJwkInt(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || text.contains(u'='))
        fail("A JSON Web Key number is not base64url");
    const SecretBytes bytes(std::move(decoded.decoded));
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.bytes().constData()),
                           static_cast<int>(bytes.size()), nullptr);
    if (!bn)
        fail("A JSON Web Key number could not be read");
    return Bignum(bn);
}

/// The parameters hold copies of private numbers: wipe them before freeing.
void clearAndFree(OSSL_PARAM* params)
{
    if (!params)
        return;
    for (OSSL_PARAM* param = params; param->key; ++param) {
        if (param->data && param->data_size > 0)
            OPENSSL_cleanse(param->data, param->data_size);
    }
    OSSL_PARAM_free(params);
}

using NamedNumber = std::pair<const char*, const BIGNUM*>;

std::shared_ptr<EVP_PKEY> importNumbers(const NamedNumber* numbers, size_t count, int selection)
{
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (!builder)
        fail("The RSA key could not be imported");
    bool pushed = true;
    for (size_t i = 0; i < count; ++i)
        pushed = pushed && OSSL_PARAM_BLD_push_BN(builder, numbers[i].first, numbers[i].second) == 1;
    OSSL_PARAM* params = pushed ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    const bool imported = params && context && EVP_PKEY_fromdata_init(context) == 1
        && EVP_PKEY_fromdata(context, &key, selection, params) == 1;
    EVP_PKEY_CTX_free(context);
    clearAndFree(params);
    if (!imported) {
        EVP_PKEY_free(key);
        fail("The RSA key could not be imported");
    }
    return adopt(key);
}

using JwkNumber = std::pair<const char*, const QString*>;

std::shared_ptr<EVP_PKEY> importJwk(const JwkNumber* numbers, size_t count, int selection, const QString& kty)
{
    if (kty != QStringLiteral("RSA"))
        fail("The JSON Web Key is not an RSA key");
    std::vector<Bignum> values;
    std::vector<NamedNumber> named;
    values.reserve(count);
    named.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        values.push_back(fromJwkInt(*numbers[i].second));
        named.emplace_back(numbers[i].first, values.back().get());
    }
    return importNumbers(named.data(), named.size(), selection);
}

} // namespace

QString _jwkInt(const BIGNUM* number)
{
    const int length = BN_num_bytes(number);
    QByteArray bytes(length > 0 ? length : 1, '\0');
    if (length > 0)
        BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    const QByteArray encoded = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    wipe(bytes);
    return QString::fromLatin1(encoded);
}

// --- Public keys ---

RsaPublicKey RsaPublicKey::fromPem(QStringView text)
{
    const QByteArray der = derFromText(text, KeyKind::Public);
    const auto tags = innerTags(der);
    RsaPublicKey key;
    // SubjectPublicKeyInfo opens with the AlgorithmIdentifier SEQUENCE; PKCS#1
    // RSAPublicKey with the modulus INTEGER.
    if (tags && tags->first == kSequenceTag)
        key.m_key = decodeDer(der, "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY);
    else if (tags && tags->first == kIntegerTag && tags->second == kIntegerTag)
        key.m_key = decodeDer(der, "type-specific", EVP_PKEY_PUBLIC_KEY);
    else
        fail("The key is neither a PKCS#1 nor a SubjectPublicKeyInfo RSA public key");
    return key;
}

RsaPublicKey RsaPublicKey::fromJwk(const RsaPublicJwk& jwk)
{
    const std::array<JwkNumber, 2> numbers{{{OSSL_PKEY_PARAM_RSA_N, &jwk.n}, {OSSL_PKEY_PARAM_RSA_E, &jwk.e}}};
    RsaPublicKey key;
    key.m_key = importJwk(numbers.data(), numbers.size(), EVP_PKEY_PUBLIC_KEY, jwk.kty);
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

QString RsaPublicKey::pkcs1Pem() const
{
    return encodePem(m_key.get(), EVP_PKEY_PUBLIC_KEY);
}

int RsaPublicKey::bits() const
{
    return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}

// --- Private keys ---

RsaPrivateKey RsaPrivateKey::generate(int bits)
{
    EVP_PKEY* generated = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!generated)
        fail("RSA key generation failed");
    RsaPrivateKey key;
    key.m_key = adopt(generated);
    return key;
}

RsaPrivateKey RsaPrivateKey::fromPem(QStringView text)
{
    const SecretBytes der(derFromText(text, KeyKind::Private));
    const auto tags = innerTags(der.bytes());
    RsaPrivateKey key;
    // Both open with a version INTEGER; PKCS#8 goes on with the AlgorithmIdentifier
    // SEQUENCE, PKCS#1 with the modulus INTEGER.
    if (tags && tags->first == kIntegerTag && tags->second == kSequenceTag)
        key.m_key = decodeDer(der.bytes(), "PrivateKeyInfo", EVP_PKEY_KEYPAIR);
    else if (tags && tags->first == kIntegerTag && tags->second == kIntegerTag)
        key.m_key = decodeDer(der.bytes(), "type-specific", EVP_PKEY_KEYPAIR);
    else
        fail("The key is neither a PKCS#1 nor a PKCS#8 RSA private key");
    return key;
}

RsaPrivateKey RsaPrivateKey::fromJwk(const RsaPrivateJwk& jwk)
{
    const std::array<JwkNumber, 8> numbers{{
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
    key.m_key = importJwk(numbers.data(), numbers.size(), EVP_PKEY_KEYPAIR, jwk.kty);
    return key;
}

RsaPrivateJwk RsaPrivateKey::jwk() const
{
    if (!m_key)
        fail("No RSA private key");
    const EVP_PKEY* key = m_key.get();
    RsaPrivateJwk jwk;
    jwk.n = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_N).get());
    jwk.e = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_E).get());
    jwk.d = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_D).get());
    jwk.p = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR1).get());
    jwk.q = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR2).get());
    // PKCS#1 and PKCS#8 keys carry the CRT numbers (d mod (p-1), d mod (q-1), q^-1 mod p);
    // taking them avoids arithmetic on secret numbers here.
    jwk.dp = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT1).get());
    jwk.dq = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT2).get());
    jwk.qi = _jwkInt(bnParam(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get());
    return jwk;
}

RsaPublicKey RsaPrivateKey::publicKey() const
{
    if (!m_key)
        fail("No RSA private key");
    const Bignum n = bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_N);
    const Bignum e = bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_E);
    const std::array<NamedNumber, 2> numbers{{{OSSL_PKEY_PARAM_RSA_N, n.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}}};
    RsaPublicKey half;
    half.m_key = importNumbers(numbers.data(), numbers.size(), EVP_PKEY_PUBLIC_KEY);
    return half;
}

QString RsaPrivateKey::pkcs1Pem() const
{
    return encodePem(m_key.get(), EVP_PKEY_KEYPAIR);
}

int RsaPrivateKey::bits() const
{
    return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}

RsaKeyPairPem generateRsaKeyPairPem(int bits)
{
    const RsaPrivateKey key = RsaPrivateKey::generate(bits);
    return {key.pkcs1Pem(), key.publicKey().pkcs1Pem()};
}

QString pemBody(QStringView pem)
{
    QString body;
    for (QStringView line : pem.split(u'\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(u"-----"))
            body += line;
    }
    return body;
}

} // namespace corvane::crypto
