/*
 * Serves mail folders from memory and keeps an encrypted copy of each in the preference store,
 * through coroutines that share one State. A read derives the key, tries the in-memory copy and
 * otherwise decodes the stored value. A write or update replaces the in-memory copy, marks it
 * dirty and queues a store, which waits for the folder's previous store before it encrypts on a
 * background thread. Each wait may let a sign-out or another change in, so the generation is
 * compared and the copy looked up again after waiting.
 */
#include "store/cache/mail_cache.h"

#include "base/log.h"
#include "crypto/background.h"
#include "store/cache/mail_cache_codec.h"

#include <QCryptographicHash>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>

#include <openssl/crypto.h>

#include <exception>

namespace corvane::store {
namespace {

/// Lists the folders that have a stored value: the preference store cannot enumerate its
/// keys, and sign-out must remove them all. Folder ids never contain "#".
const QString kStoredFoldersKey = QStringLiteral("mail_cache_#folders");

// Cleared at every sign-out whatever the stored list says, so these folders go even when that list
// is absent or does not parse.
const QStringList kBaseFolders = {QStringLiteral("inbox"), QStringLiteral("sent"), QStringLiteral("drafts"),
                                  QStringLiteral("trash"), QStringLiteral("spam")};

QString storageKey(const QString& folder)
{
    return QLatin1String(kMailCacheKeyPrefix) + folder;
}

void log(const QString& message)
{
    logLine(u"mail_cache", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

/// What the cache keeps of a message: attachments without their content, default flags.
Message forCache(const QString& file, const Message& message)
{
    Message kept = message.withState(true, false);
    for (Attachment& attachment : kept.attachments)
        attachment.content.clear();
    // A source file the message already carries is left alone; only a missing one is filled in
    // from the map's key.
    if (!kept.sourceFile)
        kept.sourceFile = file;
    return kept;
}

// Compares names only: {a, b} against {a, b, c} differs in size, {a, b} against {a, c} lacks b. A
// message that changed under the same name goes unnoticed here, which is why such changes go
// through updateWith.
bool sameFileNames(const MessagesByFile& old, const MessagesByFile& fresh)
{
    if (old.size() != fresh.size())
        return false;
    for (const auto& entry : old) {
        if (!fresh.contains(entry.first))
            return false;
    }
    return true;
}

// The list is a JSON array of strings. A missing or unparsable list reads as empty, and items that
// are not text are skipped.
QStringList storedFolders(PreferenceStore& preferences)
{
    const auto value = preferences.value(kStoredFoldersKey);
    if (!value)
        return {};
    try {
        const Json list = Json::parse(value->toString().toStdString());
        QStringList folders;
        for (const Json& item : list) {
            if (item.is_string())
                folders.append(QString::fromStdString(item.get<std::string>()));
        }
        return folders;
    } catch (const std::exception&) {
        return {};
    }
}

// Reads the list, appends and writes it back without suspending, so stores of two folders cannot
// interleave here and lose a name. A folder already listed causes no write.
void rememberStoredFolder(PreferenceStore& preferences, const QString& folder)
{
    QStringList folders = storedFolders(preferences);
    if (folders.contains(folder))
        return;
    folders.append(folder);
    Json list = Json::array();
    for (const QString& name : folders)
        list.push_back(name.toStdString());
    preferences.setValue(kStoredFoldersKey, QString::fromStdString(list.dump()));
}

} // namespace

struct MailCache::State {
    struct FolderCopy {
        // The key this copy belongs to. A read under another key ignores the copy, and a write
        // under another key counts as a change.
        QByteArray key;
        /// Never changed once made (a change makes a new map), so a store encrypting it in
        /// the background shares it instead of holding a copy of the whole folder.
        std::shared_ptr<const MessagesByFile> messages;
        // True while memory holds something not yet handed to a store; runStore clears it when it
        // takes the copy.
        bool dirty = false;
    };
    struct PendingStore {
        QFuture<void> done;
        // Lets a finishing store tell whether its folder's entry is still its own or already that
        // of a later store.
        quint64 id = 0;
    };

    PreferenceStore* fixedPreferences = nullptr;
    std::shared_ptr<MailKeyAccess> fixedAccess;

    // The in-memory folders by folder id; an entry appears at the first successful read or write.
    QHash<QString, FolderCopy> copies;
    // The newest queued store of each folder, which the next one waits for.
    QHash<QString, PendingStore> pending;
    /// Every store still running, also those a sign-out dropped from `pending`.
    QHash<quint64, QFuture<void>> running;
    quint64 generation = 0;
    quint64 storesQueued = 0;
    /// Messages changed through `updateMessage`, by folder and file, with the count of
    /// updates at the time: a listing's `write` keeps those newer than its mark.
    quint64 updates = 0;
    QHash<QString, QHash<QString, std::pair<quint64, Message>>> updated;
    std::optional<QByteArray> key;

    PreferenceStore& preferences() const { return fixedPreferences ? *fixedPreferences : preferenceStore(); }
    std::shared_ptr<MailKeyAccess> access() const { return fixedAccess ? fixedAccess : mailKeyAccess(); }
};

namespace {

using State = MailCache::State;

// Returns the SHA-256 of the PEM text, 32 bytes, which is the size AES-256 needs. The result is
// kept in the state, so the PEM is fetched again only after a sign-out or a failure. A failure
// gives no key, which callers treat as having no cache.
QCoro::Task<std::optional<QByteArray>> cacheKey(std::shared_ptr<State> state)
{
    // A copy, spelled out: QCoro 0.8 moves from a non-const lvalue given to co_return.
    if (state->key)
        co_return std::optional<QByteArray>(*state->key);
    const quint64 generation = state->generation;
    try {
        const QString pem = co_await state->access()->privateKeyPem();
        QByteArray utf8 = pem.toUtf8();
        const QByteArray key = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
        // The UTF-8 copy of the private key is wiped once hashed; unlike a plain memset,
        // OPENSSL_cleanse is not optimised away.
        OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
        // A sign-out during the wait has reset the key, and keeping this one would bring the old
        // user's key back.
        if (state->generation == generation)
            state->key = key;
        co_return key;
    } catch (const std::exception& error) {
        log(QStringLiteral("no private key available yet: ") + errorText(error));
        co_return std::nullopt;
    }
}

// Parameters are taken by value because the coroutine outlives the call that started it; its share
// of the state also lets it finish after the MailCache is gone.
QCoro::Task<void> runStore(std::shared_ptr<State> state, QString folder, quint64 generation, QFuture<void> previous,
                           std::shared_ptr<QPromise<void>> done, quint64 id)
{
    co_await previous;
    try {
        const auto copy = state->copies.find(folder);
        // Stores the folder's latest copy, so a run of writes ends in one stored value and
        // the stores queued behind this one find the copy clean.
        if (state->generation == generation && copy != state->copies.end() && copy->dirty) {
            // Cleared before the wait, so a change made while encryption runs sets it again and
            // the store queued for that change still has work. The iterator is not used after the
            // wait, since the hash may have changed by then.
            copy->dirty = false;
            const QByteArray value = co_await crypto::runInBackground(
                [messages = copy->messages, key = copy->key] { return encodeMailCacheValue(*messages, key); });
            if (state->generation == generation) {
                // Remembered first: a value whose folder is not on the list would outlive
                // every later sign-out.
                PreferenceStore& preferences = state->preferences();
                rememberStoredFolder(preferences, folder);
                preferences.setValue(storageKey(folder), value);
            }
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("failed to write %1 cache: %2").arg(folder, errorText(error)));
    }
    // Reached after a caught failure too, so the folder's next store is never left waiting.
    done->finish();
    state->running.remove(id);
    const auto entry = state->pending.find(folder);
    // Erased only when the entry is this store's own: if store 7 ends while 8 is queued, the entry
    // of 8 must stay for 9 to wait on.
    if (entry != state->pending.end() && entry->id == id)
        state->pending.erase(entry);
}

void queueStore(const std::shared_ptr<State>& state, const QString& folder, quint64 generation)
{
    const QFuture<void> previous = state->pending.value(folder).done;  // none: an empty future, ready at once
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const quint64 id = ++state->storesQueued;
    // Both entries are made before runStore is called, because it starts running at once and
    // removes them itself when it ends.
    state->pending.insert(folder, State::PendingStore{done->future(), id});
    state->running.insert(id, done->future());
    [[maybe_unused]] auto detached = runStore(state, folder, generation, previous, done, id);
}

// Without a key, or when decoding fails, the result is an empty map that is not kept as the
// folder's copy, so a later read tries again. A folder with no stored value does get an empty,
// clean copy.
QCoro::Task<MessagesByFile> readWith(std::shared_ptr<State> state, QString folder)
{
    const std::optional<QByteArray> key = co_await cacheKey(state);
    if (!key)
        co_return MessagesByFile();
    if (const auto copy = state->copies.constFind(folder); copy != state->copies.constEnd() && copy->key == *key)
        co_return MessagesByFile(*copy->messages);

    const quint64 generation = state->generation;
    try {
        MessagesByFile messages;
        if (const auto stored = state->preferences().value(storageKey(folder))) {
            messages = co_await crypto::runInBackground(
                [value = *stored, key = *key] { return decodeMailCacheValue(value, key); });
        }
        const auto copy = state->copies.constFind(folder);
        // A write may have installed a copy while the value was being decoded; that one is newer
        // and must not be overwritten with what was stored.
        if (state->generation == generation && (copy == state->copies.constEnd() || copy->key != *key))
            state->copies.insert(folder, State::FolderCopy{*key, std::make_shared<const MessagesByFile>(messages), false});
        co_return messages;
    } catch (const std::exception& error) {
        log(QStringLiteral("failed to read %1 cache, treating as empty: %2").arg(folder, errorText(error)));
        co_return MessagesByFile();
    }
}

QCoro::Task<void> writeWith(std::shared_ptr<State> state, QString folder, MessagesByFile messages,
                            std::optional<MailCache::ListingMark> listing)
{
    const quint64 generation = listing ? listing->generation : state->generation;
    // A listing marked at generation 0 that arrives after one sign-out finds generation 1 and
    // stops here.
    if (generation != state->generation)
        co_return;  // begun before a sign-out
    const std::optional<QByteArray> key = co_await cacheKey(state);
    if (!key || generation != state->generation)
        co_return;
    try {
        const auto updates = state->updated.constFind(folder);
        MessagesByFile kept;
        for (const auto& [file, message] : messages) {
            if (listing && updates != state->updated.constEnd()) {
                const auto update = updates->constFind(file);
                // With a mark of 4, an update numbered 5 came after the listing began and wins;
                // one numbered 4 was already counted, so the listing's message is used.
                if (update != updates->constEnd() && update->first > listing->updates) {
                    kept.insert(file, update->second);  // changed after the listing read it
                    continue;
                }
            }
            kept.insert(file, forCache(file, message));
        }
        const auto copy = state->copies.constFind(folder);
        // A copy that is still dirty never counts as unchanged: replacing it with a clean one
        // would make the store already queued skip it. When the names match, memory still takes
        // the new messages but nothing is encrypted.
        const bool unchanged = copy != state->copies.constEnd() && copy->key == *key && !copy->dirty
            && sameFileNames(*copy->messages, kept);
        state->copies.insert(folder,
                             State::FolderCopy{*key, std::make_shared<const MessagesByFile>(std::move(kept)), !unchanged});
        if (!unchanged)
            queueStore(state, folder, generation);
    } catch (const std::exception& error) {
        log(QStringLiteral("failed to write %1 cache: %2").arg(folder, errorText(error)));
    }
}

QCoro::Task<void> updateWith(std::shared_ptr<State> state, QString folder, QString file, Message message)
{
    const quint64 generation = state->generation;
    // Recorded before the first wait, so a listing's write that runs while the folder loads
    // already sees this change. The count is raised first, making the number greater than any mark
    // taken earlier.
    state->updated[folder].insert(file, {++state->updates, forCache(file, message)});
    co_await readWith(state, folder);  // loads the in-memory copy when there is none yet
    if (generation != state->generation)
        co_return;
    const auto copy = state->copies.find(folder);
    if (copy == state->copies.end() || !copy->messages->contains(file))
        co_return;
    try {
        // The change goes into a new map because a background store may be encrypting the current
        // one.
        auto changed = std::make_shared<MessagesByFile>(*copy->messages);
        changed->insert(file, forCache(file, message));
        copy->messages = std::move(changed);
        copy->dirty = true;
        queueStore(state, folder, generation);
    } catch (const std::exception& error) {
        log(QStringLiteral("failed to write %1 cache: %2").arg(folder, errorText(error)));
    }
}

} // namespace

MailCache::MailCache(PreferenceStore* preferences, std::shared_ptr<MailKeyAccess> access)
    : d(std::make_shared<State>())
{
    d->fixedPreferences = preferences;
    d->fixedAccess = std::move(access);
}

// Stores still running hold their own share of the state and carry on.
MailCache::~MailCache() = default;

QCoro::Task<MessagesByFile> MailCache::read(QString folder)
{
    return readWith(d, std::move(folder));
}

QCoro::Task<void> MailCache::write(QString folder, MessagesByFile messages, std::optional<ListingMark> listing)
{
    return writeWith(d, std::move(folder), std::move(messages), listing);
}

QCoro::Task<void> MailCache::updateMessage(QString folder, QString file, Message message)
{
    return updateWith(d, std::move(folder), std::move(file), std::move(message));
}

quint64 MailCache::generation() const
{
    return d->generation;
}

MailCache::ListingMark MailCache::listingMark() const
{
    return ListingMark{d->generation, d->updates};
}

void MailCache::clearAll()
{
    // Moved on first, so stores and reads that resume later see a different generation. The update
    // and store counters keep counting, so ids of stores still running are not used again.
    ++d->generation;
    QSet<QString> folders(kBaseFolders.begin(), kBaseFolders.end());
    // Folder names are gathered from memory before it is cleared, as a folder may not have reached
    // the stored list yet.
    for (auto it = d->copies.keyBegin(); it != d->copies.keyEnd(); ++it)
        folders.insert(*it);
    for (auto it = d->pending.keyBegin(); it != d->pending.keyEnd(); ++it)
        folders.insert(*it);
    d->copies.clear();
    d->pending.clear();
    d->updated.clear();
    d->key.reset();
    try {
        PreferenceStore& preferences = d->preferences();
        for (const QString& folder : storedFolders(preferences))
            folders.insert(folder);
        for (const QString& folder : std::as_const(folders))
            preferences.remove(storageKey(folder));
        // Removed last: if removing a value throws, the list survives and a later sign-out can
        // still find the folders.
        preferences.remove(kStoredFoldersKey);
    } catch (const std::exception& error) {
        log(QStringLiteral("failed to clear the caches: ") + errorText(error));
    }
}

QCoro::Task<void> MailCache::waitForStores()
{
    const std::shared_ptr<State> state = d;
    // Goes round again because more stores may have been queued during the wait. The futures are
    // copied out first, since finishing stores remove themselves from the hash.
    for (;;) {
        QList<QFuture<void>> running;
        for (const QFuture<void>& store : std::as_const(state->running)) {
            // A store finishes its promise just before leaving the hash, so a finished one may
            // still be listed.
            if (!store.isFinished())
                running.append(store);
        }
        if (running.isEmpty())
            co_return;
        for (auto& store : running)
            co_await store;
    }
}

MailCache& mailCache()
{
    // Built on first use with neither preferences nor key access given, so both are looked up when
    // needed.
    static MailCache instance;
    return instance;
}

QCoro::Task<MessagesByFile> readMailCache(QString folder)
{
    return mailCache().read(std::move(folder));
}

QCoro::Task<void> writeMailCache(QString folder, MessagesByFile messages, std::optional<MailCache::ListingMark> listing)
{
    return mailCache().write(std::move(folder), std::move(messages), listing);
}

QCoro::Task<void> updateCachedMessage(QString folder, QString file, Message message)
{
    return mailCache().updateMessage(std::move(folder), std::move(file), std::move(message));
}

quint64 mailCacheGeneration()
{
    return mailCache().generation();
}

void clearAllMailCaches()
{
    mailCache().clearAll();
}

} // namespace corvane::store
