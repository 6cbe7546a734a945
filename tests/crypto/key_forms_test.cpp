// RSA keys in every text form the readers meet, malformed ones included. The AES modes and
// the PEM forms of public keys are checked against their known-answer vectors in pod_keys;
// the JWK numbers and envelopes in store_crypto.

#include "crypto/crypto_error.h"
#include "crypto/rsa_keys.h"
#include "pod_keys/known_vectors.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::crypto {
namespace {

namespace vectors = test::vectors;

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

QString base64Of(QByteArray der)
{
    return QString::fromLatin1(der.toBase64());
}

QByteArray derOf(const char* pem)
{
    return QByteArray::fromBase64(pemBody(text(pem)).toLatin1());
}

/// PEM text with `label` around `body`, lines of 64 characters.
QString pem(const char* label, const QString& body)
{
    QString out = QStringLiteral("-----BEGIN %1-----\n").arg(QLatin1String(label));
    for (qsizetype i = 0; i < body.size(); i += 64)
        out += body.mid(i, 64) + u'\n';
    return out + QStringLiteral("-----END %1-----\n").arg(QLatin1String(label));
}

struct PrivateKeyCase {
    const char* name;
    QString text;
    bool reads;  // as the PKCS#1 vector's key
};

class PrivateKeyTexts : public testing::TestWithParam<PrivateKeyCase> {};

TEST_P(PrivateKeyTexts, ReadAsTheOneKeyOrFailWithCryptoError)
{
    const PrivateKeyCase& c = GetParam();
    if (c.reads) {
        EXPECT_EQ(RsaPrivateKey::fromPem(c.text).pkcs1Pem(), text(vectors::kRsaPrivatePkcs1));
    } else {
        EXPECT_THROW(RsaPrivateKey::fromPem(c.text), CryptoError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PrivateKeyTexts,
    testing::Values(
        PrivateKeyCase{"Pkcs1", text(vectors::kRsaPrivatePkcs1), true},
        PrivateKeyCase{"Pkcs8", text(vectors::kRsaPrivatePkcs8), true},
        // The structure decides, not the label: a PKCS#8 body under the PKCS#1 label.
        PrivateKeyCase{"Pkcs8LabelledPkcs1", pem("RSA PRIVATE KEY", pemBody(text(vectors::kRsaPrivatePkcs8))), true},
        PrivateKeyCase{"ExplanatoryTextAndCrLf",
                       QStringLiteral("Key of the test user\r\n") + text(vectors::kRsaPrivatePkcs1).replace("\n", "\r\n")
                           + QStringLiteral("trailing words\r\n"),
                       true},
        PrivateKeyCase{"BareBase64", pemBody(text(vectors::kRsaPrivatePkcs1)), true},
        PrivateKeyCase{"Empty", QString(), false},
        PrivateKeyCase{"Encrypted",
                       QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n")
                           + pemBody(text(vectors::kRsaPrivatePkcs1)) + QStringLiteral("\n-----END RSA PRIVATE KEY-----\n"),
                       false},
        PrivateKeyCase{"PublicKeyLabel", pem("PUBLIC KEY", pemBody(text(vectors::kRsaPrivatePkcs1))), false},
        PrivateKeyCase{"CertificateLabel", pem("CERTIFICATE", pemBody(text(vectors::kRsaPrivatePkcs1))), false},
        PrivateKeyCase{"NoEndLine", text(vectors::kRsaPrivatePkcs1).section(QStringLiteral("-----END"), 0, 0), false},
        PrivateKeyCase{"EndLineOfAnotherLabel",
                       text(vectors::kRsaPrivatePkcs1).replace(QStringLiteral("END RSA PRIVATE"), QStringLiteral("END PRIVATE")),
                       false},
        PrivateKeyCase{"NotBase64", pem("RSA PRIVATE KEY", QStringLiteral("not*base64")), false},
        PrivateKeyCase{"TruncatedDer", pem("RSA PRIVATE KEY", base64Of(derOf(vectors::kRsaPrivatePkcs1).chopped(7))), false},
        PrivateKeyCase{"TrailingByte",
                       pem("RSA PRIVATE KEY", base64Of(derOf(vectors::kRsaPrivatePkcs1) + QByteArray(1, '\0'))), false},
        PrivateKeyCase{"PublicKeyDer", pem("RSA PRIVATE KEY", pemBody(text(vectors::kRsaPublicPkcs1))), false}),
    [](const testing::TestParamInfo<PrivateKeyCase>& info) { return std::string(info.param.name); });

struct PublicJwkCase {
    const char* name;
    std::optional<QString> kty;  // none: "RSA"
    std::optional<QString> n;    // none: the vector key's
    std::optional<QString> e;
};

class MalformedPublicJwk : public testing::TestWithParam<PublicJwkCase> {};

TEST_P(MalformedPublicJwk, IsRefused)
{
    RsaPublicJwk jwk = RsaPublicKey::fromPem(text(vectors::kRsaPublicPkcs1)).jwk();
    const PublicJwkCase& c = GetParam();
    jwk.kty = c.kty.value_or(jwk.kty);
    jwk.n = c.n.value_or(jwk.n);
    jwk.e = c.e.value_or(jwk.e);
    EXPECT_THROW(RsaPublicKey::fromJwk(jwk), CryptoError);
}

INSTANTIATE_TEST_SUITE_P(
    Members, MalformedPublicJwk,
    testing::Values(PublicJwkCase{"NotRsa", QStringLiteral("EC"), {}, {}},
                    PublicJwkCase{"EmptyExponent", {}, {}, QString()},
                    PublicJwkCase{"PaddedNumber", {}, {}, QStringLiteral("AQAB==")},
                    PublicJwkCase{"StandardAlphabet", {}, {}, QStringLiteral("A+/B")},
                    PublicJwkCase{"EmptyModulus", {}, QString(), {}}),
    [](const testing::TestParamInfo<PublicJwkCase>& info) { return std::string(info.param.name); });

TEST(RsaKeyForms, JwkFormsGiveBackThePkcs1Pem)
{
    const RsaPrivateKey key = RsaPrivateKey::fromPem(text(vectors::kRsaPrivatePkcs8));
    EXPECT_EQ(RsaPrivateKey::fromJwk(key.jwk()).pkcs1Pem(), text(vectors::kRsaPrivatePkcs1));
    EXPECT_EQ(RsaPublicKey::fromJwk(key.publicKey().jwk()).pkcs1Pem(), text(vectors::kRsaPublicPkcs1));
    EXPECT_EQ(key.publicKey().bits(), key.bits());
}

TEST(RsaKeyForms, AnEmptyKeyFailsEveryUse)
{
    EXPECT_THROW(RsaPublicKey().jwk(), CryptoError);
    EXPECT_THROW(RsaPublicKey().pkcs1Pem(), CryptoError);
    EXPECT_THROW(RsaPrivateKey().publicKey(), CryptoError);
    EXPECT_THROW(RsaPrivateKey().pkcs1Pem(), CryptoError);
    EXPECT_EQ(RsaPublicKey().bits(), 0);
}

} // namespace
} // namespace corvane::crypto
