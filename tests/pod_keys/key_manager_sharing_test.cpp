// Many callers and several devices on one Pod: the index keeps every key.

#include "key_manager_fixture.h"

#include "pod/keys/key_documents.h"

using namespace corvane::pod;
using namespace corvane::test;

TEST_F(KeyManagerTest, FiftyFilesCreatedAtOnceAllKeepTheirKeys)
{
    seedKnownPod(2);
    run(device.secrets.write(device.entry, knownKey()));
    const int argon2Before = KeyManager::argon2RunCount();
    const int indexWritesBefore = pod.putCount(files.index);
    constexpr int kFiles = 50;
    std::vector<QCoro::Task<QByteArray>> writes;
    for (int i = 0; i < kFiles; ++i)
        writes.push_back(device.keys->encryptDocument(fileUrl(QStringLiteral("m%1.ttl").arg(i)), QStringLiteral("message %1").arg(i)));
    for (int i = 0; i < kFiles; ++i)
        pod.setBody(fileUrl(QStringLiteral("m%1.ttl").arg(i)), run(std::move(writes[i])));
    EXPECT_EQ(KeyManager::argon2RunCount(), argon2Before + 1) << "the master key is derived once for all callers";

    const FileKeyEntries entries = parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot());
    EXPECT_EQ(entries.size(), kFiles + 1);
    // Keys that wait for the index together are written together.
    EXPECT_LT(pod.putCount(files.index) - indexWritesBefore, kFiles / 4);
    Device other(pod);
    run(other.keys->setSecurityKey(knownKey()));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(read(other, fileUrl(QStringLiteral("m%1.ttl").arg(i))), QStringLiteral("message %1").arg(i));
}

TEST_F(KeyManagerTest, WithoutETagsAnIndexWriteThatAnotherWriterUndidIsMadeAgain)
{
    seedKnownPod(2);
    pod.sendNoEtags();
    run(device.keys->setSecurityKey(knownKey()));
    const QUrl mine = fileUrl("mine.ttl");
    // Another device read the index before this write and writes it back right after.
    const QByteArray before = *pod.body(files.index);
    pod.setAfterPutHook(files.index, [&]() -> QCoro::Task<void> {
        pod.setBody(files.index, before);
        co_return;
    });
    write(device, mine, QStringLiteral("kept"));

    EXPECT_TRUE(parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot()).contains(mine.toString()));
    Device other(pod);
    run(other.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(other, mine), "kept");
    EXPECT_EQ(read(other, knownFile()), knownPlain());
}

TEST_F(KeyManagerTest, ConcurrentReadersShareOneIndexLoad)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    std::vector<QCoro::Task<QString>> reads;
    for (int i = 0; i < 10; ++i)
        reads.push_back(device.keys->openDocument(knownFile(), knownDocument()));
    for (auto& task : reads)
        EXPECT_EQ(run(std::move(task)), knownPlain());
    EXPECT_EQ(pod.fetchCount(files.index), 1);
}

TEST_F(KeyManagerTest, AnotherDeviceWritingTheIndexMeanwhileKeepsBothKeys)
{
    seedKnownPod(2);
    Device other(pod);
    run(device.keys->setSecurityKey(knownKey()));
    run(other.keys->setSecurityKey(knownKey()));
    const QUrl mine = fileUrl("mine.ttl");
    const QUrl theirs = fileUrl("theirs.ttl");
    // Between this device's read of the index and its write, the other device adds a key.
    pod.setPutHook(files.index, [&]() -> QCoro::Task<void> {
        pod.setBody(theirs, co_await other.keys->encryptDocument(theirs, QStringLiteral("from the other device")));
    });
    write(device, mine, QStringLiteral("from this device"));

    const FileKeyEntries entries = parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot());
    EXPECT_TRUE(entries.contains(mine.toString()));
    EXPECT_TRUE(entries.contains(theirs.toString()));
    Device third(pod);
    run(third.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(third, mine), "from this device");
    EXPECT_EQ(read(third, theirs), "from the other device");
    EXPECT_EQ(read(third, knownFile()), knownPlain());
    // The device that read the index before the other one wrote finds the new key too.
    EXPECT_EQ(read(device, theirs), "from the other device");
}

TEST_F(KeyManagerTest, AnotherDeviceWritingTheIndexDuringAKeyChangeIsStoppedAndThenUsesTheNewKey)
{
    seedKnownPod(2);
    Device other(pod);
    run(device.keys->setSecurityKey(knownKey()));
    run(other.keys->setSecurityKey(knownKey()));
    const QUrl theirs = fileUrl("theirs.ttl");
    // The new master key file is in place; the index is about to be re-keyed.
    std::string refused;
    pod.setPutHook(files.index, [&]() -> QCoro::Task<void> {
        try {
            co_await other.keys->encryptDocument(theirs, QStringLiteral("added during the change"));
        } catch (const SecurityKeyError& error) {
            refused = error.what();
        }
    });
    run(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new")));
    EXPECT_EQ(refused, "The Pod's keys were changed on another device. Please enter the security key again.");

    run(other.keys->setSecurityKey(QStringLiteral("new")));
    write(other, theirs, QStringLiteral("added after the change"));
    Device third(pod);
    run(third.keys->setSecurityKey(QStringLiteral("new")));
    EXPECT_EQ(read(third, theirs), "added after the change");
    EXPECT_EQ(read(third, knownFile()), knownPlain());
}

TEST_F(KeyManagerTest, TwoDevicesSettingUpAtOnceCannotReplaceEachOthersMasterKey)
{
    Device other(pod);
    // The other device completes its set-up between this device's check and its write.
    pod.setPutHook(files.masterKeyFile, [&]() -> QCoro::Task<void> {
        co_await other.keys->initialisePodKeys(QStringLiteral("the other device's key"));
    });
    EXPECT_EQ(errorOf(device.keys->initialisePodKeys(QStringLiteral("this device's key"))),
              "Unable to verify the security key!");
    write(other, fileUrl("a.ttl"), QStringLiteral("a"));
    Device third(pod);
    run(third.keys->initialisePodKeys(QStringLiteral("the other device's key")));
    EXPECT_EQ(read(third, fileUrl("a.ttl")), "a");
    EXPECT_EQ(run(third.keys->privateKeyPem()), run(other.keys->privateKeyPem()));
    EXPECT_EQ(run(third.keys->publicKeyPem()), run(other.keys->publicKeyPem()));
}
