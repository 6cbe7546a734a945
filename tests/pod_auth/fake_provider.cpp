#include "fake_provider.h"

#include <QDateTime>

namespace corvane::test {
namespace {

ScriptedReply json(int status, const nlohmann::ordered_json& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return {status, headers, QByteArray::fromStdString(body.dump())};
}

} // namespace

nlohmann::json dpopClaimsOf(const ScriptedRequest& request)
{
    const auto jws = pod::parseCompactJws(request.header("DPoP"));
    return jws ? jws->payload : nlohmann::json::object();
}

FakeProvider::FakeProvider(Behaviour behaviour)
    : behaviour_(std::move(behaviour)), signingKey_(pod::generateP256Key())
{
    server.setScript([this](const ScriptedRequest& request) { return handle(request); });
}

QList<ScriptedRequest> FakeProvider::requestsTo(const QByteArray& path) const
{
    QList<ScriptedRequest> out;
    for (const auto& request : server.requests()) {
        if (request.path() == path)
            out.append(request);
    }
    return out;
}

ScriptedReply FakeProvider::handle(const ScriptedRequest& request)
{
    const QByteArray path = request.path();
    const std::string origin = server.origin().toStdString();
    if (path == "/.well-known/openid-configuration") {
        return json(200, {{"issuer", origin + "/"},
                          {"authorization_endpoint", origin + "/auth"},
                          {"token_endpoint", origin + "/token"},
                          {"jwks_uri", origin + "/jwks"}});
    }
    if (path == "/jwks") {
        auto jwk = pod::publicJwk(signingKey_.get());
        jwk["kid"] = "k1";
        jwk["alg"] = "ES256";
        return json(200, {{"keys", {jwk}}});
    }
    if (path == "/token") {
        if (behaviour_.tokenEndpointWantsNonce && dpopClaimsOf(request).value("nonce", "") != kTokenNonce)
            return json(400, {{"error", "use_dpop_nonce"}}, {{"DPoP-Nonce", kTokenNonce}});
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        nlohmann::ordered_json header{{"alg", "ES256"}, {"typ", "at+jwt"}, {"kid", "k1"}};
        nlohmann::ordered_json claims{{"iss", origin + "/"}, {"aud", "solid"},       {"webid", webId().toStdString()},
                                      {"iat", now},          {"exp", now + behaviour_.expiresIn}, {"client_id", "fake-client"}};
        accessToken_ = pod::signCompactJws(header, claims, signingKey_.get());
        return json(200, {{"access_token", accessToken_.toStdString()}, {"token_type", "DPoP"}, {"expires_in", behaviour_.expiresIn}});
    }
    if (path == "/profile/card") {
        const QStringList issuers = behaviour_.profileIssuers.isEmpty() ? QStringList{issuer()} : behaviour_.profileIssuers;
        QByteArray turtle = "@prefix solid: <http://www.w3.org/ns/solid/terms#>.\n<#me>";
        for (const QString& named : issuers)
            turtle += " solid:oidcIssuer <" + named.toUtf8() + ">;";
        turtle += " a <http://xmlns.com/foaf/0.1/Person>.\n";
        return {200, {{"Content-Type", "text/turtle"}}, turtle};
    }
    if (path == "/private") {
        if (request.header("Authorization") != "DPoP " + accessToken_ || request.header("DPoP").isEmpty())
            return {401, {{"WWW-Authenticate", "DPoP algs=\"ES256\""}}, {}};
        if (behaviour_.resourceWantsNonce && dpopClaimsOf(request).value("nonce", "") != kResourceNonce)
            return {401,
                    {{"WWW-Authenticate", "DPoP error=\"use_dpop_nonce\", error_description=\"Resource server requires nonce\""},
                     {"DPoP-Nonce", kResourceNonce}},
                    {}};
        return {200, {{"Content-Type", "text/plain"}}, "private text"};
    }
    if (path == "/moved")
        return {302, {{"Location", behaviour_.redirectTarget.toUtf8()}}, {}};
    return {404, {}, {}};
}

} // namespace corvane::test
