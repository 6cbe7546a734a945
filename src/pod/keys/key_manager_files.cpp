// File keys and encrypted resource documents: the index of file keys in the Pod, and
// building and opening the documents that carry a resource's ciphertext.

#include "pod/keys/key_manager.h"

#include "base/log.h"
#include "crypto/aes.h"
#include "crypto/crypto_error.h"
#include "crypto/secret_bytes.h"
#include "crypto/secure_random.h"
#include "pod/keys/key_derivation.h"
#include "pod/keys/key_manager_impl.h"
#include "pod/keys/key_texts.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace corvane::pod {

namespace {

constexpr int kFileKeySize = 32;

bool hasTurtleName(const QUrl& url)
{
    return urlText(url).toLower().endsWith(QStringLiteral(".ttl"));
}

} // namespace

QByteArray KeyManager::Impl::decryptFileKey(const QString& url, const FileKeyEntry& entry, const QByteArray& master)
{
    const auto held = fileKeys.constFind(url);
    if (held != fileKeys.cend() && held->iv == entry.iv && held->sessionKey == entry.sessionKey)
        return held->key;
    const std::optional<QByteArray> fileKey = openFileKey(entry, master);
    if (!fileKey)
        throw PodError(key_texts::cannotDecrypt(url));
    fileKeys.insert(url, HeldFileKey{entry.iv, entry.sessionKey, *fileKey});
    return *fileKey;
}

FileKeyEntry KeyManager::Impl::encryptFileKey(const QString& path, const QByteArray& fileKey, const QByteArray& master)
{
    const QByteArray iv = crypto::secureRandomBytes(crypto::kAesIvSize);
    return FileKeyEntry{path, base64(iv), base64(crypto::aes256CtrEncrypt(master, iv, fileKey.toBase64()))};
}

FileKeyEntries KeyManager::Impl::indexEntriesOf(const std::optional<StoredResource>& stored, const QUrl& indexUrl,
                                                const QUrl& podRoot)
{
    if (!stored)
        return {};
    if (lastIndexText && lastIndexText->text == stored->body && lastIndexText->indexUrl == indexUrl
        && lastIndexText->podRoot == podRoot)
        return lastIndexText->entries;
    FileKeyEntries entries = parseFileKeyIndex(stored->body, indexUrl, podRoot);
    lastIndexText = ParsedIndex{stored->body, indexUrl, podRoot, entries};
    return entries;
}

QCoro::Task<void> KeyManager::Impl::loadIndex()
{
    const auto guard = co_await indexLock.lock();
    const KeyFileUrls files = urls();
    const QUrl root = storage.podRoot();
    const quint64 started = generation;
    const std::optional<StoredResource> stored = co_await storage.fetch(files.index);
    FileKeyEntries entries = indexEntriesOf(stored, files.index, root);
    if (started == generation)
        index = std::move(entries);
}

QCoro::Task<void> KeyManager::Impl::ensureIndexLoaded()
{
    if (!index)
        co_await indexLoad.run([this] { return loadIndex(); });
}

QCoro::Task<void> KeyManager::Impl::reloadIndex()
{
    co_await indexLoad.run([this] { return loadIndex(); });
}

QCoro::Task<void> KeyManager::Impl::updateIndex(std::function<bool(FileKeyEntries&)> change)
{
    // Many new files at once (a folder of messages moved) would otherwise cost a read and
    // a whole-index write each, one after another.
    if (!waitingIndexUpdates)
        waitingIndexUpdates = std::make_shared<IndexUpdateBatch>();
    const std::shared_ptr<IndexUpdateBatch> batch = waitingIndexUpdates;
    const std::size_t mine = batch->changes.size();
    batch->changes.push_back({std::move(change), nullptr});
    // The rest of a burst (the other files of one move) is started in the same turn of the
    // event loop: let all of it join before anyone takes the lock, free or not.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    const auto guard = co_await indexLock.lock();
    if (!batch->written && !batch->failure) {
        if (waitingIndexUpdates == batch)
            waitingIndexUpdates.reset();  // changes arriving from now on wait for the next write
        try {
            co_await writeIndexUpdates(*batch);
            batch->written = true;
        } catch (...) {
            batch->failure = std::current_exception();
        }
    }
    if (batch->failure)
        std::rethrow_exception(batch->failure);
    if (batch->changes[mine].failure)
        std::rethrow_exception(batch->changes[mine].failure);
}

