#pragma once
// The key manager's state and its internal steps, shared by its source files.
//
// QCoro 0.8 moves from a non-const lvalue given to `co_return` (its forwarding
// return_value calls std::move), so held state is always returned as an explicit copy:
// `co_return QByteArray(masterKey);`, never `co_return masterKey;`.
//
// Locks: `keyLock` serialises everything that derives or replaces the master key (so a
// burst of callers costs one Argon2id run); `indexLock` serialises every read-modify-write
// of the file-key index. A holder of `keyLock` may take `indexLock`, never the reverse.

#include "pod/keys/async_mutex.h"
#include "pod/keys/key_documents.h"
#include "pod/keys/key_file_urls.h"
#include "pod/keys/key_manager.h"
#include "pod/keys/single_flight.h"

#include <QHash>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::pod {

inline constexpr int kMaxIndexWriteAttempts = 8;
inline constexpr char kTurtleContentType[] = "text/turtle";

/// A decrypted file key, valid while the index entry it came from is unchanged.
struct HeldFileKey {
    QString iv;
    QString sessionKey;
    QByteArray key;
};

/// Index changes written together; each keeps its own outcome.
struct IndexUpdateBatch {
    struct Change {
        std::function<bool(FileKeyEntries&)> apply;
        std::exception_ptr failure;
    };
    std::vector<Change> changes;
    bool written = false;
    std::exception_ptr failure;  // of the batch as a whole (read, write, sign-out)
};

struct KeyManager::Impl {
    Impl(PodStorage& storage, SecretStore& secrets);

    PodStorage& storage;
    SecretStore& secrets;
    QObject context;  // resumes waiters of the locks below
    AsyncMutex keyLock;
    AsyncMutex indexLock;
    SingleFlight indexLoad;

    // Bumped by reset(): work that started before a sign-out must not store what it found.
    quint64 generation = 0;
    std::optional<QString> securityKey;
    QByteArray masterKey;  // empty while not derived
    std::optional<MasterKeyDocument> masterFile;
    std::optional<QString> privateKeyPem;
    std::optional<QString> publicKeyPem;
    std::optional<FileKeyEntries> index;
    QHash<QString, HeldFileKey> fileKeys;
    bool podInitialised = false;

    /// Wipes and drops every key and loaded document held in memory.
    void dropAll();
    void requireSignedIn(const char* message) const;
    /// The key files' URLs in the signed-in user's Pod; throws when nobody is signed in.
    KeyFileUrls urls() const;

    // With keyLock held.
    QCoro::Task<MasterKeyDocument> masterFileLocked();
    QCoro::Task<QByteArray> verifyLocked(QString securityKey);
    QCoro::Task<QByteArray> masterKeyLocked();
    QCoro::Task<void> setSecurityKeyLocked(QString securityKey);
    QCoro::Task<void> rekeyLocked(QByteArray oldMasterKey, QString newSecurityKey);
    QCoro::Task<void> createKeysLocked(QString securityKey);
    QString decryptPrivateKey(const MasterKeyDocument& document, const QByteArray& master) const;

    QCoro::Task<QByteArray> masterKeyForUse();
    QCoro::Task<void> forgetCachedKey();

    // The file-key index.
    QCoro::Task<void> ensureIndexLoaded();
    QCoro::Task<void> reloadIndex();
    QCoro::Task<void> loadIndex();
    /// Re-reads the index, applies `change` (true when it changed something) and writes it
    /// back conditionally on what was read, retrying when another writer came first.
    /// Changes that arrive while another update holds the lock are written together, in
    /// one read and one write, by whichever of them gets the lock first.
    QCoro::Task<void> updateIndex(std::function<bool(FileKeyEntries&)> change);
    /// The changes waiting for `indexLock` together; null until the next change arrives.
    std::shared_ptr<IndexUpdateBatch> waitingIndexUpdates;
    QCoro::Task<void> writeIndexUpdates(IndexUpdateBatch& batch);
    QCoro::Task<QByteArray> fileKeyFor(QUrl url, bool create, QString reportedUrl);
    /// The entry's file key, decrypted with `master` unless held already.
    QByteArray decryptFileKey(const QString& url, const FileKeyEntry& entry, const QByteArray& master);
    static FileKeyEntry encryptFileKey(const QString& path, const QByteArray& fileKey, const QByteArray& master);
};

} // namespace corvane::pod
