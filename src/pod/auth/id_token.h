#pragma once
// Checks of the tokens an OpenID provider hands us: signature against the provider's
// published keys (JWKS), issuer, audience and expiry. Throws SignInError on any failure.

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

namespace corvane::pod {

struct TokenExpectations {
    QString issuer;      // exact "iss"
    QString audience;    // must be in "aud" (and "azp" when several); empty: not checked
    qint64 now = 0;      // seconds since the epoch
    qint64 leeway = 60;  // tolerated clock difference, seconds
};

/// The verified claims of `token`, a JWT signed by one of the keys in `jwks` ({"keys": [...]}).
nlohmann::json verifyProviderToken(QByteArrayView token, const nlohmann::json& jwks, const TokenExpectations& expected);

/// The "webid" claim; throws SignInError when it is missing or not an http(s) URL.
QString webIdClaim(const nlohmann::json& claims);

} // namespace corvane::pod
