#include "known_vectors.h"

#include "base/format_constants.h"
#include "crypto/aes.h"
#include "crypto/crypto_error.h"
#include "crypto/rsa_keys.h"
#include "crypto/secure_random.h"
#include "pod/keys/key_derivation.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace corvane::crypto;
using namespace corvane::pod;
namespace vectors = corvane::test::vectors;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray fromBase64(const char* text)
{
    return QByteArray::fromBase64(text);
}

} // namespace

struct CipherCase {
    const char* name;
    QByteArray (*encrypt)(const QByteArray&, const QByteArray&, const QByteArray&);
    QByteArray (*decrypt)(const QByteArray&, const QByteArray&, const QByteArray&);
    const char* ivHex;
    const char* plain;
    const char* cipherBase64;
};

class CipherVectors : public testing::TestWithParam<CipherCase> {};

TEST_P(CipherVectors, MatchOpenSslBothWays)
{
    const CipherCase& c = GetParam();
    const QByteArray key = hex(vectors::kKeyHex);
    const QByteArray iv = hex(c.ivHex);
    EXPECT_EQ(c.encrypt(key, iv, QByteArray(c.plain)).toBase64(), QByteArray(c.cipherBase64));
    EXPECT_EQ(c.decrypt(key, iv, fromBase64(c.cipherBase64)), QByteArray(c.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Aes256, CipherVectors,
    testing::Values(
        CipherCase{"CtrUtf8AcrossCounterCarry", aes256CtrEncrypt, aes256CtrDecrypt, vectors::kCtrIvHex,
                   vectors::kCtrPlain, vectors::kCtrCipher},
        CipherCase{"CtrAlignedGetsWholePaddingBlock", aes256CtrEncrypt, aes256CtrDecrypt, vectors::kCtrIvHex,
                   vectors::kCtrAlignedPlain, vectors::kCtrAlignedCipher},
        CipherCase{"CbcPem", aes256CbcEncrypt, aes256CbcDecrypt, vectors::kCbcIvHex, vectors::kCbcPlain,
                   vectors::kCbcCipher}),
    [](const testing::TestParamInfo<CipherCase>& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    QByteArray (*damage)(QByteArray);
};

class DamagedCtrCipher : public testing::TestWithParam<DamagedCase> {};

// Counter mode has no integrity of its own; what can be caught is the padding.
TEST_P(DamagedCtrCipher, FailsOnPadding)
{
    const QByteArray cipher = GetParam().damage(fromBase64(vectors::kCtrCipher));
    EXPECT_THROW(aes256CtrDecrypt(hex(vectors::kKeyHex), hex(vectors::kCtrIvHex), cipher), CryptoError);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DamagedCtrCipher,
    testing::Values(DamagedCase{"Empty", [](QByteArray) { return QByteArray(); }},
                    DamagedCase{"TruncatedMidBlock", [](QByteArray c) { return c.left(c.size() - 5); }},
                    DamagedCase{"LastBlockMissing", [](QByteArray c) { return c.left(c.size() - 16); }},
                    DamagedCase{"PaddingLengthAboveBlock",  // 0x10 becomes 0x11
                                [](QByteArray c) {
                                    c[c.size() - 1] = static_cast<char>(c[c.size() - 1] ^ 0x01);
                                    return c;
                                }},
                    DamagedCase{"PaddingRunBroken",
                                [](QByteArray c) {
                                    c[c.size() - 3] = static_cast<char>(c[c.size() - 3] ^ 0x40);
                                    return c;
                                }}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(Aes, CbcRejectsWrongKeyOrDamage)
{
    const QByteArray cipher = fromBase64(vectors::kCbcCipher);
    QByteArray otherKey = hex(vectors::kKeyHex);
    otherKey[0] = 'x';
    // A wrong key decrypts the last block to noise; its padding is then almost surely invalid.
    EXPECT_THROW(aes256CbcDecrypt(otherKey, hex(vectors::kCbcIvHex), cipher), CryptoError);
    EXPECT_THROW(aes256CbcDecrypt(hex(vectors::kKeyHex), hex(vectors::kCbcIvHex), cipher.left(20)), CryptoError);
    EXPECT_THROW(aes256CtrEncrypt(QByteArray(16, 'k'), hex(vectors::kCtrIvHex), "x"), CryptoError);
}

TEST(Aes, FreshIvChangesCiphertext)
{
    const QByteArray key = secureRandomBytes(kAesKeySize);
    const QByteArray a = aes256CtrEncrypt(key, secureRandomBytes(kAesIvSize), "same text");
    const QByteArray b = aes256CtrEncrypt(key, secureRandomBytes(kAesIvSize), "same text");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 16);
}

class DerivationVectors : public testing::TestWithParam<vectors::DerivationVector> {};

TEST_P(DerivationVectors, Argon2idHkdfAndVersion1MatchIndependentTools)
{
    const vectors::DerivationVector& v = GetParam();
    const QString key = QString::fromUtf8(v.securityKey);
    const QByteArray salt(vectors::kSalt);
    EXPECT_EQ(argon2id(key.toUtf8(), salt).toHex(), QByteArray(v.argon2Hex));
    const DerivedKeys keys = deriveKeysV2(key, salt);
    EXPECT_EQ(keys.masterKey.toHex(), QByteArray(v.masterKeyHex));
    EXPECT_EQ(keys.verification, QString::fromLatin1(v.verification));
    const DerivedKeys legacy = deriveKeysV1(key);
    EXPECT_EQ(legacy.verification, QString::fromLatin1(v.v1Verification));
    EXPECT_EQ(legacy.masterKey, QByteArray(v.v1MasterKey));
}

INSTANTIATE_TEST_SUITE_P(Keys, DerivationVectors, testing::ValuesIn(vectors::kDerivations));

TEST(KeyDerivation, HkdfMatchesRfc5869FirstCase)
{
    const QByteArray okm = hkdfSha256(QByteArray(22, '\x0b'), hex("000102030405060708090a0b0c"),
                                      QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm.toHex(), QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

TEST(KeyDerivation, LabelsHaveTheirFixedLengthsAndDiffer)
{
    EXPECT_EQ(corvane::format::kMasterKeyLabel.size(), 22u);
    EXPECT_EQ(corvane::format::kVerificationLabel.size(), 24u);
    EXPECT_NE(corvane::format::kMasterKeyLabel, corvane::format::kVerificationLabel);
}

TEST(KeyDerivation, CountsArgon2Runs)
{
    const int before = argon2idRunCount();
    argon2id("pw", QByteArray(16, 's'));
    EXPECT_EQ(argon2idRunCount(), before + 1);
}

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
};

class ConstantTimeCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(ConstantTimeCompare, ComparesWholeTexts)
{
    EXPECT_EQ(constantTimeEquals(QString::fromUtf8(GetParam().a), QString::fromUtf8(GetParam().b)), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstantTimeCompare,
                         testing::Values(CompareCase{"abc", "abc", true}, CompareCase{"", "", true},
                                         CompareCase{"abc", "abd", false}, CompareCase{"abc", "ab", false},
                                         CompareCase{"ab", "abc", false}, CompareCase{"", "a", false},
                                         CompareCase{"abcdef", "abcdeF", false}));

// Each form must be recognised by its structure, whatever label its PEM carries.
struct PublicKeyCase {
    const char* name;
    QString text;
};

class PublicKeyForms : public testing::TestWithParam<PublicKeyCase> {};

TEST_P(PublicKeyForms, ReadAsTheSameKeyAndWrittenAsPkcs1)
{
    EXPECT_EQ(RsaPublicKey::fromPem(GetParam().text).pkcs1Pem(), QString::fromLatin1(vectors::kRsaPublicPkcs1));
}

namespace {

QString relabelled(const char* pem, const char* from, const char* to)
{
    return QString::fromLatin1(pem).replace(QLatin1String(from), QLatin1String(to));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Forms, PublicKeyForms,
    testing::Values(PublicKeyCase{"Pkcs1", QString::fromLatin1(vectors::kRsaPublicPkcs1)},
                    PublicKeyCase{"Spki", QString::fromLatin1(vectors::kRsaPublicSpki)},
                    PublicKeyCase{"Pkcs1BareBase64", pemBody(QString::fromLatin1(vectors::kRsaPublicPkcs1))},
                    PublicKeyCase{"SpkiBareBase64", pemBody(QString::fromLatin1(vectors::kRsaPublicSpki))},
                    PublicKeyCase{"SpkiLabelledPkcs1",
                                  relabelled(vectors::kRsaPublicSpki, "PUBLIC KEY", "RSA PUBLIC KEY")},
                    PublicKeyCase{"Pkcs1LabelledSpki",
                                  relabelled(vectors::kRsaPublicPkcs1, "RSA PUBLIC KEY", "PUBLIC KEY")},
                    PublicKeyCase{"CrLfLines", QString::fromLatin1(vectors::kRsaPublicSpki).replace("\n", "\r\n")}),
    [](const testing::TestParamInfo<PublicKeyCase>& info) { return std::string(info.param.name); });

TEST(RsaKeys, PrivateKeyFormsReadAsOneKey)
{
    for (const char* pem : {vectors::kRsaPrivatePkcs1, vectors::kRsaPrivatePkcs8}) {
        const RsaPrivateKey key = RsaPrivateKey::fromPem(QString::fromLatin1(pem));
        EXPECT_EQ(key.pkcs1Pem(), QString::fromLatin1(vectors::kRsaPrivatePkcs1));
        EXPECT_EQ(key.publicKey().pkcs1Pem(), QString::fromLatin1(vectors::kRsaPublicPkcs1));
    }
}

TEST(RsaKeys, RejectsWhatIsNotAnRsaKey)
{
    const QStringList inputs{
        QString(),
        QStringLiteral("not base64 at all!"),
        QString::fromLatin1(QByteArray("hello world").toBase64()),
        // A private key where a public one is expected, and the reverse.
        QString::fromLatin1(vectors::kRsaPrivatePkcs1),
        // The SPKI body with trailing bytes after its SEQUENCE.
        QString::fromLatin1((QByteArray::fromBase64(pemBody(QString::fromLatin1(vectors::kRsaPublicSpki)).toLatin1()) +
                             QByteArray("\x00", 1))
                                .toBase64()),
    };
    for (const QString& input : inputs)
        EXPECT_THROW(RsaPublicKey::fromPem(input), CryptoError) << input.toStdString();
    EXPECT_THROW(RsaPrivateKey::fromPem(QString::fromLatin1(vectors::kRsaPublicSpki)), CryptoError);
    EXPECT_THROW(RsaPrivateKey::fromPem(QString::fromLatin1(vectors::kRsaPublicPkcs1)), CryptoError);
}

TEST(RsaKeys, GeneratedPairIsPkcs1AndMatches)
{
    const RsaKeyPairPem pair = generateRsaKeyPairPem(2048);
    EXPECT_TRUE(pair.privateKeyPem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_TRUE(pair.publicKeyPem.startsWith("-----BEGIN RSA PUBLIC KEY-----\n"));
    const RsaPrivateKey privateKey = RsaPrivateKey::fromPem(pair.privateKeyPem);
    EXPECT_EQ(privateKey.bits(), 2048);
    EXPECT_EQ(privateKey.publicKey().pkcs1Pem(), pair.publicKeyPem);
    EXPECT_FALSE(pemBody(pair.publicKeyPem).contains(u'\n'));
    EXPECT_FALSE(pemBody(pair.publicKeyPem).contains(u'-'));
}
