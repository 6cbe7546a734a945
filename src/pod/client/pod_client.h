#pragma once
// The Pod client: every operation the program performs on Pods, as the signed-in user,
// over Solid REST. It resolves paths under the data directory (or the app folder, or the
// Pod root) of a WebID's Pod, encrypts and decrypts through its key manager, and keeps
// the rules that protect the key files. It is also the PodStorage the key manager
// writes its own files through.
//
// One object per signed-in process; `reset()` at sign-out. Errors are PodError whose
// what() is the text shown to the user.

#include "pod/client/container_listing.h"
#include "pod/client/notifications.h"
#include "pod/client/pod_paths.h"
#include "pod/http/http_types.h"
#include "pod/keys/key_manager.h"
#include "pod/pod_storage.h"
#include "pod/secret_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane::pod {

struct WriteOptions {
    bool encrypted = true;
    bool overwrite = false;
    bool createAcl = true;
    PathBase base = PathBase::DataDirectory;
};

class PodClient final : public PodStorage {
public:
    /// `http` and `secrets` must outlive the client. `secretScope` keeps the device secrets of
    /// one user profile apart from another's (a command-line profile); empty for the program.
    PodClient(AuthenticatedHttp& http, SecretStore& secrets, QString secretScope = {});
    ~PodClient() override;
    PodClient(const PodClient&) = delete;
    PodClient& operator=(const PodClient&) = delete;

    /// The key manager of the signed-in user's Pod (security key, file keys, RSA keys).
    /// It finds its files under `podRoot()`: await `podRootOf()` once after sign-in first.
    KeyManager& keys();

    /// Sign-out: forgets the Pod roots learnt and every key held in memory.
    void reset();

    // --- Addresses ---

    /// "corvane/data".
    static QString dataDirectoryPath();
    /// The Pod root of `webId` (the signed-in user's when none): the storage its profile
    /// names, else origin + first path segment. Learnt once per WebID and kept.
    QCoro::Task<QUrl> podRootOf(std::optional<QString> webId = std::nullopt);
    /// URL of `pathFromRoot` in the Pod of `webId` (signed-in user's by default).
    QCoro::Task<QUrl> fileUrl(QString pathFromRoot, std::optional<QString> webId = std::nullopt);
    /// As fileUrl, ending with "/".
    QCoro::Task<QUrl> containerUrl(QString pathFromRoot, std::optional<QString> webId = std::nullopt);
    /// The URL of a path relative to `base` in the user's Pod, or of an absolute URL.
    QCoro::Task<QUrl> resolve(QString pathOrUrl, PathBase base = PathBase::DataDirectory);
    /// Where the server keeps the access-control document of `url` (its Link rel="acl");
    /// none when the server names none.
    QCoro::Task<std::optional<QUrl>> aclUrlOf(QUrl url) override;

    // --- Files ---

    /// The plain text of a resource: decrypted when the Pod client encrypted it.
    QCoro::Task<QString> readResource(QString pathOrUrl, PathBase base = PathBase::DataDirectory);
    /// The bytes as stored, never decrypted. Fails on any status but 200.
    QCoro::Task<QByteArray> fetchRaw(QUrl url);
    /// Writes `text` at `path` (encrypted unless told otherwise; never over an existing
    /// file unless `overwrite`); gives a new file an owner-only access-control document.
    QCoro::Task<void> writeResource(QString path, QString text, WriteOptions options = {});
    /// PUT of `content` to `url` (replace) or POST into its parent with its name as the
    /// Slug (the server then never replaces anything). Returns the URL that now holds it.
    QCoro::Task<QUrl> createResourceAt(QUrl url, QByteArray content, bool replaceIfExists = true);
    /// Deletes a file: refuses protected files, deletes it, then withdraws its sharing
    /// (its access-control document) and forgets its file key.
    QCoro::Task<void> deleteFile(QUrl url);

    // --- Containers ---

    QCoro::Task<ContainerListing> listContainer(QUrl url);
    /// Creates `name` under `parentPath` of the data directory ("" for the data directory
    /// itself) with an owner-only access-control document. Returns its URL.
    QCoro::Task<QUrl> createContainer(QString parentPath, QString name);
    /// Deletes a container of the data directory with everything in it.
    QCoro::Task<void> deleteContainer(QString parentPath, QString name);

    // --- Notifications ---

    /// Subscribes to pushed changes of `topic` (a resource or container of the user's own
    /// Pod) on the WebSocketChannel2023 service that the Pod's storage description names,
    /// asking the server to end the channel at `endAt` when given. Throws PodError when the
    /// server offers no such service or refuses the subscription.
    QCoro::Task<NotificationChannel> subscribeToChanges(QUrl topic, std::optional<QDateTime> endAt = std::nullopt);

    // --- PodStorage (the key manager's view) ---

    std::optional<QString> webId() const override;
    /// The signed-in user's Pod root once `podRootOf()` has learnt it; empty before that
    /// and when signed out.
    QUrl podRoot() const override;
    QCoro::Task<ResourceStatus> status(QUrl url) override;
    QCoro::Task<std::optional<StoredResource>> fetch(QUrl url) override;
    QCoro::Task<QString> put(QUrl url, QByteArray body, QString contentType, WriteCondition condition) override;
    QCoro::Task<void> remove(QUrl url) override;
    QCoro::Task<void> ensureContainer(QUrl url) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::pod
