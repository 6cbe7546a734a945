#pragma once
// What "Continue" needs to resume a sign-in, as one JSON text kept in the SecretStore (it
// holds the refresh token, the client secret and the DPoP private key, so never a file).

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane::pod {

enum class SignInGrant { AuthorizationCode, ClientCredentials };

struct StoredSession {
    SignInGrant grant = SignInGrant::AuthorizationCode;
    QString issuer;
    QString webId;
    QString clientId;
    QString clientSecret;  // empty for a public client
    QString refreshToken;  // empty for client credentials
    QByteArray dpopKeyPem;  // the key the refresh token is bound to

    QString toJson() const;
    /// None when `json` is not a complete stored session.
    static std::optional<StoredSession> fromJson(const QString& json);
};

} // namespace corvane::pod
