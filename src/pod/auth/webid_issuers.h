#pragma once
// The identity providers a WebID trusts (solid:oidcIssuer in its profile): a sign-in is
// only as good as the WebID's own word that this issuer may speak for it.

#include "pod/auth/plain_http.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUrl>

namespace corvane::pod {

/// The solid:oidcIssuer values of `webId` in the profile `turtle` fetched from `documentUrl`.
/// Throws TurtleError when the text is not Turtle.
QStringList oidcIssuersInProfile(QByteArrayView turtle, const QUrl& documentUrl, const QString& webId);

/// Fetches the WebID's profile (without credentials) and throws SignInError unless it
/// names `issuer` as an OIDC issuer.
QCoro::Task<void> requireIssuerNamedByWebId(PlainHttp& http, QString webId, QString issuer);

} // namespace corvane::pod
