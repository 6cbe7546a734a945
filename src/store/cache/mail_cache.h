#pragma once
// The local mail cache: per folder, every message the store has already read, kept in the
// device's preference store under "mail_cache_" + folder id, encrypted with AES-256-GCM
// under the SHA-256 of the user's private key PEM text (the same on every machine of the
// user, unknown to anyone without the key). It is only an optimisation: nothing here ever
// fails; every failure is logged ("mail_cache: ...") and reads as "no cache".
//
// Read and starred state is never cached (messages come back with the default flags) and
// attachment contents are never cached (attachments come back as stubs with their size).
//
// A generation number moves on at every sign-out (`clearAll`); work begun in an older
// generation stores nothing. A listing takes `listingMark()` when it begins and hands it
// to `write`, so a listing that outlives a sign-out cannot write the old user's mail back,
// and a message changed through `updateMessage` while the listing ran keeps its change
// (the listing's map holds the message as it was before).

#include "base/preference_store.h"
#include "model/message.h"
#include "store/cache/messages_by_file.h"
#include "store/envelope/mail_key_access.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::store {

/// "mail_cache_": the prefix of every preference-store key of the cache.
inline constexpr char kMailCacheKeyPrefix[] = "mail_cache_";

class MailCache {
public:
    /// Where the cache stood when a listing began.
    struct ListingMark {
        quint64 generation = 0;
        quint64 updates = 0;  // how many `updateMessage` calls had been made
    };

    /// `preferences` and `access` none: the process's own, looked up at each call.
    /// `preferences` must outlive the cache and every store it queued.
    explicit MailCache(PreferenceStore* preferences = nullptr, std::shared_ptr<MailKeyAccess> access = nullptr);
    ~MailCache();
    MailCache(const MailCache&) = delete;
    MailCache& operator=(const MailCache&) = delete;

    /// The folder's cached messages (a new map each call; empty when nothing is usable),
    /// each with its file name as `sourceFile` and the default flags.
    QCoro::Task<MessagesByFile> read(QString folder);

    /// Makes `messages` the folder's cache. Returns once the in-memory copy holds them;
    /// encrypting and storing happen later in the background, one store of a folder after
    /// the other, and only when the set of file names changed. `listing`: the
    /// `listingMark()` taken when the listing that produced `messages` began; nothing is
    /// written after a sign-out since then, and messages updated since then keep their update.
    QCoro::Task<void> write(QString folder, MessagesByFile messages, std::optional<ListingMark> listing = {});

    /// Replaces the cached message of `file` in `folder` (a change that keeps the file name,
    /// which `write` does not look at) and stores the folder again. Nothing happens when the
    /// folder's cache does not hold `file`.
    QCoro::Task<void> updateMessage(QString folder, QString file, Message message);

    /// The current generation (starts at 0, moves on at every `clearAll`).
    quint64 generation() const;
    /// To be taken when a listing begins and handed to `write`.
    ListingMark listingMark() const;

    /// Sign-out: moves the generation on, drops the in-memory copies, pending stores and
    /// the key, and removes every stored value of the cache.
    void clearAll();

    /// Completes when every store queued so far has finished.
    QCoro::Task<void> waitForStores();

    struct State;  // shared with the stores running in the background

private:
    std::shared_ptr<State> d;
};

/// The cache of this process.
MailCache& mailCache();

// The operations of the process's cache, under the names the rest of the program uses.
QCoro::Task<MessagesByFile> readMailCache(QString folder);
QCoro::Task<void> writeMailCache(QString folder, MessagesByFile messages,
                                 std::optional<MailCache::ListingMark> listing = {});
QCoro::Task<void> updateCachedMessage(QString folder, QString file, Message message);
quint64 mailCacheGeneration();
void clearAllMailCaches();

} // namespace corvane::store
