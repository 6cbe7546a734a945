#include "pod/auth/base64url.h"
#include "pod/auth/jose.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

TEST(Base64Url, RoundTripsAndRefusesAnythingButStrictUnpaddedText)
{
    EXPECT_EQ(base64UrlEncode(QByteArray("\xfb\xff\xbf", 3)), "-_-_");
    EXPECT_EQ(base64UrlDecode("-_-_"), QByteArray("\xfb\xff\xbf", 3));
    EXPECT_EQ(base64UrlDecode("aGk"), QByteArray("hi"));
    for (const char* bad : {"aGk=", "+/+/", "a b", "a", "aGk.", "aGk\n"})
        EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
}

TEST(Jose, CompactJwsNeedsThreePartsWithJsonObjectHeaderAndPayload)
{
    const QByteArray header = base64UrlEncode(R"({"alg":"ES256"})");
    const QByteArray payload = base64UrlEncode(R"({"a":1})");
    EXPECT_TRUE(parseCompactJws(header + '.' + payload + '.' + base64UrlEncode("sig")).has_value());
    for (const QByteArray& bad : {header + '.' + payload, header + '.' + payload + ".x.y",
                                  base64UrlEncode("[1]") + '.' + payload + ".c2ln",
                                  header + '.' + base64UrlEncode("not json") + ".c2ln", header + ".%%.c2ln"})
        EXPECT_FALSE(parseCompactJws(bad).has_value()) << bad.toStdString();
}

struct KeyCase {
    const char* alg;
    PKey (*make)();
};

PKey makeRsa()
{
    return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
}

class SignAndVerify : public testing::TestWithParam<KeyCase> {};

TEST_P(SignAndVerify, VerifiesWithTheKeyFromItsJwkAndRejectsTampering)
{
    const KeyCase& c = GetParam();
    const PKey key = c.make();
    const PKey other = c.make();
    const QByteArray token = signCompactJws({{"alg", c.alg}}, {{"sub", "me"}}, key.get());
    const auto jws = parseCompactJws(token);
    ASSERT_TRUE(jws);
    EXPECT_EQ(jws->payload["sub"], "me");
    const PKey fromJwk = publicKeyFromJwk(nlohmann::json(publicJwk(key.get())));
    ASSERT_TRUE(fromJwk);
    EXPECT_TRUE(verifyCompactJws(*jws, fromJwk.get()));
    EXPECT_FALSE(verifyCompactJws(*jws, other.get()));

    CompactJws tampered = *jws;
    const QByteArray otherToken = signCompactJws({{"alg", c.alg}}, {{"sub", "you"}}, other.get());
    tampered.signingInput = otherToken.left(otherToken.lastIndexOf('.'));
    EXPECT_FALSE(verifyCompactJws(tampered, fromJwk.get()));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SignAndVerify,
                         testing::Values(KeyCase{"ES256", generateP256Key}, KeyCase{"RS256", makeRsa}),
                         [](const auto& info) { return std::string(info.param.alg); });

TEST(Jose, Es256SignatureIsRawRAndSOf64Bytes)
{
    const PKey key = generateP256Key();
    const auto jws = parseCompactJws(signCompactJws({{"alg", "ES256"}}, {{"n", 1}}, key.get()));
    ASSERT_TRUE(jws);
    EXPECT_EQ(jws->signature.size(), 64);
}

TEST(Jose, RefusesAlgorithmsOtherThanEs256AndRs256AndKeysOfTheWrongKind)
{
    const PKey ec = generateP256Key();
    const PKey rsa = makeRsa();
    auto jws = parseCompactJws(signCompactJws({{"alg", "ES256"}}, {{"n", 1}}, ec.get()));
    ASSERT_TRUE(jws);
    EXPECT_FALSE(verifyCompactJws(*jws, rsa.get()));
    for (const char* alg : {"none", "HS256", "ES384"}) {
        CompactJws other = *jws;
        other.header["alg"] = alg;
        EXPECT_FALSE(verifyCompactJws(other, ec.get())) << alg;
    }
    EXPECT_THROW(signCompactJws({{"alg", "RS256"}}, {{"n", 1}}, ec.get()), std::runtime_error);
}

TEST(Jose, PrivateKeyPemRoundTrips)
{
    const PKey key = generateP256Key();
    const PKey again = privateKeyFromPem(privateKeyPem(key.get()));
    ASSERT_TRUE(again);
    EXPECT_EQ(publicJwk(again.get()), publicJwk(key.get()));
    EXPECT_FALSE(privateKeyFromPem("not a key"));
}

TEST(Jose, MalformedJwksGiveNoKey)
{
    const auto good = nlohmann::json(publicJwk(generateP256Key().get()));
    auto shortX = good;
    shortX["x"] = "AAAA";
    auto otherCurve = good;
    otherCurve["crv"] = "P-384";
    auto offCurve = good;
    offCurve["y"] = good["x"];
    for (const auto& jwk : {shortX, otherCurve, offCurve, nlohmann::json{{"kty", "oct"}, {"k", "AAAA"}}})
        EXPECT_FALSE(publicKeyFromJwk(jwk)) << jwk.dump();
}

} // namespace
} // namespace corvane::pod
