#pragma once
// Inside of PodClient, shared by its source files (one per group of operations).

#include "pod/client/access_control.h"
#include "pod/client/pod_client.h"

#include <QHash>

namespace corvane::pod {

inline constexpr char kTurtle[] = "text/turtle";

/// The outcome of creating a container: whether this request made it, and the answer.
struct ContainerPut {
    bool created = false;
    HttpResponse answer;
};

struct PodClient::Impl {
    Impl(PodClient& owner, AuthenticatedHttp& http, SecretStore& secrets, QString secretScope);

    AuthenticatedHttp& http;
    std::unique_ptr<KeyManager> keys;
    QHash<QString, QUrl> podRoots;  // WebID → Pod root, learnt once
    /// Per server (scheme, host and port): the text its access-control documents add to a
    /// file's URL, learnt from the Link headers it sent for files (".acl" on most servers).
    QHash<QString, QString> fileAclSuffixes;
    /// Pod root -> the WebSocketChannel2023 subscription service its storage names.
    QHash<QString, QUrl> subscriptionServices;

    /// The signed-in WebID; throws PodError(`notSignedInText`) when nobody is signed in.
    QString requireWebId(const char* notSignedInText) const;

    /// Sends a request; the user's credentials go with it only when `url` is in the
    /// signed-in user's own Pod. Everything else is public to us (other users' profiles
    /// and public keys) and is asked for without them.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    /// Sends with the user's credentials wherever `url` is: only for delivering into a
    /// recipient's inbox, which admits signed-in users.
    QCoro::Task<HttpResponse> sendAsUser(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body);
    /// True when `url` lies in the signed-in user's own Pod (its root learnt).
    bool isOwnPod(const QUrl& url) const;

    /// PUT of an empty container at `url` unless one is there (atomically: If-None-Match),
    /// so the server cannot pick another name. Creates missing parents when the server
    /// does not.
    QCoro::Task<ContainerPut> putContainer(QUrl url);

    /// Gives `resource` an owner-only access-control document when it has none. The
    /// document's place comes from `hint`'s Link header when it has one, else, for a file,
    /// from the naming the server showed for its other files, else from a HEAD.
    QCoro::Task<void> ensureOwnerAcl(QUrl resource, AclScope scope, std::optional<HttpResponse> hint);

    /// Empties and deletes a container; throws the first failure after trying everything.
    QCoro::Task<void> deleteTree(PodClient& client, QUrl container);
};

/// The URL as shown in messages.
QString shown(const QUrl& url);

/// One log line of the Pod client.
void logPod(const QString& message);

/// "{url} does not exist" (404), "Access to {url} is not allowed" (403), otherwise the
/// status and the URL.
[[noreturn]] void throwForStatus(const HttpResponse& response, const QUrl& url);

[[noreturn]] void throwText(const QString& text);

inline constexpr char kNotSignedIn[] = "User is not logged in";

} // namespace corvane::pod
