/*
 * Turns a StoredSession into one JSON text and back. Both directions depend on the same key names
 * and grant strings, so a change in toJson needs the same change in fromJson, and sessions already
 * kept under the old name then stop loading. Reading is all or nothing: missing values first
 * become empty strings, and a check at the end decides whether the rest can resume a sign-in.
 */
#include "pod/auth/stored_session.h"

#include <nlohmann/json.hpp>

namespace corvane::pod {
namespace {

constexpr char kAuthorizationCode[] = "authorization_code";
constexpr char kClientCredentials[] = "client_credentials";

// An absent key and a value of another type both give an empty string, so callers need only test
// isEmpty().
QString text(const nlohmann::json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

QString StoredSession::toJson() const
{
    nlohmann::ordered_json json;
    json["grant"] = grant == SignInGrant::ClientCredentials ? kClientCredentials : kAuthorizationCode;
    json["issuer"] = issuer.toStdString();
    json["webId"] = webId.toStdString();
    json["clientId"] = clientId.toStdString();
    json["clientSecret"] = clientSecret.toStdString();
    json["refreshToken"] = refreshToken.toStdString();
    json["dpopKey"] = dpopKeyPem.toStdString();
    return QString::fromStdString(json.dump());
}

std::optional<StoredSession> StoredSession::fromJson(const QString& json)
{
    const QByteArray bytes = json.toUtf8();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either, so the next test covers both broken JSON and valid JSON such as [].
    const auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    StoredSession session;
    const QString grant = text(parsed, "grant");
    if (grant == QLatin1String(kClientCredentials))
        session.grant = SignInGrant::ClientCredentials;
    else if (grant != QLatin1String(kAuthorizationCode))
        return std::nullopt;
    session.issuer = text(parsed, "issuer");
    session.webId = text(parsed, "webId");
    session.clientId = text(parsed, "clientId");
    session.clientSecret = text(parsed, "clientSecret");
    session.refreshToken = text(parsed, "refreshToken");
    session.dpopKeyPem = text(parsed, "dpopKey").toUtf8();
    // Each grant needs its own secrets: a refresh token is useless without the key it is bound to,
    // so an authorization_code entry with refreshToken but no dpopKey gives nullopt.
    const bool usable = session.grant == SignInGrant::ClientCredentials
        ? !session.clientSecret.isEmpty()
        : !session.refreshToken.isEmpty() && !session.dpopKeyPem.isEmpty();
    if (session.issuer.isEmpty() || session.webId.isEmpty() || session.clientId.isEmpty() || !usable)
        return std::nullopt;
    return session;
}

} // namespace corvane::pod
