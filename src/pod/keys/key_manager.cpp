// The security key, the master key derived from it, the private key, first use of a Pod
// and changing the security key.

#include "pod/keys/key_manager.h"

#include "base/log.h"
#include "crypto/aes.h"
#include "crypto/background.h"
#include "crypto/crypto_error.h"
#include "crypto/rsa_keys.h"
#include "crypto/secret_bytes.h"
#include "crypto/secure_random.h"
#include "pod/keys/key_derivation.h"
#include "pod/keys/key_file_acl.h"
#include "pod/keys/key_manager_impl.h"
#include "pod/keys/key_texts.h"

namespace corvane::pod {

namespace {

void log(const QString& message)
{
    logLine(u"key_manager", message);
}

} // namespace

KeyManager::Impl::Impl(PodStorage& storage_, SecretStore& secrets_, QString secretScope_)
    : storage(storage_), secrets(secrets_), secretScope(std::move(secretScope_)), keyLock(&context), indexLock(&context),
      indexLoad(&context)
{
}

QString KeyManager::Impl::keyEntry()
{
    const QUrl root = storage.podRoot();
    if (!root.isEmpty())
        lastKeyEntry = securityKeyEntry(root, secretScope);
    return lastKeyEntry;
}

QString KeyManager::securityKeyEntry(const QUrl& podRoot, const QString& secretScope)
{
    QString entry = QStringLiteral("corvane.pod.securityKey ") + urlText(podRoot);
    if (!secretScope.isEmpty())
        entry += QStringLiteral(" profile ") + secretScope;
    return entry;
}

void KeyManager::Impl::dropAll()
{
    ++generation;
    if (securityKey)
        crypto::wipe(*securityKey);
    securityKey.reset();
    crypto::wipe(masterKey);
    if (privateKeyPem)
        crypto::wipe(*privateKeyPem);
    privateKeyPem.reset();
    for (HeldFileKey& held : fileKeys)
        crypto::wipe(held.key);
    fileKeys.clear();
    masterFile.reset();
    publicKeyPem.reset();
    index.reset();
    lastIndexText.reset();
    podInitialised = false;
    setUpChecked = false;
}

void KeyManager::Impl::requireSignedIn(const char* message) const
{
    if (!storage.webId() || storage.podRoot().isEmpty())
        throw PodError(message);
}

KeyFileUrls KeyManager::Impl::urls() const
{
    requireSignedIn(key_texts::kNotLoggedInForKeys);
    return keyFileUrls(storage.podRoot());
}

QCoro::Task<MasterKeyDocument> KeyManager::Impl::masterFileLocked()
{
    if (masterFile)
        co_return MasterKeyDocument(*masterFile);
    const KeyFileUrls files = urls();
    const quint64 started = generation;
    const std::optional<StoredResource> stored = co_await storage.fetch(files.masterKeyFile);
    if (!stored)
        throw PodError(key_texts::doesNotExist(urlText(files.masterKeyFile)));
    MasterKeyDocument document = parseMasterKeyDocument(stored->body, files.masterKeyFile);
    if (started == generation)
        masterFile = document;
    co_return document;
}

QCoro::Task<QByteArray> KeyManager::Impl::deriveMatching(QString key, MasterKeyDocument document) const
{
    if (document.version < 2) {
        DerivedKeys legacy = deriveKeysV1(key);
        if (!constantTimeEquals(legacy.verification, document.verification)) {
            crypto::wipe(legacy.masterKey);
            throw SecurityKeyError(key_texts::kWrongSecurityKey);
        }
        co_return legacy.masterKey;
    }
    if (!document.salt)
        throw PodError(key_texts::missingSalt(document.version));
    const auto salt = fromBase64(*document.salt);
    if (!salt || salt->isEmpty())
        throw PodError(key_texts::invalidContent(urlText(urls().masterKeyFile)));
    DerivedKeys derived = co_await crypto::runInBackground([key, salt = *salt] { return deriveKeysV2(key, salt); });
    if (!constantTimeEquals(derived.verification, document.verification)) {
        crypto::wipe(derived.masterKey);
        throw SecurityKeyError(key_texts::kWrongSecurityKey);
    }
    co_return derived.masterKey;
}

QCoro::Task<QByteArray> KeyManager::Impl::verifyLocked(QString key)
{
    const quint64 started = generation;
    MasterKeyDocument document;
    QByteArray master;
    // A change of keys that stopped half-way is settled before the keys are used at all.
    if (auto settled = co_await settleUnfinishedChangeLocked(key)) {
        master = settled->first;
        document = settled->second;
        if (started == generation)
            masterFile = document;
    } else {
        document = co_await masterFileLocked();
        master = co_await deriveMatching(key, document);
    }
    if (started != generation)
        throw SecurityKeyError(key_texts::kNoSecurityKey);
    if (document.version < 2) {
        // Version-1 keys are weak (an unsalted hash); the Pod moves to version 2 at once.
        co_await rekeyLocked(master, key);
        crypto::wipe(master);
        log(QStringLiteral("migrated the Pod's keys to key version 2"));
    } else {
        masterKey = master;
        securityKey = key;
    }
    co_await completeSetUpLocked(*masterFile, masterKey);
    co_return QByteArray(masterKey);
}

QCoro::Task<QByteArray> KeyManager::Impl::masterKeyLocked()
{
    if (!masterKey.isEmpty())
        co_return QByteArray(masterKey);
    std::optional<QString> key = securityKey;
    if (!key)
        key = co_await secrets.read(keyEntry());
    if (!key || key->isEmpty())
        throw SecurityKeyError(key_texts::kNoSecurityKey);
    std::exception_ptr wrongKey;
    try {
        co_return co_await verifyLocked(*key);
    } catch (const SecurityKeyError&) {
        wrongKey = std::current_exception();
    }
    // A cached key that no longer verifies (changed on another device) is useless here.
    co_await forgetCachedKey();
    std::rethrow_exception(wrongKey);
}

QCoro::Task<QByteArray> KeyManager::Impl::masterKeyForUse()
{
    const auto guard = co_await keyLock.lock();
    co_return co_await masterKeyLocked();
}

QCoro::Task<void> KeyManager::Impl::forgetCachedKey()
{
    dropAll();
    co_await secrets.remove(keyEntry());
}

QCoro::Task<void> KeyManager::Impl::setSecurityKeyLocked(QString key)
{
    if (securityKey && !masterKey.isEmpty() && constantTimeEquals(*securityKey, key))
        co_return;
    std::exception_ptr wrongKey;
    try {
        co_await verifyLocked(key);
    } catch (const SecurityKeyError&) {
        wrongKey = std::current_exception();
    }
    if (wrongKey) {
        co_await forgetCachedKey();
        std::rethrow_exception(wrongKey);
    }
    if (!co_await secrets.write(keyEntry(), key))
        log(QStringLiteral("no secure storage on this device; the security key is kept for this session only"));
}

QString KeyManager::Impl::decryptPrivateKey(const MasterKeyDocument& document, const QByteArray& master) const
{
    const QString url = urlText(urls().masterKeyFile);
    const auto iv = fromBase64(document.privateKeyIv, crypto::kAesIvSize);
    const auto cipher = fromBase64(document.encryptedPrivateKey);
    if (!iv || !cipher)
        throw PodError(key_texts::invalidContent(url));
    try {
        QByteArray plain = crypto::aes256CbcDecrypt(master, *iv, *cipher);
        QString pem = QString::fromUtf8(plain);
        crypto::wipe(plain);
        return pem;
    } catch (const crypto::CryptoError&) {
        throw PodError(key_texts::cannotDecrypt(url));
    }
}

QCoro::Task<void> KeyManager::Impl::completeSetUpLocked(MasterKeyDocument document, QByteArray master)
{
    if (setUpChecked)
        co_return;
    const quint64 started = generation;
    const KeyFileUrls files = urls();
    const QString webId = *storage.webId();
    try {
        // Others read the public key to write to this user: without it (first use stopped
        // after the master key file) nobody can, so it is derived again from the private key.
        if (!co_await storage.fetch(files.publicKeyFile)) {
            QString pem = privateKeyPem ? *privateKeyPem : decryptPrivateKey(document, master);
            QString publicPem;
            try {
                publicPem = crypto::RsaPrivateKey::fromPem(pem).publicKey().pkcs1Pem();
            } catch (const crypto::CryptoError&) {
                crypto::wipe(pem);
                throw PodError(key_texts::cannotDecrypt(urlText(files.masterKeyFile)));
            }
            crypto::wipe(pem);
            WriteCondition createOnly;
            createOnly.ifNoneMatchAny = true;
            try {
                co_await storage.put(files.publicKeyFile, writePublicKeyDocument(crypto::pemBody(publicPem), files.publicKeyFile),
                                     kTurtleContentType, createOnly);
                log(QStringLiteral("the public key file was missing; it was written again from the private key"));
            } catch (const PreconditionFailed&) {
            }
        }
        // ... and readable by everyone.
        if (const std::optional<QUrl> acl = co_await storage.aclUrlOf(files.publicKeyFile)) {
            WriteCondition createOnly;
            createOnly.ifNoneMatchAny = true;
            try {
                co_await storage.put(*acl, keyFileAclDocument(files.publicKeyFile, webId, true), kTurtleContentType,
                                     createOnly);
            } catch (const PreconditionFailed&) {
            }
        }
        if (started == generation)
            setUpChecked = true;
    } catch (const SecurityKeyError&) {
        throw;
    } catch (const PodError& error) {
        log(QStringLiteral("could not check the Pod's set-up (tried again next time): %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<void> KeyManager::Impl::createKeysLocked(QString key)
{
    const KeyFileUrls files = urls();
    dropAll();
    const quint64 started = generation;
    const QByteArray salt = crypto::secureRandomBytes(kSaltSize);
    const DerivedKeys derived = co_await crypto::runInBackground([key, salt] { return deriveKeysV2(key, salt); });
    const crypto::RsaKeyPairPem pair = co_await crypto::runInBackground([] { return crypto::generateRsaKeyPairPem(2048); });
    const QByteArray privateKeyIv = crypto::secureRandomBytes(crypto::kAesIvSize);
    MasterKeyDocument document;
    document.verification = derived.verification;
    document.privateKeyIv = base64(privateKeyIv);
    document.encryptedPrivateKey = base64(crypto::aes256CbcEncrypt(derived.masterKey, privateKeyIv, pair.privateKeyPem.toUtf8()));
    document.salt = base64(salt);
    document.version = 2;

    // Create-only: when another device set the Pod up at the same moment, its master key
    // file stands and this key is verified against it instead.
    WriteCondition createOnly;
    createOnly.ifNoneMatchAny = true;
    bool created = true;
    try {
        co_await storage.put(files.masterKeyFile, writeMasterKeyDocument(document, files.masterKeyFile),
                             kTurtleContentType, createOnly);
    } catch (const PreconditionFailed&) {
        created = false;
    }
    if (!created) {
        log(QStringLiteral("the Pod's keys were created elsewhere meanwhile; verifying against them"));
        co_await setSecurityKeyLocked(key);
        co_return;
    }
    try {
        co_await storage.put(files.index, writeFileKeyIndex({}, files.index), kTurtleContentType, createOnly);
    } catch (const PreconditionFailed&) {
        log(QStringLiteral("an index of file keys already exists; it is kept"));
    }
    // Only the device whose master key file was created gets here, so its public key is the
    // one that matches the Pod's private key.
    co_await storage.put(files.publicKeyFile, writePublicKeyDocument(crypto::pemBody(pair.publicKeyPem), files.publicKeyFile),
                         kTurtleContentType, WriteCondition{});
    if (started != generation)
        throw SecurityKeyError(key_texts::kNoSecurityKey);
    masterKey = derived.masterKey;
    securityKey = key;
    masterFile = document;
    privateKeyPem = pair.privateKeyPem;
    publicKeyPem = pair.publicKeyPem;
    if (!co_await secrets.write(keyEntry(), key))
        log(QStringLiteral("no secure storage on this device; the security key is kept for this session only"));
}

KeyManager::KeyManager(PodStorage& storage, SecretStore& secrets, QString secretScope)
    : d(std::make_unique<Impl>(storage, secrets, std::move(secretScope)))
{
}

KeyManager::~KeyManager()
{
    d->dropAll();
}

QCoro::Task<bool> KeyManager::podHasKeys()
{
    const KeyFileUrls files = d->urls();
    switch (co_await d->storage.status(files.masterKeyFile)) {
    case ResourceStatus::Exists:
        co_return true;
    case ResourceStatus::NotFound:
        co_return false;
    case ResourceStatus::Forbidden:
        throw PodError(key_texts::text(QStringLiteral("Access to %1 is not allowed").arg(urlText(files.masterKeyFile))));
    case ResourceStatus::Unknown:
        break;
    }
    throw PodError("Unknown error.");
}

QCoro::Task<void> KeyManager::initialisePodKeys(QString securityKey)
{
    d->requireSignedIn(key_texts::kNotLoggedInForWrite);
    const KeyFileUrls files = d->urls();
    for (const QUrl& folder : {files.appFolder, files.dataFolder, files.encryptionFolder, files.sharingFolder}) {
        bool failed = false;
        try {
            co_await d->storage.ensureContainer(folder);
        } catch (const PodError&) {
            if (folder != files.encryptionFolder)
                throw;
            failed = true;
        }
        if (failed)
            throw PodError(key_texts::cannotCreateFolder(urlText(files.encryptionFolder)));
    }

    {
        const auto guard = co_await d->keyLock.lock();
        std::exception_ptr failure;
        try {
            if (co_await d->storage.status(files.masterKeyFile) == ResourceStatus::Exists)
                co_await d->setSecurityKeyLocked(securityKey);
            else
                co_await d->createKeysLocked(securityKey);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            d->dropAll();
            std::rethrow_exception(failure);
        }
    }

    const QString webId = *d->storage.webId();
    WriteCondition createOnly;
    createOnly.ifNoneMatchAny = true;
    const QList<std::pair<QUrl, bool>> acls{
        {files.publicKeyFile, true}, {files.masterKeyFile, false}, {files.index, false}};
    for (const auto& [file, publicRead] : acls) {
        const std::optional<QUrl> acl = co_await d->storage.aclUrlOf(file);
        if (!acl) {
            logLine(u"key_manager", QStringLiteral("the server names no access-control document for %1").arg(urlText(file)));
            continue;
        }
        try {
            co_await d->storage.put(*acl, keyFileAclDocument(file, webId, publicRead), kTurtleContentType, createOnly);
        } catch (const PreconditionFailed&) {
            // It has one already.
        }
    }
    d->podInitialised = true;
}

QCoro::Task<void> KeyManager::setSecurityKey(QString securityKey)
{
    const auto guard = co_await d->keyLock.lock();
    co_await d->setSecurityKeyLocked(securityKey);
}

QCoro::Task<bool> KeyManager::hasSecurityKey()
{
    if (!d->storage.webId() || d->storage.podRoot().isEmpty())
        co_return false;
    bool failed = false;
    try {
        const auto guard = co_await d->keyLock.lock();
        if (d->securityKey && !d->masterKey.isEmpty())
            co_return true;
        std::optional<QString> key = d->securityKey;
        if (!key)
            key = co_await d->secrets.read(d->keyEntry());
        if (!key || key->isEmpty())
            co_return false;
        co_await d->verifyLocked(*key);
        co_return true;
    } catch (...) {
        failed = true;
    }
    if (failed)
        co_await d->forgetCachedKey();
    co_return false;
}

QCoro::Task<void> KeyManager::forgetSecurityKey()
{
    co_await d->forgetCachedKey();
}

QCoro::Task<QStringList> KeyManager::changeSecurityKey(QString oldKey, QString newKey)
{
    d->requireSignedIn(key_texts::kNotLoggedInForWrite);
    const auto guard = co_await d->keyLock.lock();
    const QByteArray oldMaster = co_await d->verifyLocked(oldKey);
    QStringList unreadable = co_await d->rekeyLocked(oldMaster, newKey);
    if (!co_await d->secrets.write(d->keyEntry(), newKey))
        log(QStringLiteral("no secure storage on this device; the security key is kept for this session only"));
    log(QStringLiteral("the security key was changed"));
    co_return unreadable;
}

QCoro::Task<QString> KeyManager::privateKeyPem()
{
    const auto guard = co_await d->keyLock.lock();
    const QByteArray master = co_await d->masterKeyLocked();
    if (d->privateKeyPem)
        co_return QString(*d->privateKeyPem);
    const quint64 started = d->generation;
    const MasterKeyDocument document = co_await d->masterFileLocked();
    const QString pem = d->decryptPrivateKey(document, master);
    if (started == d->generation)
        d->privateKeyPem = pem;
    co_return pem;
}

QCoro::Task<QString> KeyManager::publicKeyPem()
{
    if (d->publicKeyPem)
        co_return QString(*d->publicKeyPem);
    const KeyFileUrls files = d->urls();
    const quint64 started = d->generation;
    const std::optional<StoredResource> stored = co_await d->storage.fetch(files.publicKeyFile);
    const std::optional<QString> published =
        stored ? parsePublicKeyDocument(stored->body, files.publicKeyFile) : std::nullopt;
    QString pem;
    try {
        if (published) {
            pem = crypto::RsaPublicKey::fromPem(*published).pkcs1Pem();
        } else {
            const QString privatePem = co_await privateKeyPem();
            pem = crypto::RsaPrivateKey::fromPem(privatePem).publicKey().pkcs1Pem();
        }
    } catch (const crypto::CryptoError&) {
        throw PodError(key_texts::invalidContent(urlText(files.publicKeyFile)));
    }
    if (started == d->generation)
        d->publicKeyPem = pem;
    co_return pem;
}

void KeyManager::reset()
{
    d->dropAll();
}

int KeyManager::argon2RunCount()
{
    return argon2idRunCount();
}

bool KeyManager::podStructureInitialised() const
{
    return d->podInitialised;
}

} // namespace corvane::pod
