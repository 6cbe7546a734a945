/*
 * Checks the DPoP proofs sent with requests and the handling of the nonces that servers ask for.
 * Each proof is parsed to compare its header and claims with the request, then verified by calling
 * OpenSSL directly, so that an error shared by signing and parsing cannot hide. Two tables drive
 * the parameterized tests: one of requests with the URL claim they should give, one of responses
 * that are or are not a demand for a nonce. The last test covers which nonce is found again for
 * which URL.
 */
#include "pod/auth/base64url.h"
#include "pod/auth/dpop_nonces.h"
#include "pod/auth/dpop_proof.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

// Verifies an ES256 JWS with OpenSSL directly, from the jwk in its own header, so the
// check does not lean on the code under test (the plain EC_KEY/ECDSA calls are deprecated
// in OpenSSL 3 but are the most direct statement of what a verifier does).
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
bool opensslVerifiesWithHeaderJwk(const QByteArray& token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return false;
    const auto header = nlohmann::json::parse(base64UrlDecode(parts[0]).value_or("").toStdString());
    const QByteArray x = base64UrlDecode(QByteArray::fromStdString(header["jwk"]["x"])).value_or("");
    const QByteArray y = base64UrlDecode(QByteArray::fromStdString(header["jwk"]["y"])).value_or("");
    const QByteArray raw = base64UrlDecode(parts[2]).value_or("");
    // An ES256 signature in a JWS is the two numbers r and s as 32 bytes each, one after the
    // other, not the DER form that OpenSSL uses elsewhere.
    if (raw.size() != 64)
        return false;

    EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* bx = BN_bin2bn(reinterpret_cast<const unsigned char*>(x.data()), int(x.size()), nullptr);
    BIGNUM* by = BN_bin2bn(reinterpret_cast<const unsigned char*>(y.data()), int(y.size()), nullptr);
    // Fails when the coordinates are not a point on the curve. The result is kept and not returned
    // at once, so that the frees below always run.
    const bool keyOk = EC_KEY_set_public_key_affine_coordinates(ec, bx, by) == 1;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // set0 hands both new numbers over to `sig`, which frees them. bx and by are only copied into
    // the key, so they are freed separately.
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
    // The signature covers the encoded header and payload with the dot between them, not the
    // decoded JSON.
    const QByteArray digest = QCryptographicHash::hash(parts[0] + '.' + parts[1], QCryptographicHash::Sha256);
    // Compared with 1 because the call returns 0 for a wrong signature but -1 for an error, which
    // would count as true.
    const bool ok = keyOk
        && ECDSA_do_verify(reinterpret_cast<const unsigned char*>(digest.data()), int(digest.size()), sig, ec) == 1;
    ECDSA_SIG_free(sig);
    BN_free(bx);
    BN_free(by);
    EC_KEY_free(ec);
    return ok;
}
#pragma clang diagnostic pop

struct ProofCase {
    const char* name;
    QByteArray method;
    QUrl url;
    // Empty means a request without a token, whose proof must have no ath claim.
    QString accessToken;
    // Empty means that the nonce claim must be absent, not present with an empty value.
    QByteArray nonce;
    const char* expectedHtu;
};

class DpopProofShape : public testing::TestWithParam<ProofCase> {};

