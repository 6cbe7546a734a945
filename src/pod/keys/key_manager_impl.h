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

#include "base/base64.h"
#include "pod/keys/async_mutex.h"
#include "pod/keys/key_documents.h"
#include "pod/keys/key_file_urls.h"
#include "pod/keys/key_manager.h"
#include "pod/keys/key_texts.h"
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

inline QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

/// Strict base64 of exactly `size` bytes (any size when `size` is 0), or none.
inline std::optional<QByteArray> fromBase64(const QString& text, qsizetype size = 0)
{
    auto decoded = decodeBase64(QStringView(text).trimmed());
    if (!decoded || (size > 0 && decoded->size() != size))
        return std::nullopt;
    return decoded;
}

/// A write that succeeds only if the resource is still as `stored` (absent: still absent).
/// Without an ETag there is nothing to make it conditional on.
inline WriteCondition unchangedSince(const std::optional<StoredResource>& stored)
{
    WriteCondition condition;
    if (!stored)
        condition.ifNoneMatchAny = true;
    else if (!stored->etag.isEmpty())
        condition.ifMatch = stored->etag;
    return condition;
}

/// A decrypted file key, valid while the index entry it came from is unchanged.
struct HeldFileKey {
    QString iv;
    QString sessionKey;
    QByteArray key;
};

/// The master key file is no longer the one this device verified its key against: another
/// device changed the keys. Whoever catches it drops the keys held and asks for the key again.
class StaleMasterKey : public SecurityKeyError {
public:
    StaleMasterKey();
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
    Impl(PodStorage& storage, SecretStore& secrets, QString secretScope);

    PodStorage& storage;
    SecretStore& secrets;
    const QString secretScope;
    /// The secret-store entry of the signed-in user's Pod (the last one known, once signed out).
    QString keyEntry();
    QString lastKeyEntry;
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
    bool setUpChecked = false;  // the steps of first use were checked in this session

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
    /// Derives the master key of `key` for `document`; throws SecurityKeyError when the key
    /// does not verify against it.
    QCoro::Task<QByteArray> deriveMatching(QString key, MasterKeyDocument document) const;
    /// Re-keys the private key and every file key under a master key derived from
    /// `newSecurityKey` with a fresh salt (a change of security key, or the move to key
    /// version 2). Refuses to run when the Pod's master key file is not the one verified.
    /// Answers the URLs of the entries whose keys did not open with the old master key.
    QCoro::Task<QStringList> rekeyLocked(QByteArray oldMasterKey, QString newSecurityKey);
    /// Checks, once a session, that the steps of first use were all done, and completes
    /// them (a public key file that set-up did not get to write is written now).
    QCoro::Task<void> completeSetUpLocked(MasterKeyDocument document, QByteArray master);

    // An interrupted change of the master key (see KeyChangeDocument).
    enum class ChangeSide { Previous, Next };
    enum class Settled { Done, Moved, Stale };
    /// Brings the Pod to `side` of `change`: its master key file there and every index
    /// entry under `sideMaster` (entries under `otherMaster` are re-encrypted, entries
    /// under neither are reported), then removes the change's record. A master key file
    /// that is the other side's is replaced only for `ownChange` (undoing this session's own
    /// change); otherwise the answer is Moved. A file that is neither side's makes the
    /// record stale: it is removed and nothing else is touched. With indexLock free.
    QCoro::Task<Settled> settleKeyChange(KeyChangeDocument change, ChangeSide side, QByteArray sideMaster,
                                         QByteArray otherMaster, bool ownChange);
    /// Removes the record of a change when it is still `change`'s.
    QCoro::Task<void> removeRecordOf(KeyChangeDocument change);
    /// At unlock, before anything else: when a change was left unfinished, settles it on
    /// the side whose master key `securityKey` opens, which must be the side the master
    /// key file is on now. Returns that master key and document, or none when no change
    /// was pending. Throws SecurityKeyError when the key does not open that side.
    QCoro::Task<std::optional<std::pair<QByteArray, MasterKeyDocument>>> settleUnfinishedChangeLocked(QString securityKey);
    QCoro::Task<void> createKeysLocked(QString securityKey);
    QString decryptPrivateKey(const MasterKeyDocument& document, const QByteArray& master) const;

    QCoro::Task<QByteArray> masterKeyForUse();
    QCoro::Task<void> forgetCachedKey();

    // The file-key index.
    /// The entries of the index as `stored` holds it (none: empty). The text last read or
    /// written is kept with its entries, so that reading back what this device wrote, the
    /// usual case, parses nothing: the index holds a key for every file.
    FileKeyEntries indexEntriesOf(const std::optional<StoredResource>& stored, const QUrl& indexUrl, const QUrl& podRoot);
    struct ParsedIndex {
        QByteArray text;
        QUrl indexUrl;
        QUrl podRoot;
        FileKeyEntries entries;
    };
    std::optional<ParsedIndex> lastIndexText;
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
    /// Reads the index, applies `change` (true when it changed something) and writes the
    /// result back conditionally on what was read, again when another writer came first.
    /// Between the read and the write it checks that the master key file is still
    /// `expectedMaster` (when given), else throws StaleMasterKey. `alwaysWrite` writes even
    /// when nothing changed, so that a writer that read before cannot write after. When the
    /// server gives the index no ETag, the index is read again after each write until
    /// `change` finds nothing left to do. Returns the entries now in the Pod. With indexLock held.
    QCoro::Task<FileKeyEntries> rewriteIndexLocked(std::optional<MasterKeyDocument> expectedMaster,
                                                   std::function<bool(FileKeyEntries&)> change, bool alwaysWrite);
    QCoro::Task<bool> masterFileIs(const MasterKeyDocument& expected);
    /// The file key of `entry` under `master`, or none when it does not decrypt under it.
    static std::optional<QByteArray> openFileKey(const FileKeyEntry& entry, const QByteArray& master);
    QCoro::Task<QByteArray> fileKeyFor(QUrl url, bool create, QString reportedUrl);
    /// The entry's file key, decrypted with `master` unless held already.
    QByteArray decryptFileKey(const QString& url, const FileKeyEntry& entry, const QByteArray& master);
    static FileKeyEntry encryptFileKey(const QString& path, const QByteArray& fileKey, const QByteArray& master);
};

} // namespace corvane::pod
