// Changing the Pod's keys with several devices and unreliable connections: every file
// stays readable with the key the Pod's master key file takes, whatever fails when.

#include "key_manager_fixture.h"

#include "crypto/rsa_keys.h"
#include "pod/keys/key_documents.h"

using namespace corvane::pod;
using namespace corvane::test;

namespace {

const std::string kWrongKey = "Unable to verify the security key!";
const std::string kChangedElsewhere =
    "The Pod's keys were changed on another device. Please enter the security key again.";

} // namespace

// A change of key (version 2) or the move of a version-1 Pod to version 2 (same key), with
// the connection dropping for good at each of its requests in turn; the request that
// drops either never reaches the Pod or reaches it and only its answer is lost.
struct DroppedChange {
    int version;
    bool answerLost;
};

class DroppedKeyChange : public KeyManagerTest, public testing::WithParamInterface<DroppedChange> {
protected:
    static QString newKey(int version) { return version >= 2 ? QStringLiteral("new key") : knownKey(); }

    /// Sets up a Pod with two files, then runs the change with the connection dropping at
    /// `dropAt` (0: never). Returns whether the change reported success.
    static bool change(MemoryPodStorage& on, int version, int dropAt, bool answerLost)
    {
        seedKnownVectorPod(on, version);
        Device device(on);
        const QString key = knownKey();
        if (version >= 2) {
            run(device.keys->setSecurityKey(key));
            on.setBody(fileUrl("b.ttl"), run(device.keys->encryptDocument(fileUrl("b.ttl"), QStringLiteral("bee"))));
        }
        on.dropConnectionAt(dropAt, answerLost);
        const std::string error = version >= 2 ? errorOf(device.keys->changeSecurityKey(key, newKey(version)))
                                               : errorOf(device.keys->setSecurityKey(key));
        return error.empty();
    }
};

