#pragma once
// The DPoP nonces servers hand out (RFC 9449 sections 8 and 9), kept per origin, and the
// recognition of a "use_dpop_nonce" challenge that asks for the request to be sent again.

#include "pod/http/http_types.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

namespace corvane::pod {

class DpopNonces {
public:
    /// The latest nonce `url`'s origin gave, or empty.
    QByteArray nonceFor(const QUrl& url) const;
    /// Keeps the DPoP-Nonce header of `response` (to `url`) when it has one.
    void remember(const QUrl& url, const HttpResponse& response);
    void clear() { nonces_.clear(); }

private:
    QHash<QString, QByteArray> nonces_;
};

/// True when `response` asks for the request again with the nonce it carries: a 401 whose
/// WWW-Authenticate has error="use_dpop_nonce", or a token endpoint's 400 with that error.
bool isDpopNonceChallenge(const HttpResponse& response);

} // namespace corvane::pod
