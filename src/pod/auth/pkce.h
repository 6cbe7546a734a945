#pragma once
// PKCE (RFC 7636) with the S256 method: the browser flow's code is useless to anyone who
// intercepts it without the verifier that never leaves this process.

#include <QByteArray>
#include <QByteArrayView>

namespace corvane::pod {

struct Pkce {
    QByteArray verifier;   // 43 characters of base64url
    QByteArray challenge;  // base64url(SHA-256(verifier))
};

Pkce makePkce();
QByteArray pkceS256Challenge(QByteArrayView verifier);

} // namespace corvane::pod