TEST_P(DroppedKeyChange, EveryFileStillOpensFromAFreshProcess)
{
    const auto [version, answerLost] = GetParam();
    MemoryPodStorage undisturbed;
    ASSERT_TRUE(change(undisturbed, version, 0, false));
    const int requests = undisturbed.requestCount();
    ASSERT_GT(requests, 4);

    for (int dropAt = 1; dropAt <= requests; ++dropAt) {
        SCOPED_TRACE(testing::Message() << "connection dropped at request " << dropAt);
        MemoryPodStorage shared;
        const bool changed = change(shared, version, dropAt, answerLost);
        shared.dropConnectionAt(0, false);
        const auto read = [&](Device& on, const QUrl& url) { return run(on.keys->openDocument(url, *shared.body(url))); };

        // A new process on the same Pod: the key that the change left in force opens it.
        Device fresh(shared);
        std::string error = changed ? errorOf(fresh.keys->setSecurityKey(newKey(version)))
                                    : errorOf(fresh.keys->setSecurityKey(knownKey()));
        if (!changed && error == kWrongKey)  // the change took effect before the connection dropped
            error = errorOf(fresh.keys->setSecurityKey(newKey(version)));
        ASSERT_EQ(error, "");
        EXPECT_FALSE(shared.body(files.keyChange)) << "the record of the change is settled and removed";
        EXPECT_EQ(read(fresh, knownFile()), knownPlain());
        if (version >= 2)
            EXPECT_EQ(read(fresh, fileUrl("b.ttl")), "bee");
        EXPECT_EQ(run(fresh.keys->privateKeyPem()), QString::fromLatin1(vectors::kRsaPrivatePkcs1));
        shared.setBody(fileUrl("after.ttl"), run(fresh.keys->encryptDocument(fileUrl("after.ttl"), QStringLiteral("after"))));
        EXPECT_EQ(parseMasterKeyDocument(*shared.body(files.masterKeyFile), files.masterKeyFile).version, 2);

        // And so does every later device, for every file.
        Device later(shared);
        const std::string laterError = errorOf(later.keys->setSecurityKey(knownKey()));
        if (laterError == kWrongKey)
            run(later.keys->setSecurityKey(newKey(version)));
        else
            ASSERT_EQ(laterError, "");
        EXPECT_EQ(read(later, knownFile()), knownPlain());
        EXPECT_EQ(read(later, fileUrl("after.ttl")), "after");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedKeyChange,
                         testing::Values(DroppedChange{2, false}, DroppedChange{2, true}, DroppedChange{1, false},
                                         DroppedChange{1, true}),
                         [](const testing::TestParamInfo<DroppedChange>& info) {
                             return "Version" + std::to_string(info.param.version) +
                                    (info.param.answerLost ? "AnswerLost" : "RequestLost");
                         });

TEST_F(KeyManagerTest, TwoDevicesMigratingAVersion1PodAtOnceKeepOneConsistentKeySet)
{
    seedKnownPod(1);
    Device other(pod);
    // The other device migrates the Pod completely while this one is about to write its
    // new master key file.
    pod.setPutHook(files.masterKeyFile, [&]() -> QCoro::Task<void> { co_await other.keys->setSecurityKey(knownKey()); });
    EXPECT_EQ(errorOf(device.keys->setSecurityKey(knownKey())), kChangedElsewhere);
    EXPECT_FALSE(pod.body(files.keyChange));

    write(other, fileUrl("b.ttl"), QStringLiteral("bee"));
    Device third(pod);
    run(third.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(third, knownFile()), knownPlain());
    EXPECT_EQ(read(third, fileUrl("b.ttl")), "bee");
    // The device whose change was refused opens the Pod with the same key once asked again.
    run(device.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(device, fileUrl("b.ttl")), "bee");
}

TEST_F(KeyManagerTest, ADeviceThatMissedAKeyChangeStopsWritingAndAsksAgain)
{
    seedKnownPod(2);
    Device other(pod);
    run(device.keys->setSecurityKey(knownKey()));
    run(other.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(other, knownFile()), knownPlain());
    run(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new")));

    // A change on the stale key is refused...
    auto before = pod.snapshot();
    EXPECT_EQ(errorOf(other.keys->changeSecurityKey(knownKey(), QStringLiteral("other"))), kChangedElsewhere);
    EXPECT_EQ(pod.snapshot(), before);
    EXPECT_EQ(errorOf(other.keys->setSecurityKey(knownKey())), kWrongKey);

    // ... and so is a new file key wrapped with it.
    run(other.keys->setSecurityKey(QStringLiteral("new")));
    run(device.keys->changeSecurityKey(QStringLiteral("new"), QStringLiteral("newer")));
    before = pod.snapshot();
    EXPECT_EQ(errorOf(other.keys->encryptDocument(fileUrl("late.ttl"), QStringLiteral("late"))), kChangedElsewhere);
    EXPECT_EQ(pod.snapshot(), before);
    EXPECT_EQ(errorOf(other.keys->privateKeyPem()), kWrongKey) << "the held keys are gone; the cached key no longer verifies";

    run(other.keys->setSecurityKey(QStringLiteral("newer")));
    write(other, fileUrl("late.ttl"), QStringLiteral("late"));
    Device third(pod);
    run(third.keys->setSecurityKey(QStringLiteral("newer")));
    EXPECT_EQ(read(third, fileUrl("late.ttl")), "late");
    EXPECT_EQ(read(third, knownFile()), knownPlain());
}

TEST_F(KeyManagerTest, AKeyAddedByAnotherDeviceJustBeforeAChangeTakesEffectIsKept)
{
    seedKnownPod(2);
    Device other(pod);
    run(device.keys->setSecurityKey(knownKey()));
    run(other.keys->setSecurityKey(knownKey()));
    const QUrl theirs = fileUrl("theirs.ttl");
    pod.setPutHook(files.masterKeyFile, [&]() -> QCoro::Task<void> {
        pod.setBody(theirs, co_await other.keys->encryptDocument(theirs, QStringLiteral("added during the change")));
    });
    run(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new")));

    Device third(pod);
    run(third.keys->setSecurityKey(QStringLiteral("new")));
    EXPECT_EQ(read(third, theirs), "added during the change");
    EXPECT_EQ(read(third, knownFile()), knownPlain());
}

// An entry whose key was wrapped under a master key the Pod never had (a device that wrote
// with a stale key before it was stopped, a damaged index) is not re-wrapped as if it were
// fine: it stays as it was and the change names it to the caller.
TEST_F(KeyManagerTest, AChangeNamesTheFilesWhoseKeysTheOldKeyDoesNotOpen)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    write(device, fileUrl("b.ttl"), QStringLiteral("bee"));
    EXPECT_EQ(run(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new"))), QStringList());

    // Another Pod's entry for lost.ttl, under that Pod's own master key.
    MemoryPodStorage elsewhere;
    Device stranger(elsewhere);
    run(stranger.keys->initialisePodKeys(QStringLiteral("another key")));
    const QUrl lost = fileUrl("lost.ttl");
    const QByteArray lostDocument = run(stranger.keys->encryptDocument(lost, QStringLiteral("lost")));
    const FileKeyEntries theirs = parseFileKeyIndex(*elsewhere.body(files.index), files.index, pod.podRoot());
    ASSERT_TRUE(theirs.contains(lost.toString()));
    FileKeyEntries ours = parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot());
    ours.insert(lost.toString(), theirs.value(lost.toString()));
    pod.setBody(files.index, writeFileKeyIndex(ours, files.index));
    pod.setBody(lost, lostDocument);

    Device later(pod);
    run(later.keys->setSecurityKey(QStringLiteral("new")));
    EXPECT_EQ(run(later.keys->changeSecurityKey(QStringLiteral("new"), QStringLiteral("newer"))),
              QStringList{lost.toString()});
    const FileKeyEntries after = parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot());
    EXPECT_EQ(after.value(lost.toString()).sessionKey, theirs.value(lost.toString()).sessionKey) << "left as it was";
    EXPECT_EQ(after.value(lost.toString()).iv, theirs.value(lost.toString()).iv);
    EXPECT_NE(errorOf(later.keys->openDocument(lost, lostDocument)), "");
    EXPECT_EQ(read(later, fileUrl("b.ttl")), "bee");
    EXPECT_EQ(read(later, knownFile()), knownPlain());
}

TEST_F(KeyManagerTest, InterruptedFirstUseIsCompletedAtTheNextUnlock)
{
    const QUrl publicKeyFile = files.publicKeyFile;
    pod.setPutFailure([publicKeyFile](const QUrl& url) { return url == publicKeyFile; });
    EXPECT_NE(errorOf(device.keys->initialisePodKeys(QStringLiteral("first key"))), "");
    pod.setPutFailure(nullptr);
    ASSERT_TRUE(pod.body(files.masterKeyFile));
    ASSERT_FALSE(pod.body(files.publicKeyFile));

    Device next(pod);
    run(next.keys->setSecurityKey(QStringLiteral("first key")));
    const auto published = pod.body(files.publicKeyFile);
    ASSERT_TRUE(published);
    const auto body = parsePublicKeyDocument(*published, files.publicKeyFile);
    ASSERT_TRUE(body);
    EXPECT_EQ(corvane::crypto::RsaPublicKey::fromPem(*body).pkcs1Pem(),
              corvane::crypto::RsaPrivateKey::fromPem(run(next.keys->privateKeyPem())).publicKey().pkcs1Pem());
    const auto acl = pod.body(QUrl(files.publicKeyFile.toString() + QStringLiteral(".acl")));
    ASSERT_TRUE(acl);
    EXPECT_TRUE(acl->contains("acl:agentClass foaf:Agent")) << "everyone may read the public key";
}
