#pragma once
// Who this program is to the OpenID provider: the client profile document (a URL the
// provider fetches) when the provider can reach it, else a dynamically registered client.

#include "pod/auth/plain_http.h"
#include "pod/auth/provider_discovery.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace corvane::pod {

struct ClientIdentity {
    QString clientId;
    QString clientSecret;  // empty for a public client (the usual case)
};

/// The scope every browser sign-in asks for; offline_access brings a refresh token.
inline constexpr char kSignInScope[] = "openid webid offline_access";

/// Registers a public native client for `redirectUri` at the provider's registration
/// endpoint (authorization code and refresh token grants). Throws SignInError.
QCoro::Task<ClientIdentity> registerClient(PlainHttp& http, const ProviderConfiguration& provider, QUrl redirectUri);

/// True when the document at `profileDocument` is a client identifier document for itself
/// that lists `redirectUri`, so a provider fetching it would accept this sign-in.
QCoro::Task<bool> clientProfileDocumentUsable(PlainHttp& http, QUrl profileDocument, QUrl redirectUri);

/// The client identity for a browser sign-in: registration for a loopback issuer (which
/// cannot fetch the product's web site) or when the profile document is not usable.
QCoro::Task<ClientIdentity> chooseClientIdentity(PlainHttp& http, const ProviderConfiguration& provider,
                                                 QUrl profileDocument, QUrl redirectUri);

} // namespace corvane::pod
