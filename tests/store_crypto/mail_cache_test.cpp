// The local mail cache against an in-memory preference store (and the file store where the
// stored form meets it): its stored form, the form of earlier versions, when it stores,
// what survives a sign-out, and how it fails.

#include "crypto/aes.h"
#include "crypto/secure_random.h"
#include "store/cache/mail_cache.h"
#include "store/cache/mail_cache_codec.h"
#include "store_crypto/crypto_test_support.h"
#include "store_crypto/test_keys.h"
#include "support/async.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::store {
namespace {

/// Memory preferences that keep every value written, in order, and can refuse writes.
class RecordingPreferences final : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString& key) override { return m_store->value(key); }
    void setValue(const QString& key, const QVariant& value) override
    {
        if (refuseWrites || key == refuseKey)
            throw std::runtime_error("disk full");
        written.append({key, value});
        m_store->setValue(key, value);
    }
    void remove(const QString& key) override { m_store->remove(key); }

    QList<QVariant> writtenTo(const QString& key) const
    {
        QList<QVariant> values;
        for (const auto& [name, value] : written) {
            if (name == key)
                values.append(value);
        }
        return values;
    }

    bool refuseWrites = false;
    QString refuseKey;  // writes of this key only fail
    QList<QPair<QString, QVariant>> written;

private:
    std::unique_ptr<PreferenceStore> m_store = makeMemoryPreferenceStore();
};

QByteArray cacheKeyOf(const QString& pem)
{
    return QCryptographicHash::hash(pem.toUtf8(), QCryptographicHash::Sha256);
}

Message message(const QString& id, const QString& subject = QStringLiteral("Hello"))
{
    Message m;
    m.id = id;
    m.from = QStringLiteral("alice@example.org");
    m.subject = subject;
    m.body = QStringLiteral("Body of ") + id;
    m.date = *DateTime::parseIso8601(u"2026-02-01T10:00:00.000Z");
    return m;
}

/// The text form earlier versions stored: {"iv", "data"} with both in base64.
QString textFormOf(const QByteArray& plain, const QByteArray& key)
{
    const QByteArray iv = crypto::secureRandomBytes(crypto::kAesGcmNonceSize);
    const QByteArray sealed = crypto::AesGcm().seal(key, iv, plain);
    return QStringLiteral(R"({"iv":"%1","data":"%2"})").arg(QString::fromLatin1(iv.toBase64()), QString::fromLatin1(sealed.toBase64()));
}

/// The plain text inside a stored value: the ciphertext and tag, then the IV.
QByteArray openStored(const QByteArray& stored, const QByteArray& key)
{
    EXPECT_GT(stored.size(), crypto::kAesGcmNonceSize + crypto::kAesGcmTagSize);
    return crypto::AesGcm().open(key, stored.last(crypto::kAesGcmNonceSize), stored.first(stored.size() - crypto::kAesGcmNonceSize));
}

MessagesByFile folderOf(const QStringList& ids)
{
    MessagesByFile messages;
    for (const QString& id : ids)
        messages.insert(id + QStringLiteral(".ttl"), message(id));
    return messages;
}

QStringList namesIn(const QVariant& stored, const QString& pem = test::kPrivateKeyPkcs1)
{
    return decodeMailCacheValue(stored, cacheKeyOf(pem)).fileNames();
}

class MailCacheTest : public testing::Test {
protected:
    void SetUp() override { access->pem = test::kPrivateKeyPkcs1; }
    void TearDown() override { test::runTask(cache->waitForStores()); }

    /// A cache as a new process would have it: nothing in memory.
    std::unique_ptr<MailCache> restarted(std::shared_ptr<test::MemoryKeyAccess> keys = nullptr)
    {
        return std::make_unique<MailCache>(&preferences, keys ? keys : access);
    }
    void write(const QString& folder, const MessagesByFile& messages)
    {
        test::runTask(cache->write(folder, messages));
        test::runTask(cache->waitForStores());
    }

