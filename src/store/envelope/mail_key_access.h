#pragma once
// What envelopes and the local mail cache need from the Pod, and nothing more: who is
// signed in, where a WebID's Pod is, the raw bytes of a URL and the user's private key.
// The Pod client provides it after sign-in (pod_client_key_access.h); tests provide
// their own. Used on the event loop's thread only.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane::store {

class MailKeyAccess {
public:
    virtual ~MailKeyAccess() = default;

    /// The signed-in user's WebID, or none when nobody is signed in.
    virtual std::optional<QString> signedInWebId() const = 0;
    /// The Pod root of `webId` (ends with "/").
    virtual QCoro::Task<QUrl> podRootOf(QString webId) = 0;
    /// The bytes stored at `url`, fetched with the signed-in user's credentials and never
    /// decrypted. Fails on 403 ("Access to {url} is not allowed"), 404 ("{url} does not
    /// exist") and any status other than 200.
    virtual QCoro::Task<QByteArray> fetchRaw(QUrl url) = 0;
    /// The user's RSA private key as PEM text, unlocked with the security key.
    virtual QCoro::Task<QString> privateKeyPem() = 0;
};

/// The access of this process: a signed-out one (every call fails with "Not logged in")
/// until `setMailKeyAccess` installs another.
std::shared_ptr<MailKeyAccess> mailKeyAccess();
/// Installs `access` (none: back to signed out). Work already running keeps the access it
/// started with.
void setMailKeyAccess(std::shared_ptr<MailKeyAccess> access);

} // namespace corvane::store
