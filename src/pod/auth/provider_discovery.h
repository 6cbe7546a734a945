#pragma once
// OpenID provider discovery: the issuer's /.well-known/openid-configuration and its JWKS.

#include "pod/auth/plain_http.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace corvane::pod {

struct ProviderConfiguration {
    QString issuer;  // exactly as the provider states it (the "iss" of its tokens)
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl registrationEndpoint;  // empty when the provider offers no dynamic registration
    QUrl jwksUri;
    bool issParameterSupported = false;  // authorization responses carry "iss"
};

/// The server address a user typed, as an issuer URL: https assumed when no scheme is
/// given, a trailing "/" added to an empty path.
QUrl normaliseServerUrl(const QString& server);
/// Two issuer URLs name the same issuer (equal but for a trailing "/").
bool sameIssuer(const QString& a, const QString& b);
/// True for http(s) URLs whose host is localhost or a loopback address.
bool isLoopbackUrl(const QUrl& url);

/// Throws SignInError: unreachable server, or not a Solid server (no usable configuration).
QCoro::Task<ProviderConfiguration> discoverProvider(PlainHttp& http, QUrl server);
/// The provider's signing keys ({"keys": [...]}). Throws SignInError.
QCoro::Task<nlohmann::json> fetchProviderKeys(PlainHttp& http, QUrl jwksUri);

} // namespace corvane::pod
