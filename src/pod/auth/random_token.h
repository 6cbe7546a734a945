#pragma once
// Unguessable values for OAuth (state, PKCE verifier) and DPoP (jti).

#include <QByteArray>

namespace corvane::pod {

/// `bytes` bytes from the system's secure random source, base64url-encoded.
QByteArray randomUrlToken(int bytes);

} // namespace corvane::pod
