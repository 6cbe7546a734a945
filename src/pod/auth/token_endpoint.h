#pragma once
// Requests to the provider's token endpoint with a DPoP proof, answering one DPoP-Nonce
// challenge; the answer must be a DPoP-bound token.

#include "pod/auth/dpop_nonces.h"
#include "pod/auth/jose.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/sign_in_error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace corvane::pod {

using FormFields = QList<QPair<QString, QString>>;

/// application/x-www-form-urlencoded, every byte outside the unreserved set escaped.
QByteArray formEncode(const FormFields& fields);
/// The HTTP Basic value of a client id and secret (RFC 6749 section 2.3.1: each form-encoded first).
QByteArray clientBasicAuthorization(const QString& clientId, const QString& clientSecret);

struct TokenResponse {
    QString accessToken;
    QString idToken;       // empty when the grant gives none
    QString refreshToken;  // empty when the grant gives none
    qint64 expiresIn = 0;  // seconds; 0 when not said
};

/// The token endpoint said no; `error` is its OAuth error code (e.g. "invalid_grant").
class TokenRequestRefused : public SignInError {
public:
    TokenRequestRefused(const std::string& text, QString error) : SignInError(text), error_(std::move(error)) {}
    const QString& error() const { return error_; }

private:
    QString error_;
};

/// POSTs `fields` to `tokenEndpoint` with a DPoP proof by `dpopKey` (and the client's
/// Basic authorization when `basicAuthorization` is not empty).
QCoro::Task<TokenResponse> requestToken(PlainHttp& http, EVP_PKEY* dpopKey, DpopNonces& nonces, QUrl tokenEndpoint,
                                        FormFields fields, QByteArray basicAuthorization);

} // namespace corvane::pod
