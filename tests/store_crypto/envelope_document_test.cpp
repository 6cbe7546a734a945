// The envelope document: its exact text, how readers recognise it, and the JWK numbers.

#include "crypto/rsa_keys.h"
#include "store/envelope/mail_envelope.h"
#include "store_crypto/test_keys.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <optional>

namespace corvane::store {
namespace {

TEST(EnvelopeDocument, IsWrittenByteForByte)
{
    const MailEnvelope envelope{QStringLiteral("S0VZ+/=="), QStringLiteral("SVY="), QStringLiteral("REFUQQ==")};
    EXPECT_EQ(envelope.toTurtle(),
              QStringLiteral("@prefix corvane: <https://w3id.org/corvane/mail#> .\n"
                             "\n"
                             "<>\n"
                             "    corvane:encKey \"S0VZ+/==\" ;\n"
                             "    corvane:iv \"SVY=\" ;\n"
                             "    corvane:encData \"REFUQQ==\" .\n"));
    EXPECT_EQ(MailEnvelope::fromTurtle(envelope.toTurtle()), envelope);
}

struct RecognitionCase {
    const char* name;
    QString text;
    std::optional<MailEnvelope> expected;
};

MailEnvelope abc()
{
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
}

class EnvelopeRecognition : public testing::TestWithParam<RecognitionCase> {};

TEST_P(EnvelopeRecognition, FindsTheThreeValuesOrNothing)
{
    EXPECT_EQ(MailEnvelope::fromTurtle(GetParam().text), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, EnvelopeRecognition,
    testing::Values(
        RecognitionCase{"as written", abc().toTurtle(), abc()},
        RecognitionCase{"lines in another order",
                        QStringLiteral("<> corvane:encData \"C\" .\n<> corvane:iv \"B\" .\n<> corvane:encKey \"A\" ."),
                        abc()},
        RecognitionCase{"extra lines, other prefix, no subject",
                        QStringLiteral("@prefix x: <urn:x#> .\n# note\ncorvane:encKey \"A\" ;\nx:other \"q\" ;\n"
                                       "corvane:iv \"B\" ;\ncorvane:encData \"C\" ."),
                        abc()},
        RecognitionCase{"tabs and line breaks before the value",
                        QStringLiteral("corvane:encKey\t\"A\" corvane:iv\n\n\"B\" corvane:encData \r\n \"C\""), abc()},
        RecognitionCase{"no-break space counts as white space",
                        QStringLiteral("corvane:encKey\u00a0\"A\" corvane:iv \"B\" corvane:encData \"C\""), abc()},
        RecognitionCase{"first match of each wins",
                        QStringLiteral("corvane:encKey \"A\" corvane:iv \"B\" corvane:encData \"C\" corvane:iv \"Z\""),
                        abc()},
        RecognitionCase{"a mention without a value is skipped",
                        QStringLiteral("# corvane:iv is the nonce\ncorvane:encKey \"A\" corvane:iv \"B\" corvane:encData \"C\""),
                        abc()},
        RecognitionCase{"empty values", QStringLiteral("corvane:encKey \"\" corvane:iv \"\" corvane:encData \"\""),
                        MailEnvelope{}},
        RecognitionCase{"missing iv", QStringLiteral("corvane:encKey \"A\" ;\ncorvane:encData \"C\" ."), std::nullopt},
        RecognitionCase{"missing encData", QStringLiteral("corvane:encKey \"A\" ;\ncorvane:iv \"B\" ."), std::nullopt},
        RecognitionCase{"missing encKey", QStringLiteral("corvane:iv \"B\" ;\ncorvane:encData \"C\" ."), std::nullopt},
        RecognitionCase{"no white space before the value",
                        QStringLiteral("corvane:encKey\"A\" corvane:iv \"B\" corvane:encData \"C\""), std::nullopt},
        RecognitionCase{"unclosed value", QStringLiteral("corvane:encKey \"A\" corvane:iv \"B\" corvane:encData \"C"),
                        std::nullopt},
        RecognitionCase{"case matters",
                        QStringLiteral("corvane:EncKey \"A\" corvane:iv \"B\" corvane:encData \"C\""), std::nullopt},
        RecognitionCase{"message JSON", QStringLiteral(R"({"id":"1","encKey":"A","iv":"B","encData":"C"})"),
                        std::nullopt},
        RecognitionCase{"empty text", QString(), std::nullopt}));

TEST(EnvelopeRecognition, IsLinearOnTextsFullOfAlmostMatches)
{
    // Many predicates without values, then one opening quote and no closing one.
    QString text = QStringLiteral("corvane:encKey ").repeated(200000) + QStringLiteral("corvane:encKey \"A");
    EXPECT_EQ(MailEnvelope::fromTurtle(text), std::nullopt);
}

struct JwkIntCase {
    const char* hex;
    const char* expected;
};

class JwkInt : public testing::TestWithParam<JwkIntCase> {};

TEST_P(JwkInt, EncodesTheMinimalBigEndianBytes)
{
    BIGNUM* number = nullptr;
    ASSERT_GT(BN_hex2bn(&number, GetParam().hex), 0);
    EXPECT_EQ(crypto::_jwkInt(number), QString::fromLatin1(GetParam().expected)) << GetParam().hex;
    BN_free(number);
}

INSTANTIATE_TEST_SUITE_P(Numbers, JwkInt,
                         testing::Values(JwkIntCase{"10001", "AQAB"},      // odd digit count: leading zero nibble
                                         JwkIntCase{"fff", "D_8"},         // base64url alphabet, no padding
                                         JwkIntCase{"ff", "_w"},
                                         JwkIntCase{"100", "AQA"},
                                         JwkIntCase{"80000000", "gAAAAA"},
                                         JwkIntCase{"0", "AA"}));

TEST(RsaKeys, PemFormsGiveTheSameJwkAndTheJwkImportsBack)
{
    const crypto::RsaPrivateKey pkcs1 = crypto::RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1);
    const crypto::RsaPrivateKey pkcs8 = crypto::RsaPrivateKey::fromPem(test::kPrivateKeyPkcs8);
    const crypto::RsaPrivateJwk jwk = pkcs1.jwk();
    EXPECT_EQ(jwk.kty, QStringLiteral("RSA"));
    EXPECT_EQ(jwk.e, QStringLiteral("AQAB"));
    EXPECT_EQ(QByteArray::fromBase64(jwk.n.toLatin1(), QByteArray::Base64UrlEncoding).size(), 256);
    for (const QString& number : {jwk.n, jwk.d, jwk.p, jwk.q, jwk.dp, jwk.dq, jwk.qi})
        EXPECT_FALSE(number.contains(u'=') || number.contains(u'+') || number.contains(u'/'));

    const auto same = [](const crypto::RsaPrivateJwk& a, const crypto::RsaPrivateJwk& b) {
        return a.n == b.n && a.e == b.e && a.d == b.d && a.p == b.p && a.q == b.q && a.dp == b.dp && a.dq == b.dq
            && a.qi == b.qi;
    };
    EXPECT_TRUE(same(pkcs8.jwk(), jwk));
    EXPECT_TRUE(same(crypto::RsaPrivateKey::fromJwk(jwk).jwk(), jwk));

    const crypto::RsaPublicKey published = crypto::RsaPublicKey::fromPem(test::kPublicKeyBody);
    EXPECT_EQ(published.jwk().n, jwk.n);
    EXPECT_EQ(published.jwk().e, jwk.e);
    EXPECT_EQ(published.bits(), 2048);
}

TEST(RsaKeys, RefusesWhatIsNotAnUnencryptedRsaKey)
{
    const QString encrypted = QStringLiteral(
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nAAAA\n"
        "-----END RSA PRIVATE KEY-----\n");
    for (const QString& text : {QString(), QStringLiteral("hello"), encrypted,
                                QStringLiteral("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----"),
                                QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----"),
                                test::kPrivateKeyPkcs1.left(300)}) {
        EXPECT_ANY_THROW(crypto::RsaPrivateKey::fromPem(text)) << text.toStdString();
    }
    EXPECT_ANY_THROW(crypto::RsaPublicKey::fromPem(u"bm90IGEga2V5"));
    EXPECT_ANY_THROW(crypto::RsaPublicKey::fromPem(test::kPrivateKeyPkcs1));
}

} // namespace
} // namespace corvane::store
