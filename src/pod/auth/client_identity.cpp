/*
 * Settles which client id a browser sign-in presents to the provider. The profile document is
 * fetched and checked first, and its URL then serves as the id; when it is unusable, or the issuer
 * is on loopback, the program registers at the provider instead. Failure in the check only leads
 * to registration, whereas failure in registration ends the sign-in with a SignInError.
 */
#include "pod/auth/client_identity.h"

#include "base/app_settings.h"
#include "pod/auth/sign_in_error.h"

#include <nlohmann/json.hpp>

namespace corvane::pod {
namespace {

QString text(const nlohmann::json& json, const char* key)
{
    // A missing or non-string member reads as an empty string, so callers cover absent, mistyped
    // and blank values with one test.
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

QCoro::Task<ClientIdentity> registerClient(PlainHttp& http, const ProviderConfiguration& provider, QUrl redirectUri)
{
    if (provider.registrationEndpoint.isEmpty())
        throw SignInError("The Solid server does not let this application register.");
    nlohmann::ordered_json request;
    request["client_name"] = appSettings().productName.toStdString();
    request["application_type"] = "native";
    request["redirect_uris"] = {redirectUri.toString(QUrl::FullyEncoded).toStdString()};
    request["grant_types"] = {"authorization_code", "refresh_token"};
    request["response_types"] = {"code"};
    request["scope"] = kSignInScope;
    request["token_endpoint_auth_method"] = "none";
    request["id_token_signed_response_alg"] = "ES256";

    HttpResponse response;
    try {
        response = co_await http.send("POST", provider.registrationEndpoint,
                                      {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                      QByteArray::fromStdString(request.dump()));
    } catch (const PodError&) {
        throw SignInError(unreachableText(provider.registrationEndpoint).toStdString());
    }
    // With exceptions off, a body that is not JSON gives a discarded value, which fails
    // `is_object()` below and is reported like a refusal.
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if ((response.status != 201 && response.status != 200) || !json.is_object() || text(json, "client_id").isEmpty())
        throw SignInError(
            QStringLiteral("The Solid server refused to register this application (HTTP %1).").arg(response.status).toStdString());
    // `client_secret` is optional here: without it the field stays empty, which marks a public
    // client.
    co_return ClientIdentity{text(json, "client_id"), text(json, "client_secret")};
}

QCoro::Task<bool> clientProfileDocumentUsable(PlainHttp& http, QUrl profileDocument, QUrl redirectUri)
{
    if (profileDocument.scheme() != u"https")
        co_return false;
    HttpResponse response;
    try {
        response = co_await http.send("GET", profileDocument, {{"Accept", "application/ld+json, application/json"}});
    } catch (const PodError&) {
        // An unreachable document counts as unusable rather than as an error, so
        // `chooseClientIdentity` can still register.
        co_return false;
    }
    if (response.status != 200)
        co_return false;
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    // The document has to name its own URL as `client_id`, since that URL is what the provider
    // will be given as the id.
    if (!json.is_object() || text(json, "client_id") != profileDocument.toString())
        co_return false;
    const auto uris = json.find("redirect_uris");
    if (uris == json.end() || !uris->is_array())
        co_return false;
    // The comparison is on exact text, so the redirect is written in the same fully encoded form
    // that `registerClient` sends; a differing port or trailing slash is no match.
    const std::string wanted = redirectUri.toString(QUrl::FullyEncoded).toStdString();
    for (const auto& uri : *uris) {
        if (uri == wanted)
            co_return true;
    }
    co_return false;
}

QCoro::Task<ClientIdentity> chooseClientIdentity(PlainHttp& http, const ProviderConfiguration& provider,
                                                 QUrl profileDocument, QUrl redirectUri)
{
    // A loopback issuer short-circuits the test below, so the profile document is not even
    // requested.
    const bool issuerCanFetch = !isLoopbackUrl(QUrl(provider.issuer));
    if (issuerCanFetch && co_await clientProfileDocumentUsable(http, profileDocument, redirectUri))
        co_return ClientIdentity{profileDocument.toString(), {}};
    co_return co_await registerClient(http, provider, redirectUri);
}

} // namespace corvane::pod