    RecordingPreferences preferences;
    std::shared_ptr<test::MemoryKeyAccess> access = std::make_shared<test::MemoryKeyAccess>();
    std::unique_ptr<MailCache> cache = restarted();
    const QString inboxKey = QStringLiteral("mail_cache_inbox");
};

TEST_F(MailCacheTest, StoredValueRoundTripsWithoutFlagsOrAttachmentContent)
{
    Message withAttachment = message(QStringLiteral("2"));
    withAttachment.attachments = {
        Attachment{QStringLiteral("ten.bin"), QStringLiteral("application/octet-stream"), 10, QStringLiteral("AAECAwQFBgcICQ==")}};
    withAttachment.read = false;
    withAttachment.starred = true;
    MessagesByFile messages;
    messages.insert(QStringLiteral("pulled-9.ttl"), message(QStringLiteral("9")));
    messages.insert(QStringLiteral("2.ttl"), withAttachment);
    write(QStringLiteral("inbox"), messages);

    // The stored form: bytes (ciphertext, tag, 12-byte IV) of the plain JSON in file order.
    const QVariant stored = *preferences.value(inboxKey);
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    const QByteArray plain = openStored(stored.toByteArray(), cacheKeyOf(test::kPrivateKeyPkcs1));
    EXPECT_EQ(stored.toByteArray().size(), plain.size() + crypto::kAesGcmTagSize + crypto::kAesGcmNonceSize);
    EXPECT_TRUE(plain.startsWith(R"({"version":1,"messages":{"pulled-9.ttl":{"id":"9",)")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("AAECAwQFBgcICQ=="));

    const MessagesByFile read = test::runTask(restarted()->read(QStringLiteral("inbox")));
    ASSERT_EQ(read.fileNames(), QStringList({QStringLiteral("pulled-9.ttl"), QStringLiteral("2.ttl")}));
    const Message& back = *read.find(QStringLiteral("2.ttl"));
    EXPECT_EQ(back.sourceFile, QStringLiteral("2.ttl"));
    EXPECT_TRUE(back.read);
    EXPECT_FALSE(back.starred);
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].size, 10);
    EXPECT_TRUE(back.attachments[0].content.isEmpty());
    EXPECT_EQ(back.subject, withAttachment.subject);
    EXPECT_EQ(read.find(QStringLiteral("pulled-9.ttl"))->sourceFile, QStringLiteral("pulled-9.ttl"));
}

TEST(MailCacheValue, LargeFoldersAreStoredWhereTheirPlainTextWasAndReadBack)
{
    // Text longer in UTF-8 than in UTF-16 units, in folders small and large: the plain
    // text's room is reserved ahead, and the value is sealed and completed in that room.
    const QByteArray key = cacheKeyOf(test::kPrivateKeyPkcs1);
    for (const qsizetype bodyUnits : {qsizetype(0), qsizetype(49'000), qsizetype(200'001)}) {
        MessagesByFile messages = folderOf({QStringLiteral("1"), QStringLiteral("2")});
        Message large = message(QStringLiteral("3"), QStringLiteral("Grüße ✓"));
        large.body = QString(bodyUnits, QChar(u'€'));
        messages.insert(QStringLiteral("3.ttl"), large);

        const QByteArray stored = encodeMailCacheValue(messages, key);
        EXPECT_EQ(openStored(stored, key), mailCachePlainText(messages)) << bodyUnits;
        const MessagesByFile back = decodeMailCacheValue(stored, key);
        ASSERT_EQ(back.fileNames(), messages.fileNames());
        EXPECT_EQ(back.find(QStringLiteral("3.ttl"))->body, large.body);
    }
}

TEST(MailCacheValue, SealingInPlaceGivesWhatSealingACopyGives)
{
    const QByteArray key(crypto::kAesKeySize, '\x42');
    const QByteArray nonce(crypto::kAesGcmNonceSize, '\x07');
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(100'003)}) {
        const QByteArray plain(size, 'p');
        crypto::AesGcm gcm;
        EXPECT_EQ(gcm.sealInPlace(key, nonce, plain), gcm.seal(key, nonce, plain)) << size;
    }
}

