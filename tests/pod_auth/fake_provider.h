#pragma once
// A scripted Solid identity provider and resource server in one, for behaviours the real
// server does not show on demand: DPoP nonce challenges, a WebID that names another
// issuer, a redirect to another origin. It issues real ES256-signed tokens.

#include "pod/auth/jose.h"
#include "scripted_http_server.h"

#include <QStringList>

namespace corvane::test {

struct FakeProviderBehaviour {
    bool tokenEndpointWantsNonce = false;
    bool resourceWantsNonce = false;
    QStringList profileIssuers;  // empty: the provider itself
    QString redirectTarget;      // where GET /moved points
    qint64 expiresIn = 3600;     // lifetime of the access tokens it issues
};

class FakeProvider {
public:
    using Behaviour = FakeProviderBehaviour;
    explicit FakeProvider(Behaviour behaviour = {});

    QString issuer() const { return server.origin() + QStringLiteral("/"); }
    QString webId() const { return server.origin() + QStringLiteral("/profile/card#me"); }
    QUrl privateResource() const { return server.url(QStringLiteral("/private")); }
    /// Requests whose path is `path`.
    QList<ScriptedRequest> requestsTo(const QByteArray& path) const;
    void setTokenLifetime(qint64 seconds) { behaviour_.expiresIn = seconds; }

    static constexpr char kTokenNonce[] = "token-nonce-1";
    static constexpr char kResourceNonce[] = "resource-nonce-1";

    ScriptedHttpServer server;

private:
    ScriptedReply handle(const ScriptedRequest& request);

    Behaviour behaviour_;
    pod::PKey signingKey_;
    QByteArray accessToken_;
};

/// The claims of the DPoP proof a request carried (empty object when none).
nlohmann::json dpopClaimsOf(const ScriptedRequest& request);

} // namespace corvane::test
