/*
 * Keeps the latest DPoP nonce of each origin and recognises the responses that demand one. A
 * caller passes responses to `remember` and reads the value back with `nonceFor` when building the
 * next proof for that origin.
 */
#include "pod/auth/dpop_nonces.h"

#include <nlohmann/json.hpp>

namespace corvane::pod {
namespace {

QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

bool challengeNamesNonceError(QByteArrayView wwwAuthenticate)
{
    // error="use_dpop_nonce" (quoted or not), anywhere among the challenge's parameters.
    QByteArray text = wwwAuthenticate.toByteArray();
    text.replace('"', "");
    text.replace(' ', "");
    return text.contains("error=use_dpop_nonce");
}

} // namespace

QByteArray DpopNonces::nonceFor(const QUrl& url) const
{
    return nonces_.value(originOf(url));
}

void DpopNonces::remember(const QUrl& url, const HttpResponse& response)
{
    // A response without the header leaves the earlier nonce in place.
    const QByteArray nonce = response.header("DPoP-Nonce").trimmed();
    if (!nonce.isEmpty())
        nonces_.insert(originOf(url), nonce);
}

bool isDpopNonceChallenge(const HttpResponse& response)
{
    // Without a new nonce, sending the request again would change nothing.
    if (response.header("DPoP-Nonce").trimmed().isEmpty())
        return false;
    if (response.status == 401) {
        // The header may occur several times, one per scheme, so the search goes on past
        // challenges that do not match.
        for (const auto& [name, value] : response.headers) {
            if (QByteArrayView(name).compare("WWW-Authenticate", Qt::CaseInsensitive) == 0
                && challengeNamesNonceError(value))
                return true;
        }
        return false;
    }
    if (response.status == 400) {
        const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
        return json.is_object() && json.value("error", std::string()) == "use_dpop_nonce";
    }
    return false;
}

} // namespace corvane::pod