TEST_F(MailCacheTest, StoresOnlyWhenTheSetOfFileNamesChanges)
{
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a"), QStringLiteral("b")}));
    MessagesByFile edited = folderOf({QStringLiteral("b"), QStringLiteral("a")});
    edited.insert(QStringLiteral("a.ttl"), message(QStringLiteral("a"), QStringLiteral("Changed")));
    write(QStringLiteral("inbox"), edited);
    EXPECT_EQ(preferences.writtenTo(inboxKey).size(), 1);

    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    const QList<QVariant> stored = preferences.writtenTo(inboxKey);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(namesIn(stored.last()),
              QStringList({QStringLiteral("b.ttl"), QStringLiteral("c.ttl"), QStringLiteral("d.ttl")}));
}

TEST_F(MailCacheTest, StoresOfOneFolderRunOneAfterTheOtherAndEndWithTheLatest)
{
    test::PoolBlocker blocker;  // the first store's encryption waits
    test::runTask(cache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")})));
    test::runTask(cache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("a"), QStringLiteral("b")})));
    test::runTask(cache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("c")})));
    test::runTask(cache->write(QStringLiteral("sent"), folderOf({QStringLiteral("s")})));
    blocker.release();
    test::runTask(cache->waitForStores());

    const QList<QVariant> stored = preferences.writtenTo(inboxKey);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(namesIn(stored[0]), QStringList({QStringLiteral("a.ttl")}));
    EXPECT_EQ(namesIn(stored[1]), QStringList({QStringLiteral("c.ttl")}));
    EXPECT_EQ(preferences.writtenTo(QStringLiteral("mail_cache_sent")).size(), 1);
}

TEST_F(MailCacheTest, ValuesThatCannotBeUsedReadAsEmpty)
{
    const QByteArray key = cacheKeyOf(test::kPrivateKeyPkcs1);
    const QByteArray plainA = mailCachePlainText(folderOf({QStringLiteral("a")}));
    QByteArray tampered = sealMailCacheValue(plainA, key);
    tampered[5] = char(tampered[5] ^ 1);
    struct Case {
        const char* name;
        QVariant stored;
        bool logged;
    };
    const Case cases[] = {
        {"version 2", sealMailCacheValue(mailCachePlainText(folderOf({QStringLiteral("a")}), 2), key), false},
        {"another user's key", encodeMailCacheValue(folderOf({QStringLiteral("a")}), cacheKeyOf(test::kOtherPrivateKeyPkcs1)), true},
        {"changed on disk", tampered, true},
        {"shorter than IV and tag", QByteArray(crypto::kAesGcmNonceSize + crypto::kAesGcmTagSize - 1, 'x'), true},
        {"entry not an object", sealMailCacheValue(R"({"version":1,"messages":{"a.ttl":5}})", key), true},
        {"entry not a message", sealMailCacheValue(R"({"version":1,"messages":{"a.ttl":{"id":"a"}}})", key), true},
        {"neither bytes nor text", QVariant(42), true},
        {"earlier text form, version 2", textFormOf(mailCachePlainText(folderOf({QStringLiteral("a")}), 2), key), false},
        {"earlier text form, another user's key", textFormOf(plainA, cacheKeyOf(test::kOtherPrivateKeyPkcs1)), true},
        {"earlier text form, not JSON", QStringLiteral("garbage"), true},
        {"earlier text form, IV not base64", QStringLiteral(R"({"iv":"!!","data":"AAAA"})"), true},
        {"earlier text form, data too short", QStringLiteral(R"({"iv":"AAAAAAAAAAAAAAAA","data":"AAAA"})"), true},
    };
    for (const Case& c : cases) {
        preferences.setValue(inboxKey, c.stored);
        test::CapturedLog log;
        EXPECT_TRUE(test::runTask(restarted()->read(QStringLiteral("inbox"))).isEmpty()) << c.name;
        EXPECT_EQ(log.anyStartsWith(QStringLiteral("mail_cache: failed to read inbox cache, treating as empty: ")),
                  c.logged)
            << c.name;
    }
    // The next write of the folder replaces the unusable value.
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("z")}));
    EXPECT_EQ(namesIn(*preferences.value(inboxKey)), QStringList({QStringLiteral("z.ttl")}));
}

