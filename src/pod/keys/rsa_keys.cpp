#include "pod/keys/rsa_keys.h"

#include "pod/keys/crypto_error.h"

#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace corvane::pod {

void PkeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

namespace {

struct EncoderDeleter {
    void operator()(OSSL_ENCODER_CTX* context) const { OSSL_ENCODER_CTX_free(context); }
};
struct DecoderDeleter {
    void operator()(OSSL_DECODER_CTX* context) const { OSSL_DECODER_CTX_free(context); }
};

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

QByteArray derFromText(QStringView text)
{
    QString base64;
    for (QStringView line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"-----"))
            continue;
        base64 += line;
    }
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw CryptoError("The key is not PEM or base64 text");
    return decoded.decoded;
}

PkeyPtr decodeDer(const QByteArray& der, const char* structure, int selection)
{
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderDeleter> context(
        OSSL_DECODER_CTX_new_for_pkey(&key, "DER", structure, "RSA", selection, nullptr, nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    size_t length = static_cast<size_t>(der.size());
    if (!context || OSSL_DECODER_from_data(context.get(), &data, &length) != 1 || !key)
        throw CryptoError("The key could not be read as an RSA key");
    PkeyPtr owned(key);
    if (length != 0 || !EVP_PKEY_is_a(key, "RSA"))
        throw CryptoError("The key could not be read as an RSA key");
    return owned;
}

QString encodePem(EVP_PKEY* key, int selection)
{
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderDeleter> context(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!context || OSSL_ENCODER_to_data(context.get(), &data, &length) != 1)
        throw CryptoError("The key could not be written as PEM");
    QString pem = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    OPENSSL_clear_free(data, length);
    return pem;
}

} // namespace

RsaKeyPairPem generateRsaKeyPair(int bits)
{
    PkeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key)
        throw CryptoError("RSA key generation failed");
    return {rsaPrivateKeyPem(key.get()), rsaPublicKeyPem(key.get())};
}

PkeyPtr readRsaPublicKey(QStringView text)
{
    const QByteArray der = derFromText(text);
    const auto tags = innerTags(der);
    // SubjectPublicKeyInfo opens with the AlgorithmIdentifier SEQUENCE; PKCS#1
    // RSAPublicKey with the modulus INTEGER.
    if (tags && tags->first == kSequenceTag)
        return decodeDer(der, "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY);
    if (tags && tags->first == kIntegerTag && tags->second == kIntegerTag)
        return decodeDer(der, "type-specific", EVP_PKEY_PUBLIC_KEY);
    throw CryptoError("The key is neither a PKCS#1 nor a SubjectPublicKeyInfo RSA public key");
}

PkeyPtr readRsaPrivateKey(QStringView text)
{
    QByteArray der = derFromText(text);
    struct Cleanse {
        QByteArray& bytes;
        ~Cleanse() { OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size())); }
    } cleanse{der};
    const auto tags = innerTags(der);
    // Both open with a version INTEGER; PKCS#8 goes on with the AlgorithmIdentifier
    // SEQUENCE, PKCS#1 with the modulus INTEGER.
    if (tags && tags->first == kIntegerTag && tags->second == kSequenceTag)
        return decodeDer(der, "PrivateKeyInfo", EVP_PKEY_KEYPAIR);
    if (tags && tags->first == kIntegerTag && tags->second == kIntegerTag)
        return decodeDer(der, "type-specific", EVP_PKEY_KEYPAIR);
    throw CryptoError("The key is neither a PKCS#1 nor a PKCS#8 RSA private key");
}

QString rsaPublicKeyPem(EVP_PKEY* key)
{
    return encodePem(key, EVP_PKEY_PUBLIC_KEY);
}

QString rsaPrivateKeyPem(EVP_PKEY* key)
{
    return encodePem(key, EVP_PKEY_KEYPAIR);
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

} // namespace corvane::pod
