/*
 * Turns an Authorization header into a Caller, or throws CallerRefused. verify() reads the issuer
 * from the token, gets that issuer's keys through keysFor(), checks the token against each
 * configured client id, and then reads the WebID's profile to see whether it names the issuer.
 * Failures up to the WebID claim give 401, later ones 403. Keys are cached per issuer in m_keys,
 * and both their age and the token check use the clock in m_now.
 */
#include "service/caller_identity.h"

#include "pod/auth/id_token.h"
#include "pod/auth/jose.h"
#include "pod/auth/provider_discovery.h"
#include "pod/auth/sign_in_error.h"
#include "pod/auth/webid_issuers.h"
#include "pod/client/pod_paths.h"
#include "pod/client/webid_profile.h"
#include "pod/pod_storage.h"

#include <QDateTime>

namespace corvane::service {
namespace {

// A token naming an unknown key id makes us fetch the issuer's keys again, at most this often.
constexpr qint64 kKeyRefetchSecs = 30;

[[noreturn]] void refuse(int status, const QString& detail)
{
    throw CallerRefused(status, detail);
}

// Decides only whether fetching the keys again could help; it says nothing about the token's
// validity. A key set without a "keys" array knows no id.
bool knowsKid(const nlohmann::json& jwks, const QString& kid)
{
    if (kid.isEmpty())
        return true;  // nothing to look for
    const auto keys = jwks.find("keys");
    if (keys == jwks.end() || !keys->is_array())
        return false;
    for (const auto& key : *keys) {
        if (key.is_object() && key.value("kid", std::string()) == kid.toStdString())
            return true;
    }
    return false;
}

} // namespace

CallerVerifier::CallerVerifier(QStringList clientIds, QStringList trustedIssuers)
    : m_clientIds(std::move(clientIds))
    , m_trustedIssuers(std::move(trustedIssuers))
    , m_now([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QCoro::Task<nlohmann::json> CallerVerifier::keysFor(QString issuer, QString kid)
{
    auto cached = m_keys.find(issuer);
    // Age alone does not make an entry stale; it takes an unknown key id as well. With keys
    // fetched at second 100, an unknown id at 120 still gets the cached set, and at 130 it causes
    // a new fetch.
    const bool stale = cached == m_keys.end()
        || (!knowsKid(cached->keys, kid) && m_now() - cached->fetchedAt >= kKeyRefetchSecs);
    if (!stale) {
        nlohmann::json copy = cached->keys;  // co_return of a member would move it out of the cache
        co_return copy;
    }
    IssuerKeys fresh;
    try {
        const pod::ProviderConfiguration provider = co_await pod::discoverProvider(m_http, QUrl(issuer));
        // Without this comparison, a discovery document of one issuer could supply the keys for
        // another. The refusal is a CallerRefused, so the SignInError handler below does not catch
        // it.
        if (!pod::sameIssuer(provider.issuer, issuer))
            refuse(401, QStringLiteral("The ID token's issuer %1 does not describe itself.").arg(issuer));
        fresh.jwksUri = provider.jwksUri;
        fresh.keys = co_await pod::fetchProviderKeys(m_http, provider.jwksUri);
    } catch (const pod::SignInError&) {
        refuse(401, QStringLiteral("The ID token's issuer %1 cannot be asked for its keys.").arg(issuer));
    }
    fresh.fetchedAt = m_now();
    // Reached only when both requests succeeded, so a failed fetch leaves an older entry in place.
    m_keys.insert(issuer, fresh);
    co_return fresh.keys;
}

QCoro::Task<Caller> CallerVerifier::verify(QByteArray authorization)
{
    // "Bearer " is seven bytes long, so a header of that size or less carries no token.
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        refuse(401, QStringLiteral("Sign in first: the request carries no ID token."));
    const QByteArray token = authorization.mid(7).trimmed();
    const auto jws = pod::parseCompactJws(token);
    if (!jws)
        refuse(401, QStringLiteral("The ID token is malformed."));
    // Read before the signature is checked, because the issuer decides which keys to check it
    // with. The claims used further down come from verifyProviderToken.
    const QString issuer = QString::fromStdString(jws->payload.value("iss", std::string()));
    const QUrl issuerUrl(issuer, QUrl::StrictMode);
    if (issuer.isEmpty() || !issuerUrl.isValid() || (issuerUrl.scheme() != u"https" && issuerUrl.scheme() != u"http"))
        refuse(401, QStringLiteral("The ID token names no issuer."));
    // Done before keysFor(), so an issuer outside a non-empty list is never contacted.
    if (!m_trustedIssuers.isEmpty()) {
        bool trusted = false;
        for (const QString& known : m_trustedIssuers)
            trusted = trusted || pod::sameIssuer(known, issuer);
        if (!trusted)
            refuse(401, QStringLiteral("ID tokens of %1 are not accepted here.").arg(issuer));
    }
    const QString kid = QString::fromStdString(jws->header.value("kid", std::string()));
    const nlohmann::json keys = co_await keysFor(issuer, kid);

    nlohmann::json claims;
    QString lastError;
    // Each call checks for one client id, and the first that passes ends the loop. For a token
    // meant for the second of two ids, the first call throws, the second fills claims, and the
    // stored error is ignored. If none passes, the last error is reported.
    for (const QString& clientId : m_clientIds) {
        try {
            claims = pod::verifyProviderToken(token, keys, {issuer, clientId, m_now()});
            break;
        } catch (const pod::SignInError& error) {
            lastError = QString::fromUtf8(error.what());
        }
    }
    // Claims are still null if every id failed or none is configured; an empty lastError tells the
    // second case.
    if (claims.is_null())
        refuse(401, lastError.isEmpty() ? QStringLiteral("No client of this service is configured.") : lastError);
    QString webId;
    try {
        webId = pod::webIdClaim(claims);
    } catch (const pod::SignInError& error) {
        refuse(401, QString::fromUtf8(error.what()));
    }

    // The WebID's own word that this issuer speaks for it, and where its Pod is.
    const QUrl document = QUrl(webId).adjusted(QUrl::RemoveFragment);
    pod::HttpResponse profile;
    try {
        profile = co_await m_http.getFollowingRedirects(document, {{"Accept", "text/turtle"}});
    } catch (const pod::PodError&) {
        refuse(403, QStringLiteral("The WebID profile %1 cannot be read.").arg(document.toString()));
    }
    if (profile.status != 200)
        refuse(403, QStringLiteral("The WebID profile %1 cannot be read (HTTP %2).").arg(document.toString()).arg(profile.status));
    // After a redirect, relative IRIs in the profile must resolve against the address that really
    // answered. The WebID looked up in it stays the one from the token.
    const QUrl base = profile.url.isEmpty() ? document : profile.url;
    Caller caller{webId, issuer, std::nullopt};
    try {
        bool named = false;
        for (const QString& named_ : pod::oidcIssuersInProfile(profile.body, base, webId))
            named = named || pod::sameIssuer(named_, issuer);
        if (!named)
            refuse(403, QStringLiteral("The WebID %1 does not name %2 as its identity provider.").arg(webId, issuer));
        // The Pod root the program itself uses: the storage the profile names, else (only
        // then) the one the WebID's address implies.
        caller.storage = pod::storageFromProfile(profile.body, base, webId);
        if (!caller.storage)
            caller.storage = pod::podRootFromWebIdAddress(webId);
    } catch (const CallerRefused&) {
        // Must stand before the general handler, which would otherwise replace the "does not name"
        // refusal with "could not be read".
        throw;
    } catch (const std::exception&) {
        refuse(403, QStringLiteral("The WebID profile %1 could not be read.").arg(document.toString()));
    }
    co_return caller;
}

} // namespace corvane::service
