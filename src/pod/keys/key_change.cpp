// Changing the master key (a new security key, or the move to key version 2), so that
// several devices on one Pod and a connection that drops half-way never leave files that
// no key opens.
//
// A change first writes a record of itself (KeyChangeDocument) next to the master key
// file, create-only, so one change runs at a time. The record holds both master key files
// and each master key encrypted under the other. Then the new master key file replaces the
// old one (conditionally on the one verified: that write is the moment the change takes
// effect), every file key is re-encrypted in the index, and the record is removed. Until
// then, whoever unlocks the Pod settles the change on the side where the master key file
// is: forward when it is the new one (the index is finished), back when it is still the
// old one (the change never took effect; any entry already under the new key goes back).

#include "pod/keys/key_manager.h"

#include "base/log.h"
#include "crypto/aes.h"
#include "crypto/background.h"
#include "crypto/crypto_error.h"
#include "crypto/secret_bytes.h"
#include "crypto/secure_random.h"
#include "pod/keys/key_derivation.h"
#include "pod/keys/key_manager_impl.h"

#include <QHash>
#include <QStringList>

namespace corvane::pod {

namespace {

void log(const QString& message)
{
    logLine(u"key_manager", message);
}

WriteCondition createOnly()
{
    WriteCondition condition;
    condition.ifNoneMatchAny = true;
    return condition;
}

/// A master key encrypted under another one, as the record stores it.
std::pair<QString, QString> wrapMasterKey(const QByteArray& key, const QByteArray& under)
{
    const QByteArray iv = crypto::secureRandomBytes(crypto::kAesIvSize);
    return {base64(iv), base64(crypto::aes256CbcEncrypt(under, iv, key))};
}

void logUnreadable(const QStringList& urls)
{
    if (!urls.isEmpty())
        log(QStringLiteral("the keys of %1 file(s) open under neither master key and were left as they were: %2")
                .arg(urls.size())
                .arg(urls.join(QStringLiteral(", "))));
}

} // namespace

QCoro::Task<QStringList> KeyManager::Impl::rekeyLocked(QByteArray oldMaster, QString newKey)
{
    const KeyFileUrls files = urls();
    const quint64 started = generation;

    // A device that missed a change made elsewhere would wrap everything with a dead key.
    const std::optional<StoredResource> oldMasterFile = co_await storage.fetch(files.masterKeyFile);
    if (!oldMasterFile)
        throw PodError(key_texts::doesNotExist(urlText(files.masterKeyFile)));
    const MasterKeyDocument oldDocument = parseMasterKeyDocument(oldMasterFile->body, files.masterKeyFile);
    if (!masterFile || *masterFile != oldDocument) {
        log(QStringLiteral("the master key file changed since it was verified; the change of keys is refused"));
        dropAll();
        throw StaleMasterKey();
    }
    const QString pem = privateKeyPem ? *privateKeyPem : decryptPrivateKey(oldDocument, oldMaster);

    const QByteArray salt = crypto::secureRandomBytes(kSaltSize);
    DerivedKeys derived = co_await crypto::runInBackground([newKey, salt] { return deriveKeysV2(newKey, salt); });
    const QByteArray newMaster = derived.masterKey;
    const QByteArray privateKeyIv = crypto::secureRandomBytes(crypto::kAesIvSize);
    MasterKeyDocument newDocument;
    newDocument.verification = derived.verification;
    newDocument.privateKeyIv = base64(privateKeyIv);
    newDocument.encryptedPrivateKey = base64(crypto::aes256CbcEncrypt(newMaster, privateKeyIv, pem.toUtf8()));
    newDocument.salt = base64(salt);
    newDocument.version = 2;

    KeyChangeDocument record;
    record.previousKeys = oldMasterFile->body;
    record.nextKeys = writeMasterKeyDocument(newDocument, files.masterKeyFile);
    std::tie(record.previousMasterKeyIv, record.previousMasterKey) = wrapMasterKey(oldMaster, newMaster);
    std::tie(record.nextMasterKeyIv, record.nextMasterKey) = wrapMasterKey(newMaster, oldMaster);

    // 1. The record, create-only: only one change runs at a time.
    bool recordRefused = false;
    std::exception_ptr failure;
    try {
        co_await storage.put(files.keyChange, writeKeyChangeDocument(record, files.keyChange), kTurtleContentType,
                             createOnly());
    } catch (const PreconditionFailed&) {
        recordRefused = true;
    } catch (...) {
        failure = std::current_exception();  // the record may have been written all the same
    }
    if (recordRefused)
        throw PodError(key_texts::kChangeUnderWay);

    QHash<QString, QByteArray> plainKeys;  // url -> file key, reused across retries
    QStringList unreadable;
    FileKeyEntries newEntries;
    bool changedElsewhere = false;
    if (!failure) {
        try {
            // 2. The master key file, only over the one verified. From here the change holds.
            try {
                co_await storage.put(files.masterKeyFile, record.nextKeys, kTurtleContentType,
                                     unchangedSince(oldMasterFile));
            } catch (const PreconditionFailed&) {
                changedElsewhere = true;
                throw;
            }
            // 3. Every file key under the new master key, those another device added meanwhile
            // under the old one included.
            const auto indexGuard = co_await indexLock.lock();
            newEntries = co_await rewriteIndexLocked(
                newDocument,
                [&](FileKeyEntries& entries) {
                    unreadable.clear();
                    for (auto it = entries.begin(); it != entries.end(); ++it) {
                        if (!plainKeys.contains(it.key())) {
                            std::optional<QByteArray> key = openFileKey(*it, oldMaster);
                            if (!key) {
                                unreadable.append(it.key());
                                continue;
                            }
                            plainKeys.insert(it.key(), *key);
                        }
                        *it = encryptFileKey(it->path, plainKeys.value(it.key()), newMaster);
                    }
                    return true;
                },
                false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Undo what this change did, and only that: the master key file goes back only when
        // it is still the one this change wrote, conditionally on it. What cannot be undone
        // now is undone by the next unlock, from the record.
        try {
            const Settled outcome = co_await settleKeyChange(record, ChangeSide::Previous, oldMaster, newMaster, true);
            if (outcome == Settled::Moved)
                log(QStringLiteral("the failed change of keys is settled at the next unlock"));
            else
                log(QStringLiteral("the failed change of keys was undone"));
        } catch (const std::exception& error) {
            log(QStringLiteral("the failed change of keys could not be undone now (it is at the next unlock): %1")
                    .arg(QString::fromUtf8(error.what())));
        }
        index.reset();
        if (changedElsewhere) {
            dropAll();
            throw StaleMasterKey();
        }
        std::rethrow_exception(failure);
    }

    // 4. Done. A record that stays behind is harmless: the next unlock finds the master key
    // file already on its new side and removes it.
    try {
        co_await storage.remove(files.keyChange);
    } catch (const PodError& error) {
        log(QStringLiteral("the record of the finished change of keys stays until the next unlock: %1")
                .arg(QString::fromUtf8(error.what())));
    }
    logUnreadable(unreadable);

    if (started != generation)
        throw SecurityKeyError(key_texts::kNoSecurityKey);
    crypto::wipe(masterKey);
    masterKey = newMaster;
    securityKey = newKey;
    masterFile = newDocument;
    privateKeyPem = pem;
    index = newEntries;
    fileKeys.clear();
    for (auto it = newEntries.cbegin(); it != newEntries.cend(); ++it) {
        if (plainKeys.contains(it.key()))
            fileKeys.insert(it.key(), HeldFileKey{it->iv, it->sessionKey, plainKeys.value(it.key())});
    }
    co_return unreadable;
}

QCoro::Task<void> KeyManager::Impl::removeRecordOf(KeyChangeDocument change)
{
    // Another device may have settled this change and started one of its own meanwhile;
    // its record is not this one's to remove.
    const KeyFileUrls files = urls();
    const std::optional<StoredResource> stored = co_await storage.fetch(files.keyChange);
    if (stored && parseKeyChangeDocument(stored->body, files.keyChange) == change)
        co_await storage.remove(files.keyChange);
}

QCoro::Task<KeyManager::Impl::Settled> KeyManager::Impl::settleKeyChange(KeyChangeDocument change, ChangeSide side,
                                                                         QByteArray sideMaster, QByteArray otherMaster,
                                                                         bool ownChange)
{
    const auto indexGuard = co_await indexLock.lock();
    const KeyFileUrls files = urls();
    const QByteArray& sideBody = side == ChangeSide::Next ? change.nextKeys : change.previousKeys;
    const QByteArray& otherBody = side == ChangeSide::Next ? change.previousKeys : change.nextKeys;

    // 1. The master key file.
    const std::optional<StoredResource> current = co_await storage.fetch(files.masterKeyFile);
    bool replace = false;
    if (!current || current->body == otherBody) {
        if (current && !ownChange)
            co_return Settled::Moved;
        replace = true;
    } else if (current->body == sideBody) {
        // Going back, the file is written again although unchanged: a device still on its way
        // to replacing it (conditionally on what it read) is refused, instead of replacing it
        // after the record is gone.
        replace = side == ChangeSide::Previous && !ownChange && !current->etag.isEmpty();
    } else {
        // Neither side's: the keys changed again since; nothing of this change is left.
        co_await removeRecordOf(change);
        log(QStringLiteral("removed the record of a change of keys that no longer applies"));
        co_return Settled::Stale;
    }
    if (replace) {
        try {
            co_await storage.put(files.masterKeyFile, sideBody, kTurtleContentType, unchangedSince(current));
        } catch (const PreconditionFailed&) {
            co_return Settled::Moved;
        }
    }

    // 2. Every index entry under the side's master key. Written even when nothing changed,
    // so that a writer still working towards the other side finds the index changed.
    const MasterKeyDocument sideDocument = parseMasterKeyDocument(sideBody, files.masterKeyFile);
    QStringList unreadable;
    std::optional<FileKeyEntries> entries;
    try {
        entries = co_await rewriteIndexLocked(
            sideDocument,
            [&](FileKeyEntries& current) {
                unreadable.clear();
                bool changed = false;
                for (auto it = current.begin(); it != current.end(); ++it) {
                    if (openFileKey(*it, sideMaster))
                        continue;
                    std::optional<QByteArray> key = openFileKey(*it, otherMaster);
                    if (!key) {
                        unreadable.append(it.key());
                        continue;
                    }
                    *it = encryptFileKey(it->path, *key, sideMaster);
                    crypto::wipe(*key);
                    changed = true;
                }
                return changed;
            },
            !ownChange);
    } catch (const StaleMasterKey&) {
    }
    if (!entries)
        co_return Settled::Moved;
    logUnreadable(unreadable);

    // 3. The record goes last.
    co_await removeRecordOf(change);
    index = *entries;
    co_return Settled::Done;
}

QCoro::Task<std::optional<std::pair<QByteArray, MasterKeyDocument>>>
KeyManager::Impl::settleUnfinishedChangeLocked(QString key)
{
    const KeyFileUrls files = urls();
    for (int attempt = 1; attempt <= kMaxIndexWriteAttempts; ++attempt) {
        const std::optional<StoredResource> stored = co_await storage.fetch(files.keyChange);
        if (!stored)
            co_return std::nullopt;
        const KeyChangeDocument change = parseKeyChangeDocument(stored->body, files.keyChange);
        const std::optional<StoredResource> current = co_await storage.fetch(files.masterKeyFile);
        if (!current)
            throw PodError(key_texts::doesNotExist(urlText(files.masterKeyFile)));
        ChangeSide side = ChangeSide::Next;
        if (current->body == change.previousKeys) {
            side = ChangeSide::Previous;
        } else if (current->body != change.nextKeys) {
            co_await removeRecordOf(change);
            log(QStringLiteral("removed the record of a change of keys that no longer applies"));
            co_return std::nullopt;
        }
        // The key must open the side the master key file is on: a key changed elsewhere
        // does not undo that change, and a change that never took effect does not start
        // with the key it was going to set.
        const MasterKeyDocument document =
            parseMasterKeyDocument(side == ChangeSide::Next ? change.nextKeys : change.previousKeys, files.masterKeyFile);
        QByteArray master = co_await deriveMatching(key, document);
        QByteArray other;
        try {
            other = side == ChangeSide::Next
                        ? crypto::aes256CbcDecrypt(master, fromBase64(change.previousMasterKeyIv).value_or(QByteArray()),
                                           fromBase64(change.previousMasterKey).value_or(QByteArray()))
                        : crypto::aes256CbcDecrypt(master, fromBase64(change.nextMasterKeyIv).value_or(QByteArray()),
                                           fromBase64(change.nextMasterKey).value_or(QByteArray()));
        } catch (const crypto::CryptoError&) {
            throw PodError(key_texts::invalidContent(urlText(files.keyChange)));
        }
        const Settled outcome = co_await settleKeyChange(change, side, master, other, false);
        crypto::wipe(other);
        if (outcome == Settled::Done) {
            log(side == ChangeSide::Next ? QStringLiteral("finished a change of keys that had stopped half-way")
                                         : QStringLiteral("undid a change of keys that had stopped before it took effect"));
            co_return std::make_pair(master, document);
        }
        crypto::wipe(master);
        if (outcome == Settled::Stale)
            co_return std::nullopt;
        // Another device moved the change on meanwhile: look again.
    }
    throw PodError(key_texts::kChangeUnderWay);
}

} // namespace corvane::pod