TEST(MailCacheUpgrade, AFolderStoredAsTextByAnEarlierVersionIsReadAndThenStoredAsBytes)
{
    // In the file store as an earlier version left it: text in the INI file.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    const QString key = QStringLiteral("mail_cache_inbox");
    const QByteArray cacheKey = cacheKeyOf(test::kPrivateKeyPkcs1);
    Message earlier = message(QStringLiteral("a"), QStringLiteral("Grüße ✓"));
    earlier.attachments = {Attachment{QStringLiteral("ten.bin"), QStringLiteral("application/octet-stream"), 10, {}}};
    MessagesByFile stored;
    stored.insert(QStringLiteral("a.ttl"), earlier);
    stored.insert(QStringLiteral("b.ttl"), message(QStringLiteral("b")));
    QSettings(ini, QSettings::IniFormat).setValue(key, textFormOf(mailCachePlainText(stored), cacheKey));

    const auto preferences = makeFilePreferenceStore(ini);
    auto access = std::make_shared<test::MemoryKeyAccess>();
    access->pem = test::kPrivateKeyPkcs1;
    {
        MailCache cache(preferences.get(), access);
        const MessagesByFile read = test::runTask(cache.read(QStringLiteral("inbox")));
        ASSERT_EQ(read.fileNames(), QStringList({QStringLiteral("a.ttl"), QStringLiteral("b.ttl")}));
        EXPECT_EQ(read.find(QStringLiteral("a.ttl"))->subject, earlier.subject);
        EXPECT_EQ(read.find(QStringLiteral("a.ttl"))->attachments, earlier.attachments);
        EXPECT_EQ(read.find(QStringLiteral("a.ttl"))->sourceFile, QStringLiteral("a.ttl"));

        MessagesByFile more = read;
        more.insert(QStringLiteral("c.ttl"), message(QStringLiteral("c")));
        test::runTask(cache.write(QStringLiteral("inbox"), more));
        test::runTask(cache.waitForStores());
    }
    const QVariant now = *makeFilePreferenceStore(ini)->value(key);
    EXPECT_EQ(now.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(namesIn(now), QStringList({QStringLiteral("a.ttl"), QStringLiteral("b.ttl"), QStringLiteral("c.ttl")}));
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains(key)) << "the text form is gone";
    MailCache restarted(preferences.get(), access);
    EXPECT_EQ(test::runTask(restarted.read(QStringLiteral("inbox"))).size(), 3);
}

TEST_F(MailCacheTest, WithoutThePrivateKeyNothingIsReadOrStored)
{
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")}));
    auto locked = std::make_shared<test::MemoryKeyAccess>();
    auto lockedCache = restarted(locked);
    test::CapturedLog log;
    EXPECT_TRUE(test::runTask(lockedCache->read(QStringLiteral("inbox"))).isEmpty());
    test::runTask(lockedCache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("b")})));
    test::runTask(lockedCache->waitForStores());
    EXPECT_EQ(preferences.writtenTo(inboxKey).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("mail_cache: no private key available yet: The security key has not been entered")));
}

