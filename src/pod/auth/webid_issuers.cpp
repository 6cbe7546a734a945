/*
 * Checks that a WebID's own profile names the issuer of a sign-in. requireIssuerNamedByWebId
 * fetches the document, and oidcIssuersInProfile picks out the issuers stated about that WebID.
 * The first match ends the check quietly; a failed fetch, an unreadable profile or no match throws
 * SignInError.
 */
#include "pod/auth/webid_issuers.h"

#include "pod/auth/provider_discovery.h"
#include "pod/auth/sign_in_error.h"
#include "pod/turtle/turtle.h"

namespace corvane::pod {
namespace {

constexpr char16_t kOidcIssuer[] = u"http://www.w3.org/ns/solid/terms#oidcIssuer";

} // namespace

QStringList oidcIssuersInProfile(QByteArrayView turtle, const QUrl& documentUrl, const QString& webId)
{
    const TriplesBySubject bySubject = turtleToTriples(turtle, documentUrl);
    // The lookup uses the full WebID, fragment included, so issuers stated about another subject
    // in the same document do not count.
    const auto it = bySubject.constFind(webId);
    if (it == bySubject.cend())
        return {};
    return objectsOf(*it, kOidcIssuer);
}

QCoro::Task<void> requireIssuerNamedByWebId(PlainHttp& http, QString webId, QString issuer)
{
    // The fragment names a subject inside the document: for a WebID ending in /card#me the request
    // goes to /card, while webId stays whole for the lookup.
    const QUrl document = QUrl(webId).adjusted(QUrl::RemoveFragment);
    HttpResponse response;
    try {
        response = co_await http.getFollowingRedirects(document, {{"Accept", "text/turtle"}});
    } catch (const PodError&) {
        throw SignInError(QStringLiteral("Cannot read the WebID profile %1.").arg(document.toString()).toStdString());
    }
    if (response.status != 200)
        throw SignInError(QStringLiteral("Cannot read the WebID profile %1 (HTTP %2).")
                              .arg(document.toString())
                              .arg(response.status)
                              .toStdString());
    QStringList issuers;
    try {
        // After redirects the final URL is the one passed on, since relative names in the Turtle
        // belong to the place it was read from.
        issuers = oidcIssuersInProfile(response.body, response.url.isEmpty() ? document : response.url, webId);
    } catch (const std::exception&) {
        throw SignInError(QStringLiteral("The WebID profile %1 could not be read.").arg(document.toString()).toStdString());
    }
    // A profile may name several issuers and one match is enough; an empty list falls through to
    // the throw.
    for (const QString& named : issuers) {
        if (sameIssuer(named, issuer))
            co_return;
    }
    throw SignInError(QStringLiteral("The WebID %1 does not name %2 as its identity provider.")
                          .arg(webId, issuer)
                          .toStdString());
}

} // namespace corvane::pod