QCoro::Task<void> KeyManager::Impl::writeIndexUpdates(IndexUpdateBatch& batch)
{
    const quint64 started = generation;
    // A new file key is wrapped with the master key this device verified; if another device
    // has changed the keys since, that key is stale and must not go into the index.
    const std::optional<MasterKeyDocument> verified = masterFile;
    FileKeyEntries entries;
    std::exception_ptr stale;
    try {
        entries = co_await rewriteIndexLocked(
            verified,
            [this, &batch, started](FileKeyEntries& current) {
                if (started != generation)
                    throw SecurityKeyError(key_texts::kNoSecurityKey);
                bool changed = false;
                for (IndexUpdateBatch::Change& change : batch.changes) {
                    change.failure = nullptr;
                    try {
                        changed = change.apply(current) || changed;
                    } catch (...) {
                        change.failure = std::current_exception();
                    }
                }
                return changed;
            },
            false);
    } catch (const StaleMasterKey&) {
        stale = std::current_exception();
    }
    if (stale) {
        logLine(u"key_manager", QStringLiteral("the master key file was changed elsewhere; the keys held are dropped"));
        dropAll();
        std::rethrow_exception(stale);
    }
    if (started == generation)
        index = std::move(entries);
}

StaleMasterKey::StaleMasterKey() : SecurityKeyError(key_texts::kKeysChangedElsewhere) {}

QCoro::Task<bool> KeyManager::Impl::masterFileIs(const MasterKeyDocument& expected)
{
    const KeyFileUrls files = urls();
    const std::optional<StoredResource> stored = co_await storage.fetch(files.masterKeyFile);
    co_return stored && parseMasterKeyDocument(stored->body, files.masterKeyFile) == expected;
}

QCoro::Task<FileKeyEntries> KeyManager::Impl::rewriteIndexLocked(std::optional<MasterKeyDocument> expectedMaster,
                                                                 std::function<bool(FileKeyEntries&)> change,
                                                                 bool alwaysWrite)
{
    const KeyFileUrls files = urls();
    const QUrl root = storage.podRoot();
    for (int attempt = 1; attempt <= kMaxIndexWriteAttempts; ++attempt) {
        // Every device rewrites the whole index, so the change is applied to what the Pod
        // holds now, and written only if nobody wrote it since.
        const std::optional<StoredResource> stored = co_await storage.fetch(files.index);
        FileKeyEntries entries = indexEntriesOf(stored, files.index, root);
        const bool changed = change(entries);
        // Checked after the index was read: a key change elsewhere writes the master key
        // file before the index, so either this sees it or the write below is refused.
        if (expectedMaster && !co_await masterFileIs(*expectedMaster))
            throw StaleMasterKey();
        if (!changed && !alwaysWrite)
            co_return entries;
        bool written = true;
        QByteArray text = writeFileKeyIndex(entries, files.index);
        try {
            co_await storage.put(files.index, text, kTurtleContentType, unchangedSince(stored));
        } catch (const PreconditionFailed&) {
            written = false;
        }
        if (written)
            lastIndexText = ParsedIndex{std::move(text), files.index, root, entries};
        if (written && stored && stored->etag.isEmpty()) {
            // Written over whatever was there: another device's write of the same moment may
            // have replaced this one. Read again; done only when nothing of it is missing.
            const std::optional<StoredResource> after = co_await storage.fetch(files.index);
            FileKeyEntries check = indexEntriesOf(after, files.index, root);
            if (!change(check))
                co_return check;
            written = false;
        }
        if (written)
            co_return entries;
        logLine(u"key_manager", QStringLiteral("the index of file keys changed meanwhile; applying the changes again"));
    }
    throw PodError(key_texts::kIndexKeepsChanging);
}