TEST_F(MailCacheTest, AListingBegunBeforeSignOutStoresNothing)
{
    const MailCache::ListingMark listingBegan = cache->listingMark();
    cache->clearAll();
    EXPECT_EQ(cache->generation(), listingBegan.generation + 1);
    test::runTask(cache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")}), listingBegan));
    test::runTask(cache->waitForStores());
    EXPECT_FALSE(preferences.value(inboxKey));
    EXPECT_TRUE(test::runTask(cache->read(QStringLiteral("inbox"))).isEmpty());
}

TEST_F(MailCacheTest, AStoreQueuedBeforeSignOutStoresNothing)
{
    test::PoolBlocker blocker;
    test::runTask(cache->write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")})));
    cache->clearAll();
    blocker.release();
    test::runTask(cache->waitForStores());
    EXPECT_FALSE(preferences.value(inboxKey));
}

TEST_F(MailCacheTest, AReadBegunBeforeSignOutDoesNotRefillTheCopy)
{
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")}));
    auto fresh = restarted();
    const int keyRequests = access->keyRequests;
    test::PoolBlocker blocker;  // the read's decryption waits
    auto reading = fresh->read(QStringLiteral("inbox"));
    fresh->clearAll();
    blocker.release();
    test::runTask(std::move(reading));
    EXPECT_TRUE(test::runTask(fresh->read(QStringLiteral("inbox"))).isEmpty());
    EXPECT_EQ(access->keyRequests, keyRequests + 2);  // the key was dropped at sign-out
}

TEST_F(MailCacheTest, SignOutRemovesEveryStoredFolderAndNothingElse)
{
    preferences.setValue(QStringLiteral("corvane.compactDensity"), true);
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")}));
    write(QStringLiteral("account-a1b2"), folderOf({QStringLiteral("b")}));
    // A folder stored by an earlier process: this process never touched it.
    auto earlier = restarted();
    test::runTask(earlier->write(QStringLiteral("account-c3-sent"), folderOf({QStringLiteral("c")})));
    test::runTask(earlier->waitForStores());

    cache->clearAll();
    for (const QString& folder : {QStringLiteral("inbox"), QStringLiteral("account-a1b2"), QStringLiteral("account-c3-sent")}) {
        EXPECT_FALSE(preferences.value(QStringLiteral("mail_cache_") + folder)) << folder.toStdString();
        EXPECT_TRUE(test::runTask(restarted()->read(folder)).isEmpty());
    }
    EXPECT_FALSE(preferences.value(QStringLiteral("mail_cache_#folders")));
    EXPECT_TRUE(preferences.value(QStringLiteral("corvane.compactDensity")));
}

TEST_F(MailCacheTest, AFolderThatCouldNotBeRememberedIsNotStoredEither)
{
    preferences.refuseKey = QStringLiteral("mail_cache_#folders");
    write(QStringLiteral("account-a1b2"), folderOf({QStringLiteral("b")}));
    preferences.refuseKey.clear();
    restarted()->clearAll();  // sign-out in a later process, which never saw the folder
    EXPECT_FALSE(preferences.value(QStringLiteral("mail_cache_account-a1b2")));
}

TEST_F(MailCacheTest, UpdatingOneMessageStoresItUnderTheSameFileName)
{
    write(QStringLiteral("trash"), folderOf({QStringLiteral("a"), QStringLiteral("b")}));
    Message moved = message(QStringLiteral("a"));
    moved.externalLocation = ExternalMessageLocation{QStringLiteral("Trash"), 3, 9, std::nullopt};
    auto earlier = restarted();
    test::runTask(earlier->updateMessage(QStringLiteral("trash"), QStringLiteral("a.ttl"), moved));
    test::runTask(earlier->waitForStores());
    auto later = restarted();
    test::runTask(later->updateMessage(QStringLiteral("trash"), QStringLiteral("gone.ttl"), moved));
    test::runTask(later->waitForStores());

    const MessagesByFile read = test::runTask(restarted()->read(QStringLiteral("trash")));
    ASSERT_EQ(read.fileNames(), QStringList({QStringLiteral("a.ttl"), QStringLiteral("b.ttl")}));
    EXPECT_EQ(read.find(QStringLiteral("a.ttl"))->externalLocation, moved.externalLocation);
}

TEST_F(MailCacheTest, AFailingStoreIsLoggedAndTheCopyStillServes)
{
    preferences.refuseWrites = true;
    test::CapturedLog log;
    write(QStringLiteral("inbox"), folderOf({QStringLiteral("a")}));
    EXPECT_TRUE(log.contains(QStringLiteral("mail_cache: failed to write inbox cache: disk full")));
    EXPECT_EQ(test::runTask(cache->read(QStringLiteral("inbox"))).fileNames(), QStringList({QStringLiteral("a.ttl")}));
}

} // namespace
} // namespace corvane::store