TEST_P(DpopProofShape, HasTheRfc9449HeaderAndClaimsAndAValidSignature)
{
    const ProofCase& c = GetParam();
    const PKey key = generateP256Key();
    // A fixed time and jti make these claims predictable; makeDpopProofNow, tested further down,
    // fills them in by itself.
    const QByteArray proof = makeDpopProof(key.get(), {c.method, c.url, c.accessToken, c.nonce, 1700000000, "jti-1"});
    const auto jws = parseCompactJws(proof);
    ASSERT_TRUE(jws);

    EXPECT_EQ(jws->header["typ"], "dpop+jwt");
    EXPECT_EQ(jws->header["alg"], "ES256");
    EXPECT_EQ(jws->header["jwk"], nlohmann::json(publicJwk(key.get())));
    // "d" is the member of a JWK that holds the private key.
    EXPECT_FALSE(jws->header["jwk"].contains("d")) << "the private part must never be sent";

    EXPECT_EQ(jws->payload["htm"], c.method.toStdString());
    EXPECT_EQ(jws->payload["htu"], c.expectedHtu);
    EXPECT_EQ(jws->payload["iat"], 1700000000);
    EXPECT_EQ(jws->payload["jti"], "jti-1");
    if (c.accessToken.isEmpty()) {
        EXPECT_FALSE(jws->payload.contains("ath"));
    } else {
        // The proof is tied to the token by the base64url form of the token's SHA-256 hash, not by
        // the token itself.
        const QByteArray expected
            = base64UrlEncode(QCryptographicHash::hash(c.accessToken.toUtf8(), QCryptographicHash::Sha256));
        EXPECT_EQ(jws->payload["ath"], expected.toStdString());
    }
    EXPECT_EQ(jws->payload.contains("nonce"), !c.nonce.isEmpty());
    if (!c.nonce.isEmpty())
        EXPECT_EQ(jws->payload["nonce"], c.nonce.toStdString());

    EXPECT_TRUE(opensslVerifiesWithHeaderJwk(proof));
    QByteArray forged = proof;
    // Changes the last but one character of the payload, and swapping A for B ensures that it
    // really differs. The key and the signature's length stay as they were, so the refusal must
    // come from the verification itself.
    forged[forged.lastIndexOf('.') - 2] = forged[forged.lastIndexOf('.') - 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(opensslVerifiesWithHeaderJwk(forged));
}

// The htu claim loses the query and fragment but keeps percent-encoding: "/a%20b/" must not turn
// into a path with a space.
INSTANTIATE_TEST_SUITE_P(
    Requests, DpopProofShape,
    testing::Values(
        ProofCase{"TokenEndpoint", "POST", QUrl("http://localhost:3000/.oidc/token"), {}, {},
                  "http://localhost:3000/.oidc/token"},
        ProofCase{"ResourceDropsQueryAndFragment", "GET", QUrl("https://pod.example/alice/x.ttl?v=1#frag"),
                  QStringLiteral("token-abc"), {}, "https://pod.example/alice/x.ttl"},
        ProofCase{"WithNonce", "PUT", QUrl("https://pod.example/a%20b/"), QStringLiteral("t"), "n-123",
                  "https://pod.example/a%20b/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DpopProof, EveryProofHasItsOwnJtiAndTheCurrentTime)
{
    const PKey key = generateP256Key();
    const auto a = parseCompactJws(makeDpopProofNow(key.get(), "GET", QUrl("https://x.example/"), {}, {}));
    const auto b = parseCompactJws(makeDpopProofNow(key.get(), "GET", QUrl("https://x.example/"), {}, {}));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->payload["jti"], b->payload["jti"]);
    // The five minutes leave room for a slow run, yet still catch a time in milliseconds or a
    // fixed one.
    EXPECT_NEAR(a->payload["iat"].get<double>(), double(QDateTime::currentSecsSinceEpoch()), 300.0);
}

struct ChallengeCase {
    const char* name;
    int status;
    HttpHeaders headers;
    QByteArray body;
    // True only when the response both names the use_dpop_nonce error and supplies a nonce to
    // retry with.
    bool isChallenge;
};

class NonceChallenge : public testing::TestWithParam<ChallengeCase> {};

TEST_P(NonceChallenge, IsRecognisedOnlyWithTheErrorAndANonce)
{
    const ChallengeCase& c = GetParam();
    HttpResponse response;
    response.status = c.status;
    response.headers = c.headers;
    response.body = c.body;
    EXPECT_EQ(isDpopNonceChallenge(response), c.isChallenge);
}

// A 401 names the error in WWW-Authenticate, a 400 from the token endpoint in its JSON body.
// Header names match in either case. The 200 response carries a nonce too, but there is nothing to
// retry.
INSTANTIATE_TEST_SUITE_P(
    Responses, NonceChallenge,
    testing::Values(
        ChallengeCase{"Resource401", 401,
                      {{"WWW-Authenticate", R"(DPoP error="use_dpop_nonce", error_description="x")"}, {"DPoP-Nonce", "n"}},
                      {}, true},
        ChallengeCase{"Resource401LowerCaseHeaders", 401,
                      {{"www-authenticate", R"(DPoP algs="ES256", error="use_dpop_nonce")"}, {"dpop-nonce", "n"}}, {}, true},
        ChallengeCase{"Token400", 400, {{"DPoP-Nonce", "n"}}, R"({"error":"use_dpop_nonce"})", true},
        ChallengeCase{"Resource401WithoutNonceHeader", 401, {{"WWW-Authenticate", R"(DPoP error="use_dpop_nonce")"}},
                      {}, false},
        ChallengeCase{"Resource401OtherError", 401,
                      {{"WWW-Authenticate", R"(DPoP error="invalid_token")"}, {"DPoP-Nonce", "n"}}, {}, false},
        ChallengeCase{"Token400OtherError", 400, {{"DPoP-Nonce", "n"}}, R"({"error":"invalid_grant"})", false},
        ChallengeCase{"Success", 200, {{"DPoP-Nonce", "n"}}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DpopNonces, AreKeptPerOrigin)
{
    DpopNonces nonces;
    HttpResponse response;
    response.headers = {{"DPoP-Nonce", "n-1"}};
    // The path and query of this URL must not matter: the next lookup uses another path on the
    // same host.
    nonces.remember(QUrl("https://a.example/x/y?q"), response);
    EXPECT_EQ(nonces.nonceFor(QUrl("https://a.example/other")), "n-1");
    // An origin with no nonce yet gives an empty value, which makeDpopProof takes as no nonce
    // claim.
    EXPECT_EQ(nonces.nonceFor(QUrl("https://b.example/x/y")), "");
    // The same host under another scheme is another origin.
    EXPECT_EQ(nonces.nonceFor(QUrl("http://a.example/x/y")), "");
}

} // namespace
} // namespace corvane::pod
