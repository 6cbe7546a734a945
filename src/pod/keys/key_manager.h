#pragma once
// The key manager: the user's security key, the master key derived from it, the RSA key
// pair, and the per-file keys of encrypted resources with their index in the Pod. It also
// builds and opens encrypted resource documents, so the Pod client never touches a key.

#include "pod/pod_storage.h"
#include "pod/secret_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace corvane::pod {

/// No security key is held, or the one given does not verify. The sign-in flow answers
/// it by asking the user for the key again.
class SecurityKeyError : public PodError {
public:
    using PodError::PodError;
};

class KeyManager {
public:
    /// `secretScope` keeps the cached security keys of one user profile apart from another's.
    KeyManager(PodStorage& storage, SecretStore& secrets, QString secretScope = {});
    ~KeyManager();
    KeyManager(const KeyManager&) = delete;
    KeyManager& operator=(const KeyManager&) = delete;

    /// True when the Pod has a master key file (the user has chosen a security key before).
    QCoro::Task<bool> podHasKeys();
    /// First use of a Pod: creates the folders, the master key file, an empty index and the
    /// public key file (readable by everyone), and caches the security key on the device.
    /// When a master key file already exists, verifies the key instead.
    QCoro::Task<void> initialisePodKeys(QString securityKey);
    /// Verifies the key against the Pod's master key file and caches it. Throws
    /// "Unable to verify the security key!" on a wrong key.
    QCoro::Task<void> setSecurityKey(QString securityKey);
    /// True when a key is cached (memory or device), the user is signed in and it verifies.
    QCoro::Task<bool> hasSecurityKey();
    QCoro::Task<void> forgetSecurityKey();
    /// Verifies `oldKey`, moves the private key and every file key under a master key from
    /// `newKey`, and caches `newKey`. Answers the URLs of the files whose keys did not open
    /// with the old key (they are left as they were; no key opens them), so that the user
    /// can be told.
    QCoro::Task<QStringList> changeSecurityKey(QString oldKey, QString newKey);

    /// The RSA private key's PEM text, decrypted on first use and then held in memory.
    QCoro::Task<QString> privateKeyPem();
    /// The user's public key (PEM, PKCS#1), as published in the Pod.
    QCoro::Task<QString> publicKeyPem();

    /// The encrypted resource document for `plainText` at `url` (a new IV each time);
    /// adds a file key to the index first when the resource has none.
    QCoro::Task<QByteArray> encryptDocument(QUrl url, QString plainText);
    /// The plain text of a stored resource: the decrypted content when `stored` is an
    /// encrypted resource document of `url`, otherwise `stored` decoded as UTF-8.
    QCoro::Task<QString> openDocument(QUrl url, QByteArray stored);
    /// Forgets the file key of `url` (the resource was deleted). A missing entry is fine.
    QCoro::Task<void> removeFileKey(QUrl url);

    /// Drops every key held in memory (sign-out); the device's cached key stays.
    void reset();

    /// How many Argon2id derivations this process has run (benchmarks watch it).
    static int argon2RunCount();

    /// True once initialisePodKeys succeeded in this session.
    bool podStructureInitialised() const;

    /// The device secret-store entry that caches the security key of the Pod at `podRoot`,
    /// one per Pod and profile, so that two Pods used on one device keep their keys.
    static QString securityKeyEntry(const QUrl& podRoot, const QString& secretScope = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::pod
