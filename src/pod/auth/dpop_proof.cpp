/*
 * Builds the signed DPoP proof that accompanies one request. `makeDpopProofNow` supplies the time
 * and a random id, and `makeDpopProof` assembles the claims and has `signCompactJws` sign them.
 */
#include "pod/auth/dpop_proof.h"

#include "pod/auth/base64url.h"
#include "pod/auth/random_token.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace corvane::pod {

QString dpopHtu(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QByteArray accessTokenHash(const QString& accessToken)
{
    return base64UrlEncode(QCryptographicHash::hash(accessToken.toUtf8(), QCryptographicHash::Sha256));
}

QByteArray makeDpopProof(EVP_PKEY* key, const DpopProofInput& input)
{
    nlohmann::ordered_json header;
    header["typ"] = "dpop+jwt";
    header["alg"] = "ES256";
    // Only the public half goes into the header, so the receiver can check the signature with it.
    header["jwk"] = publicJwk(key);

    nlohmann::ordered_json claims;
    claims["htm"] = input.method.toStdString();
    claims["htu"] = dpopHtu(input.url).toStdString();
    claims["iat"] = input.issuedAt;
    claims["jti"] = input.jti.toStdString();
    // An empty token or nonce leaves its claim out altogether instead of sending an empty one.
    if (!input.accessToken.isEmpty())
        claims["ath"] = accessTokenHash(input.accessToken).toStdString();
    if (!input.nonce.isEmpty())
        claims["nonce"] = input.nonce.toStdString();
    return signCompactJws(header, claims, key);
}

QByteArray makeDpopProofNow(EVP_PKEY* key, QByteArray method, const QUrl& url, const QString& accessToken,
                            const QByteArray& nonce)
{
    // The values follow the field order of `DpopProofInput`. Time and id are taken anew on each
    // call, so a request sent again needs another call.
    return makeDpopProof(key, {std::move(method), url, accessToken, nonce, QDateTime::currentSecsSinceEpoch(),
                               randomUrlToken(16)});
}

} // namespace corvane::pod
