/*
 * Makes PKCE pairs; the challenge hashes the verifier's base64url text, not the 32 random bytes
 * behind that text.
 */
#include "pod/auth/pkce.h"

#include "pod/auth/base64url.h"
#include "pod/auth/random_token.h"

#include <QCryptographicHash>

namespace corvane::pod {

QByteArray pkceS256Challenge(QByteArrayView verifier)
{
    return base64UrlEncode(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

Pkce makePkce()
{
    Pkce pkce;
    pkce.verifier = randomUrlToken(32);
    pkce.challenge = pkceS256Challenge(pkce.verifier);
    return pkce;
}

} // namespace corvane::pod
