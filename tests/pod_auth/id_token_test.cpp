#include "pod/auth/id_token.h"
#include "pod/auth/jose.h"
#include "pod/auth/sign_in_error.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::pod {
namespace {

constexpr qint64 kNow = 1'800'000'000;
const char kIssuer[] = "https://id.example/";
const char kClient[] = "client-1";

struct Keys {
    PKey ec = generateP256Key();
    PKey rsa = PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
    PKey stranger = generateP256Key();

    nlohmann::json jwks() const
    {
        auto ecJwk = publicJwk(ec.get());
        ecJwk["kid"] = "ec-1";
        auto rsaJwk = publicJwk(rsa.get());
        rsaJwk["kid"] = "rsa-1";
        return {{"keys", {ecJwk, rsaJwk}}};
    }
};

const Keys& keys()
{
    static const Keys k;
    return k;
}

nlohmann::ordered_json goodClaims()
{
    return {{"iss", kIssuer},   {"aud", kClient},   {"sub", "alice"},
            {"iat", kNow - 10}, {"exp", kNow + 300}, {"webid", "https://pod.example/alice/profile/card#me"}};
}

struct TokenCase {
    const char* name;
    std::function<void(nlohmann::ordered_json& header, nlohmann::ordered_json& claims, EVP_PKEY*& key)> change;
    const char* rejection;  // nullptr: accepted
};

class IdTokenChecks : public testing::TestWithParam<TokenCase> {};

TEST_P(IdTokenChecks, AcceptOnlyAValidTokenForUsFromTheIssuer)
{
    const TokenCase& c = GetParam();
    nlohmann::ordered_json header{{"alg", "ES256"}, {"kid", "ec-1"}};
    nlohmann::ordered_json claims = goodClaims();
    EVP_PKEY* key = keys().ec.get();
    c.change(header, claims, key);
    const QByteArray token = signCompactJws(header, claims, key);
    const TokenExpectations expected{kIssuer, kClient, kNow};
    if (!c.rejection) {
        const auto verified = verifyProviderToken(token, keys().jwks(), expected);
        EXPECT_EQ(webIdClaim(verified), "https://pod.example/alice/profile/card#me");
        return;
    }
    try {
        webIdClaim(verifyProviderToken(token, keys().jwks(), expected));
        ADD_FAILURE() << "accepted";
    } catch (const SignInError& error) {
        EXPECT_EQ(std::string(error.what()), "The Solid server's sign-in token was rejected: " + std::string(c.rejection));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, IdTokenChecks,
    testing::Values(
        TokenCase{"Es256", [](auto&, auto&, auto*&) {}, nullptr},
        TokenCase{"Rs256",
                  [](auto& h, auto&, auto*& k) {
                      h = {{"alg", "RS256"}, {"kid", "rsa-1"}};
                      k = keys().rsa.get();
                  },
                  nullptr},
        TokenCase{"AudienceListWithUsAsAuthorisedParty",
                  [](auto&, auto& c, auto*&) {
                      c["aud"] = {kClient, "solid"};
                      c["azp"] = kClient;
                  },
                  nullptr},
        TokenCase{"WithinClockLeeway", [](auto&, auto& c, auto*&) { c["exp"] = kNow - 30; }, nullptr},
        TokenCase{"WrongIssuer", [](auto&, auto& c, auto*&) { c["iss"] = "https://id.example.evil/"; },
                  "it was not issued by https://id.example/."},
        TokenCase{"WrongAudience", [](auto&, auto& c, auto*&) { c["aud"] = "someone-else"; },
                  "it was issued for another application."},
        TokenCase{"AudienceListWithoutAuthorisedParty", [](auto&, auto& c, auto*&) { c["aud"] = {kClient, "other"}; },
                  "it was issued for another application."},
        TokenCase{"Expired", [](auto&, auto& c, auto*&) { c["exp"] = kNow - 61; }, "it has expired."},
        TokenCase{"NoExpiry", [](auto&, auto& c, auto*&) { c.erase("exp"); }, "it has no expiry."},
        TokenCase{"SignedByAStranger", [](auto&, auto&, auto*& k) { k = keys().stranger.get(); },
                  "its signature does not verify."},
        TokenCase{"KidOfAnotherKey", [](auto& h, auto&, auto*&) { h["kid"] = "rsa-1"; }, "its signature does not verify."},
        TokenCase{"NoWebId", [](auto&, auto& c, auto*&) { c.erase("webid"); }, "it names no WebID."},
        TokenCase{"WebIdNotAWebAddress", [](auto&, auto& c, auto*&) { c["webid"] = "urn:x:alice"; },
                  "its WebID is not a web address."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdTokenChecks, UnsignedAndMalformedTokensAreRejected)
{
    const TokenExpectations expected{kIssuer, kClient, kNow};
    const QByteArray valid = signCompactJws({{"alg", "ES256"}}, goodClaims(), keys().ec.get());
    const QByteArray unsigned_ = QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding
                                                                          | QByteArray::OmitTrailingEquals)
        + '.' + valid.split('.')[1] + '.';
    for (const QByteArray& token : {unsigned_, QByteArray("abc"), valid.left(valid.lastIndexOf('.'))})
        EXPECT_THROW(verifyProviderToken(token, keys().jwks(), expected), SignInError) << token.toStdString();
}

} // namespace
} // namespace corvane::pod