std::optional<QByteArray> KeyManager::Impl::openFileKey(const FileKeyEntry& entry, const QByteArray& master)
{
    const auto iv = fromBase64(entry.iv);
    const auto cipher = fromBase64(entry.sessionKey);
    if (!iv || !cipher || iv->size() != crypto::kAesIvSize || master.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> fileKey;
    try {
        QByteArray keyText = crypto::aes256CtrDecrypt(master, *iv, *cipher);
        fileKey = fromBase64(QString::fromLatin1(keyText));
        crypto::wipe(keyText);
    } catch (const crypto::CryptoError&) {
    }
    if (!fileKey || fileKey->size() != kFileKeySize)
        return std::nullopt;
    return fileKey;
}

QCoro::Task<QByteArray> KeyManager::Impl::fileKeyFor(QUrl url, bool create, QString reportedUrl)
{
    const QString key = urlText(url);
    co_await ensureIndexLoaded();
    if (!index)
        throw SecurityKeyError(key_texts::kNoSecurityKey);  // signed out meanwhile
    if (!index->contains(key)) {
        if (create) {
            const std::optional<QString> path = podRelativePath(storage.podRoot(), url);
            if (!path)
                throw PodError(key_texts::outsidePod(key));
            co_await masterKeyForUse();
            co_await updateIndex([this, &key, &path](FileKeyEntries& entries) {
                if (entries.contains(key))
                    return false;  // added meanwhile, by another device or an earlier call
                if (masterKey.isEmpty())
                    throw SecurityKeyError(key_texts::kNoSecurityKey);
                QByteArray fileKey = crypto::secureRandomBytes(kFileKeySize);
                const FileKeyEntry entry = encryptFileKey(*path, fileKey, masterKey);
                fileKeys.insert(key, HeldFileKey{entry.iv, entry.sessionKey, fileKey});
                entries.insert(key, entry);
                return true;
            });
        } else {
            // Another device may have added the key after this session read the index.
            co_await reloadIndex();
        }
        if (!index || !index->contains(key)) {
            if (create)
                throw PodError(key_texts::noFileKey(reportedUrl));
            throw UnreadableContent(key_texts::noFileKey(reportedUrl));
        }
    }
    const FileKeyEntry entry = index->value(key);
    const auto held = fileKeys.constFind(key);
    if (held != fileKeys.cend() && held->iv == entry.iv && held->sessionKey == entry.sessionKey)
        co_return held->key;
    const QByteArray master = co_await masterKeyForUse();
    co_return decryptFileKey(key, entry, master);
}

QCoro::Task<QByteArray> KeyManager::encryptDocument(QUrl url, QString plainText)
{
    d->requireSignedIn(key_texts::kNotLoggedInForWrite);
    // The reader only looks for the encrypted form in ".ttl" resources; anything else
    // would read back as ciphertext.
    if (!hasTurtleName(url))
        throw PodError(key_texts::notTurtleName(urlText(url)));
    const std::optional<QString> path = podRelativePath(d->storage.podRoot(), url);
    if (!path)
        throw PodError(key_texts::outsidePod(urlText(url)));
    const QByteArray fileKey = co_await d->fileKeyFor(url, true, urlText(url));
    const QByteArray iv = crypto::secureRandomBytes(crypto::kAesIvSize);
    EncryptedResource resource;
    resource.path = *path;
    resource.iv = base64(iv);
    resource.encData = base64(crypto::aes256CtrEncrypt(fileKey, iv, plainText.toUtf8()));
    co_return writeEncryptedResource(resource, url);
}

QCoro::Task<QString> KeyManager::openDocument(QUrl url, QByteArray stored)
{
    if (!hasTurtleName(url))
        co_return QString::fromUtf8(stored);
    const std::optional<EncryptedResource> resource = parseEncryptedResource(stored, url);
    if (!resource)
        co_return QString::fromUtf8(stored);
    d->requireSignedIn(key_texts::kNotLoggedInForRead);
    const QUrl keyUrl = resource->inheritKeyFrom ? urlFromPodPath(d->storage.podRoot(), *resource->inheritKeyFrom) : url;
    const QByteArray fileKey = co_await d->fileKeyFor(keyUrl, false, urlText(url));
    const auto iv = fromBase64(resource->iv);
    const auto cipher = fromBase64(resource->encData);
    if (!iv || !cipher || iv->size() != crypto::kAesIvSize)
        throw UnreadableContent(key_texts::cannotDecrypt(urlText(url)));
    try {
        co_return QString::fromUtf8(crypto::aes256CtrDecrypt(fileKey, *iv, *cipher));
    } catch (const crypto::CryptoError&) {
        throw UnreadableContent(key_texts::cannotDecrypt(urlText(url)));
    }
}

QCoro::Task<void> KeyManager::removeFileKey(QUrl url)
{
    d->requireSignedIn(key_texts::kNotLoggedInForWrite);
    const QString key = urlText(url);
    co_await d->updateIndex([this, &key](FileKeyEntries& entries) {
        d->fileKeys.remove(key);
        return entries.remove(key) > 0;
    });
}

} // namespace corvane::pod
