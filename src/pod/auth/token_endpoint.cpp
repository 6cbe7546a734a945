/*
 * Posts a form to the token endpoint and turns the answer into a TokenResponse or an exception.
 * The body is encoded once, but each attempt signs a new proof, and the caller's DpopNonces
 * carries the server's nonce from one answer to the next proof. The final answer is then checked
 * for status, readable JSON and token type, in that order, before any token is returned.
 */
#include "pod/auth/token_endpoint.h"

#include "pod/auth/dpop_proof.h"

#include <nlohmann/json.hpp>

namespace corvane::pod {
namespace {

QString text(const nlohmann::json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only a short, printable error code of the server goes into a message.
QString printableCode(const QString& code)
{
    // The cut to 64 characters comes before the filter. "invalid_grant" passes unchanged, while a
    // code made up only of other characters comes out empty, and the caller then shows the HTTP
    // status.
    QString out;
    for (QChar c : code.left(64)) {
        if (c.isLetterOrNumber() || c == u'_' || c == u'-')
            out += c;
    }
    return out;
}

} // namespace

QByteArray formEncode(const FormFields& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        // Names and values are escaped separately, so an '&' or '=' inside one cannot split the
        // form. A space becomes %20: scope with "openid webid" gives scope=openid%20webid.
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QByteArray clientBasicAuthorization(const QString& clientId, const QString& clientSecret)
{
    // Escaping first keeps the ':' separator unambiguous: id "a:b" with secret "c" gives "a%3Ab:c"
    // before base64.
    const QByteArray pair = QUrl::toPercentEncoding(clientId) + ':' + QUrl::toPercentEncoding(clientSecret);
    return "Basic " + pair.toBase64();
}

QCoro::Task<TokenResponse> requestToken(PlainHttp& http, EVP_PKEY* dpopKey, DpopNonces& nonces, QUrl tokenEndpoint,
                                        FormFields fields, QByteArray basicAuthorization)
{
    const QByteArray body = formEncode(fields);
    HttpResponse response;
    // The second pass runs only after a nonce challenge. If that is challenged too, the loop ends
    // and the answer is judged below like any other.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded"},
                            {"Accept", "application/json"},
                            {"DPoP", makeDpopProofNow(dpopKey, "POST", tokenEndpoint, {}, nonces.nonceFor(tokenEndpoint))}};
        if (!basicAuthorization.isEmpty())
            headers.append({"Authorization", basicAuthorization});
        try {
            response = co_await http.send("POST", tokenEndpoint, headers, body);
        } catch (const PodError&) {
            throw SignInError(unreachableText(tokenEndpoint).toStdString());
        }
        // Must come before the challenge test, because the next pass reads the nonce back through
        // nonceFor. It also runs for answers that are no challenge.
        nonces.remember(tokenEndpoint, response);
        if (!isDpopNonceChallenge(response))
            break;
    }

    // Parsed before the status check because refusals carry their error code in JSON too. An HTML
    // error page does not throw here; with status 500 the message then says "HTTP 500".
    const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (response.status != 200) {
        const QString error = json.is_object() ? printableCode(text(json, "error")) : QString();
        throw TokenRequestRefused(
            QStringLiteral("The Solid server refused the sign-in (%1).")
                .arg(error.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status) : error)
                .toStdString(),
            error);
    }
    if (!json.is_object() || text(json, "access_token").isEmpty())
        throw SignInError("The Solid server's token answer could not be read.");
    // A 200 answer with a plain Bearer token is still refused. Case is ignored, so "dpop" passes.
    if (text(json, "token_type").compare(u"DPoP", Qt::CaseInsensitive) != 0)
        throw SignInError("The Solid server did not issue a DPoP-bound token.");
    TokenResponse tokens;
    tokens.accessToken = text(json, "access_token");
    tokens.idToken = text(json, "id_token");
    tokens.refreshToken = text(json, "refresh_token");
    // Anything but a JSON number, such as the string "3600", leaves expiresIn at 0, meaning not
    // said.
    if (const auto it = json.find("expires_in"); it != json.end() && it->is_number())
        tokens.expiresIn = it->get<qint64>();
    co_return tokens;
}

} // namespace corvane::pod
