#pragma once
// DPoP proofs (RFC 9449): a JWT signed with the session's own P-256 key that binds one
// request (method and URL) and, on resource requests, the access token to that key.

#include "pod/auth/jose.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace corvane::pod {

struct DpopProofInput {
    QByteArray method;
    QUrl url;
    QString accessToken;  // empty at the token endpoint (no ath then)
    QByteArray nonce;     // empty until the server asks for one
    qint64 issuedAt = 0;  // seconds since the epoch
    QByteArray jti;       // unique per proof
};

/// The proof JWT: header {typ "dpop+jwt", alg "ES256", jwk}, claims htm, htu, iat, jti,
/// and ath / nonce when given.
QByteArray makeDpopProof(EVP_PKEY* key, const DpopProofInput& input);
/// A proof for a request sent now, with a random jti.
QByteArray makeDpopProofNow(EVP_PKEY* key, QByteArray method, const QUrl& url, const QString& accessToken,
                            const QByteArray& nonce);

/// The htu claim: the URL without query and fragment.
QString dpopHtu(const QUrl& url);
/// The ath claim: base64url of the SHA-256 of the access token.
QByteArray accessTokenHash(const QString& accessToken);

} // namespace corvane::pod
