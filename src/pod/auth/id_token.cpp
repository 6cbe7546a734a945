/*
 * Checks a provider's token and hands back its claims, and reads the WebID from them. The order is
 * parse, signature, issuer, audience, expiry, and the first check to fail throws with its reason.
 * `webIdClaim` does not verify anything about the signature, so it should be given claims that
 * `verifyProviderToken` returned.
 */
#include "pod/auth/id_token.h"

#include "pod/auth/jose.h"
#include "pod/auth/sign_in_error.h"

#include <QUrl>

#include <string>

namespace corvane::pod {
namespace {

[[noreturn]] void reject(const QString& reason)
{
    throw SignInError(QStringLiteral("The Solid server's sign-in token was rejected: %1.").arg(reason).toStdString());
}

bool signedByAnyKey(const CompactJws& jws, const nlohmann::json& jwks)
{
    const auto keys = jwks.find("keys");
    if (keys == jwks.end() || !keys->is_array())
        return false;
    const auto kid = jws.header.find("kid");
    for (const auto& jwk : *keys) {
        if (!jwk.is_object())
            continue;
        // A key that states no use remains a candidate; one marked for something else, such as
        // encryption, is passed over.
        if (jwk.contains("use") && jwk["use"] != "sig")
            continue;
        // With a key id, only the key of that id may have signed.
        if (kid != jws.header.end() && jwk.contains("kid") && jwk["kid"] != *kid)
            continue;
        // An unsupported or malformed key comes back null, which `verifyCompactJws` answers with
        // false, so one odd entry does not stop the search.
        if (verifyCompactJws(jws, publicKeyFromJwk(jwk).get()))
            return true;
    }
    return false;
}

bool audienceHolds(const nlohmann::json& claims, const std::string& audience)
{
    const auto aud = claims.find("aud");
    if (aud == claims.end())
        return false;
    // `aud` may be a single string or an array; in the single form `azp` is not consulted.
    if (aud->is_string())
        return *aud == audience;
    if (!aud->is_array())
        return false;
    bool found = false;
    for (const auto& entry : *aud)
        found = found || entry == audience;
    // Several audiences: the authorised party must be us.
    if (found && aud->size() > 1)
        return claims.value("azp", std::string()) == audience;
    return found;
}

} // namespace

nlohmann::json verifyProviderToken(QByteArrayView token, const nlohmann::json& jwks, const TokenExpectations& expected)
{
    const auto jws = parseCompactJws(token);
    if (!jws)
        reject(QStringLiteral("it is malformed"));
    // The signature comes before the claims are looked at, so no decision rests on an unsigned
    // payload.
    if (!signedByAnyKey(*jws, jwks))
        reject(QStringLiteral("its signature does not verify"));
    const nlohmann::json& claims = jws->payload;
    if (claims.value("iss", std::string()) != expected.issuer.toStdString())
        reject(QStringLiteral("it was not issued by %1").arg(expected.issuer));
    if (!expected.audience.isEmpty() && !audienceHolds(claims, expected.audience.toStdString()))
        reject(QStringLiteral("it was issued for another application"));
    const auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number())
        reject(QStringLiteral("it has no expiry"));
    // The leeway extends the token's life: with `exp` 1000 and leeway 60 it still passes at 1060
    // and is refused at 1061. Doubles are used because the claim may be a fractional number.
    if (exp->get<double>() + static_cast<double>(expected.leeway) < static_cast<double>(expected.now))
        reject(QStringLiteral("it has expired"));
    return claims;
}

QString webIdClaim(const nlohmann::json& claims)
{
    const auto webId = claims.find("webid");
    if (webId == claims.end() || !webId->is_string())
        reject(QStringLiteral("it names no WebID"));
    const QString text = QString::fromStdString(webId->get<std::string>());
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        reject(QStringLiteral("its WebID is not a web address"));
    // The text is returned as the token wrote it, not as QUrl would print it, so later comparisons
    // see the original spelling.
    return text;
}

} // namespace corvane::pod
