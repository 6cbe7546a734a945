#pragma once
// Who is calling the mail service: the caller's Solid-OIDC ID token, checked as a resource
// server checks it. The issuer's signing keys come from its discovery document (cached,
// fetched again when a token names a key id we do not know); the signature, `iss`, `exp`
// and an audience holding one of the program's client ids are checked; and the WebID's
// own profile must name that issuer. The profile also gives the WebID's storage (the Pod
// root, as the program finds it), which a registration's Pod root must equal.

#include "pod/auth/plain_http.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::service {

/// The caller is refused; `status` is 401 (no or bad token) or 403 (a good token that
/// does not entitle it); `what()` is the `detail` for the answer.
class CallerRefused : public std::runtime_error {
public:
    CallerRefused(int status, const QString& detail) : std::runtime_error(detail.toStdString()), status(status) {}
    int status;
};

struct Caller {
    QString webId;
    QString issuer;
    std::optional<QUrl> storage;  // the caller's Pod root, ending with "/"
};

class CallerVerifier {
public:
    /// `clientIds`: an ID token's audience must hold one. `trustedIssuers` empty: any issuer.
    CallerVerifier(QStringList clientIds, QStringList trustedIssuers);

    /// The caller behind the `Authorization` header value. Throws CallerRefused.
    QCoro::Task<Caller> verify(QByteArray authorization);

    /// Seconds since the epoch (tests move the clock).
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

private:
    struct IssuerKeys {
        QUrl jwksUri;
        nlohmann::json keys;
        qint64 fetchedAt = 0;
    };
    QCoro::Task<nlohmann::json> keysFor(QString issuer, QString kid);

    QStringList m_clientIds;
    QStringList m_trustedIssuers;
    pod::PlainHttp m_http{pod::PlainHttp::Cookies::Ignore, 10'000};
    QHash<QString, IssuerKeys> m_keys;
    std::function<qint64()> m_now;
};

} // namespace corvane::service
