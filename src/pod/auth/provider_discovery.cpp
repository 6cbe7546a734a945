/*
 * Fetches and checks an OpenID provider's configuration and signing keys, and holds the URL rules
 * that go with them. discoverProvider derives the well-known address from the issuer URL and reads
 * the JSON through helpers that turn missing or malformed fields into empty values, then refuses a
 * result that lacks a required field or names another issuer. fetchProviderKeys is meant for the
 * jwksUri found that way. Both use the caller's PlainHttp and turn its PodError into a SignInError
 * with text for the user.
 */
#include "pod/auth/provider_discovery.h"

#include "pod/auth/sign_in_error.h"

#include <QHostAddress>

namespace corvane::pod {
namespace {

QString text(const nlohmann::json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QUrl httpUrl(const nlohmann::json& json, const char* key)
{
    // A missing or non-string field gives an empty text and so an invalid URL; it ends as an empty
    // QUrl, just like a relative or non-http address.
    const QUrl url(text(json, key), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        return {};
    return url;
}

[[noreturn]] void notSolid(const QUrl& server)
{
    throw SignInError(
        QStringLiteral("%1 is not a Solid server (it has no OpenID configuration).").arg(server.toString()).toStdString());
}

QString withoutTrailingSlash(QString url)
{
    // Every trailing slash goes: "x/" and "x//" both become "x".
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

QUrl normaliseServerUrl(const QString& server)
{
    QString text = server.trimmed();
    // Looking for "://" instead of a parsed scheme matters for "localhost:3000", which would parse
    // as the scheme "localhost"; here it becomes https on port 3000.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    QUrl url(text, QUrl::StrictMode);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool sameIssuer(const QString& a, const QString& b)
{
    // Apart from trailing slashes this is a plain string comparison, so a different letter case
    // makes another issuer.
    return withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

bool isLoopbackUrl(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost", Qt::CaseInsensitive))
        return true;
    // A name that is not an IP literal gives a null address. Nothing is looked up, so such a name
    // is not loopback even if it resolves to it.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<ProviderConfiguration> discoverProvider(PlainHttp& http, QUrl server)
{
    if (!server.isValid() || (server.scheme() != u"https" && server.scheme() != u"http") || server.host().isEmpty())
        throw SignInError(QStringLiteral("\"%1\" is not a server address.").arg(server.toString()).toStdString());
    QUrl wellKnown = server;
    // The issuer's own path stays in front: "/solid/" gives
    // "/solid/.well-known/openid-configuration".
    wellKnown.setPath(withoutTrailingSlash(server.path()) + QStringLiteral("/.well-known/openid-configuration"));

    HttpResponse response;
    try {
        response = co_await http.send("GET", wellKnown, {{"Accept", "application/json"}});
    } catch (const PodError&) {
        throw SignInError(QStringLiteral("Cannot reach the Solid server at %1.").arg(server.toString()).toStdString());
    }
    if (response.status != 200)
        notSolid(server);
    // With exceptions switched off, broken JSON gives a discarded value, which is not an object
    // and so ends in notSolid.
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!json.is_object())
        notSolid(server);

    ProviderConfiguration config;
    config.issuer = text(json, "issuer");
    config.authorizationEndpoint = httpUrl(json, "authorization_endpoint");
    config.tokenEndpoint = httpUrl(json, "token_endpoint");
    config.registrationEndpoint = httpUrl(json, "registration_endpoint");
    config.jwksUri = httpUrl(json, "jwks_uri");
    config.issParameterSupported = json.value("authorization_response_iss_parameter_supported", false);
    if (config.issuer.isEmpty() || config.authorizationEndpoint.isEmpty() || config.tokenEndpoint.isEmpty()
        || config.jwksUri.isEmpty())
        notSolid(server);
    // A configuration is only good for the issuer it was fetched from (OpenID Connect
    // Discovery section 4.3); otherwise a server could speak for another issuer.
    if (!sameIssuer(config.issuer, server.toString()))
        throw SignInError(
            QStringLiteral("The Solid server at %1 names another issuer.").arg(server.toString()).toStdString());
    co_return config;
}

QCoro::Task<nlohmann::json> fetchProviderKeys(PlainHttp& http, QUrl jwksUri)
{
    HttpResponse response;
    try {
        response = co_await http.send("GET", jwksUri, {{"Accept", "application/json"}});
    } catch (const PodError&) {
        throw SignInError(unreachableText(jwksUri).toStdString());
    }
    auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    // The order counts: json["keys"] is reached only when the value is an object that has the key,
    // so it neither throws nor adds an entry.
    if (response.status != 200 || !json.is_object() || !json.contains("keys") || !json["keys"].is_array())
        throw SignInError("The Solid server's signing keys could not be read.");
    co_return json;
}

} // namespace corvane::pod
