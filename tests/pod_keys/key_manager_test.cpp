#include "key_manager_fixture.h"

#include "crypto/rsa_keys.h"
#include "pod/keys/key_documents.h"
#include "pod/turtle/turtle.h"

using namespace corvane::pod;
using namespace corvane::test;

namespace {

const char* kWrongKey = "Unable to verify the security key!";
const char* kNoKey = "You must first set the security key!";

} // namespace

TEST_F(KeyManagerTest, ReadsAPodWrittenByOtherToolsWithOneArgon2Run)
{
    seedKnownPod(2);
    const int before = KeyManager::argon2RunCount();
    run(device.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(device, knownFile()), knownPlain());
    EXPECT_EQ(run(device.keys->privateKeyPem()), QString::fromLatin1(vectors::kRsaPrivatePkcs1));
    EXPECT_EQ(read(device, knownFile()), knownPlain());
    EXPECT_EQ(KeyManager::argon2RunCount(), before + 1);
    EXPECT_TRUE(device.cachesKey());
}

TEST_F(KeyManagerTest, Version1PodIsMigratedAtOnce)
{
    seedKnownPod(1);
    const QByteArray oldIndex = *pod.body(files.index);
    run(device.keys->setSecurityKey(knownKey()));

    const MasterKeyDocument master = parseMasterKeyDocument(*pod.body(files.masterKeyFile), files.masterKeyFile);
    EXPECT_EQ(master.version, 2);
    ASSERT_TRUE(master.salt.has_value());
    EXPECT_EQ(QByteArray::fromBase64(master.salt->toLatin1()).size(), 16);
    const FileKeyEntries oldEntries = parseFileKeyIndex(oldIndex, files.index, pod.podRoot());
    const FileKeyEntries newEntries = parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot());
    ASSERT_EQ(newEntries.keys(), oldEntries.keys());
    EXPECT_NE(newEntries.first().iv, oldEntries.first().iv);
    EXPECT_EQ(read(device, knownFile()), knownPlain());

    // Another device now opens the Pod as version 2 with the same key.
    Device other(pod);
    run(other.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(other, knownFile()), knownPlain());
    EXPECT_EQ(run(other.keys->privateKeyPem()), QString::fromLatin1(vectors::kRsaPrivatePkcs1));
}

TEST_F(KeyManagerTest, WrongKeyFailsChangesNothingAndForgetsTheCachedKey)
{
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        seedKnownPod(version);
        device.keys->reset();
        run(device.secrets.write(device.entry, QStringLiteral("stale")));
        const auto before = pod.snapshot();
        EXPECT_EQ(errorOf(device.keys->setSecurityKey(QStringLiteral("not the key"))), kWrongKey);
        EXPECT_EQ(pod.snapshot(), before);
        EXPECT_FALSE(device.cachesKey());
        EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), knownDocument())), kNoKey);
    }
}

TEST_F(KeyManagerTest, Version2FileWithoutSaltIsRefused)
{
    seedKnownPod(2);
    QByteArray master = *pod.body(files.masterKeyFile);
    master.replace(QByteArray(" ;\n  c:salt \"") + vectors::kSaltBase64 + "\"", "");
    pod.setBody(files.masterKeyFile, master);
    EXPECT_EQ(errorOf(device.keys->setSecurityKey(knownKey())), "Missing key-derivation salt for a version 2 POD!");
}

TEST_F(KeyManagerTest, FirstUseCreatesKeysThatAnotherDeviceCanOpen)
{
    EXPECT_FALSE(run(device.keys->podHasKeys()));
    run(device.keys->initialisePodKeys(QStringLiteral("Mein Schlüssel 🔑")));
    EXPECT_TRUE(device.keys->podStructureInitialised());
    EXPECT_TRUE(device.cachesKey());
    for (const QUrl& folder : {files.appFolder, files.dataFolder, files.encryptionFolder, files.sharingFolder})
        EXPECT_TRUE(pod.hasContainer(folder)) << folder.toString().toStdString();

    const MasterKeyDocument master = parseMasterKeyDocument(*pod.body(files.masterKeyFile), files.masterKeyFile);
    EXPECT_EQ(master.version, 2);
    EXPECT_TRUE(parseFileKeyIndex(*pod.body(files.index), files.index, pod.podRoot()).isEmpty());
    const QString privatePem = run(device.keys->privateKeyPem());
    EXPECT_TRUE(privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    const QString publicPem = run(device.keys->publicKeyPem());
    EXPECT_EQ(corvane::crypto::RsaPrivateKey::fromPem(privatePem).publicKey().pkcs1Pem(), publicPem);
    EXPECT_EQ(parsePublicKeyDocument(*pod.body(files.publicKeyFile), files.publicKeyFile),
              corvane::crypto::pemBody(publicPem));
    const QByteArray publicAcl = *pod.body(QUrl(files.publicKeyFile.toString() + ".acl"));
    EXPECT_TRUE(publicAcl.contains("acl:agentClass foaf:Agent")) << publicAcl.toStdString();
    EXPECT_FALSE(pod.body(QUrl(files.masterKeyFile.toString() + ".acl"))->contains("foaf:Agent"));
    const QByteArray keyFileText = *pod.body(files.masterKeyFile) + *pod.body(files.publicKeyFile);
    EXPECT_FALSE(keyFileText.contains("PRIVATE")) << "the private key is stored encrypted only";

    write(device, fileUrl("a.ttl"), QStringLiteral("hello"));
    Device other(pod);
    EXPECT_TRUE(run(other.keys->podHasKeys()));
    const QByteArray masterBytes = *pod.body(files.masterKeyFile);
    EXPECT_EQ(errorOf(other.keys->initialisePodKeys(QStringLiteral("another key"))), kWrongKey);
    run(other.keys->initialisePodKeys(QStringLiteral("Mein Schlüssel 🔑")));
    EXPECT_EQ(*pod.body(files.masterKeyFile), masterBytes) << "an existing master key file is never replaced";
    EXPECT_EQ(read(other, fileUrl("a.ttl")), "hello");
    EXPECT_EQ(run(other.keys->privateKeyPem()), privatePem);
}

TEST_F(KeyManagerTest, FirstUseNeedsTheEncryptionFolder)
{
    pod.failContainer(files.encryptionFolder);
    EXPECT_EQ(errorOf(device.keys->initialisePodKeys(QStringLiteral("k"))),
              "Can not initialise POD without creating https://pod.example/alice/corvane/encryption/");
    EXPECT_FALSE(pod.body(files.masterKeyFile).has_value());
}

TEST_F(KeyManagerTest, RewriteKeepsTheFileKeyWithAFreshIv)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    const QString text = QString::fromUtf8(R"({"subject":"Grüße 世界 🙂","body":"line\nnext \"quoted\""})");
    const QUrl url = fileUrl("round.ttl");
    const QByteArray first = run(device.keys->encryptDocument(url, text));
    const QByteArray index = *pod.body(files.index);
    const QByteArray second = run(device.keys->encryptDocument(url, text));
    EXPECT_NE(first, second);
    EXPECT_EQ(*pod.body(files.index), index) << "the second write reuses the key";
    EXPECT_EQ(pod.putCount(files.index), 1);
    for (const QByteArray& document : {first, second}) {
        EXPECT_EQ(run(device.keys->openDocument(url, document)), text);
        const auto parsed = parseEncryptedResource(document, url);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->path, "corvane/data/sent/round.ttl");
    }
    Device other(pod);
    run(other.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(run(other.keys->openDocument(url, second)), text);
}

struct PlainCase {
    const char* name;
    const char* file;
    QByteArray stored;
};

class PlainResources : public KeyManagerTest, public testing::WithParamInterface<PlainCase> {};

// None of these needs a key: a device without one reads them as they are.
TEST_P(PlainResources, ReadBackUnchanged)
{
    const QUrl url = fileUrl(QString::fromLatin1(GetParam().file));
    EXPECT_EQ(run(device.keys->openDocument(url, GetParam().stored)), QString::fromUtf8(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainResources,
    testing::Values(
        PlainCase{"PlainTurtle", "state.ttl", "<> <http://purl.org/dc/terms/title> \"Grüße\" ."},
        PlainCase{"JsonInTtl", "m.ttl", R"({"id":"1","subject":"hé"})"},
        PlainCase{"EmptyTtl", "empty.ttl", ""},
        PlainCase{"EncryptedFormUnderAnotherUrl", "moved.ttl", KeyManagerTest::knownDocument()},
        PlainCase{"EncryptedFormInNonTtlFile", "known.json", KeyManagerTest::knownDocument()},
        PlainCase{"UpperCaseExtensionIsTurtleToo", "PLAIN.TTL", "<> <http://e.org/p> \"v\" ."}),
    [](const testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

TEST_F(KeyManagerTest, InvalidUtf8IsReplacedNotRejected)
{
    const QByteArray stored("caf\xe9 \xff ok", 9);
    EXPECT_EQ(run(device.keys->openDocument(fileUrl("bytes.ttl"), stored)), QString::fromUtf8(stored));
    EXPECT_TRUE(QString::fromUtf8(stored).contains(QChar::ReplacementCharacter));
}

struct DamageCase {
    const char* name;
    QByteArray (*damage)(QByteArray document);
    const char* error;
};

class DamagedDocuments : public KeyManagerTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDocuments, FailWithoutTouchingThePod)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    const auto before = pod.snapshot();
    const QByteArray damaged = GetParam().damage(knownDocument());
    EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), damaged)), GetParam().error);
    EXPECT_EQ(pod.snapshot(), before);
}

namespace {
const char* kCannotDecrypt = "Unable to decrypt https://pod.example/alice/corvane/data/sent/known.ttl: its content is "
                             "damaged or was encrypted with another key";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDocuments,
    testing::Values(
        DamageCase{"Truncated",
                   [](QByteArray d) { return d.replace(vectors::kDocumentEncData, QByteArray(vectors::kDocumentEncData).left(64)); },
                   kCannotDecrypt},
        DamageCase{"LastBlockTampered",
                   [](QByteArray d) {
                       QByteArray cipher = QByteArray::fromBase64(vectors::kDocumentEncData);
                       cipher[cipher.size() - 2] = static_cast<char>(cipher[cipher.size() - 2] ^ 0x55);
                       return d.replace(vectors::kDocumentEncData, cipher.toBase64());
                   },
                   kCannotDecrypt},
        DamageCase{"NotBase64", [](QByteArray d) { return d.replace(vectors::kDocumentEncData, "!!not base64!!"); },
                   kCannotDecrypt},
        DamageCase{"ShortIv", [](QByteArray d) { return d.replace(vectors::kDocumentIvBase64, "AAAA"); }, kCannotDecrypt},
        DamageCase{"DuplicatedIv",
                   [](QByteArray d) {
                       return d.replace("<https://w3id.org/corvane/pod#iv> \"",
                                        "<https://w3id.org/corvane/pod#iv> \"AAAA\", \"");
                   },
                   "Invalid content in file: \"https://pod.example/alice/corvane/data/sent/known.ttl\""}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(KeyManagerTest, IndexProblemsAreReportedWhenReading)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    const QByteArray index = *pod.body(files.index);

    // An entry without its key is skipped, so the file has no key.
    QByteArray withoutKey = index;
    withoutKey.replace(QByteArray(" ; c:sessionKey \"") + vectors::kV2SessionKey + "\"", "");
    pod.setBody(files.index, withoutKey);
    EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), knownDocument())),
              "No encryption key found for https://pod.example/alice/corvane/data/sent/known.ttl");

    QByteArray duplicated = index;
    duplicated.replace("c:sessionKey \"", "c:sessionKey \"AAAA\", \"");
    pod.setBody(files.index, duplicated);
    device.keys->reset();
    run(device.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), knownDocument())),
              "ERROR: Duplicated encryption key for resource \"https://pod.example/alice/corvane/data/sent/known.ttl\"");
}

TEST_F(KeyManagerTest, FolderKeyIsUsedThroughInheritKeyFrom)
{
    seedKnownPod(2);
    QByteArray index = *pod.body(files.index);
    index.replace("<../data/sent/known.ttl> c:path \"corvane/data/sent/known.ttl\"", "<../data/sent/> c:path \"corvane/data/sent/\"");
    pod.setBody(files.index, index);
    QByteArray document = knownDocument();
    document.replace(" .\n", " ;\n  <https://w3id.org/corvane/pod#inheritKeyFrom> \"corvane/data/sent/\" .\n");
    run(device.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(run(device.keys->openDocument(knownFile(), document)), knownPlain());
    EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), knownDocument())),
              "No encryption key found for https://pod.example/alice/corvane/data/sent/known.ttl");
}

TEST_F(KeyManagerTest, DeletingTwiceLeavesTheIndexAsItWas)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    write(device, fileUrl("keep.ttl"), QStringLiteral("keep"));
    run(device.keys->removeFileKey(knownFile()));
    const QByteArray afterFirst = *pod.body(files.index);
    const int puts = pod.putCount(files.index);
    run(device.keys->removeFileKey(knownFile()));
    EXPECT_EQ(*pod.body(files.index), afterFirst);
    EXPECT_EQ(pod.putCount(files.index), puts);
    const FileKeyEntries entries = parseFileKeyIndex(afterFirst, files.index, pod.podRoot());
    EXPECT_EQ(entries.keys(), QList<QString>{fileUrl("keep.ttl").toString()});
    EXPECT_EQ(read(device, fileUrl("keep.ttl")), "keep");
}

TEST_F(KeyManagerTest, SignedOutOperationsSayWhy)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    pod.signOut();
    device.keys->reset();
    EXPECT_EQ(errorOf(device.keys->encryptDocument(fileUrl("x.ttl"), "x")), "User must be logged in to write to POD");
    EXPECT_EQ(errorOf(device.keys->openDocument(knownFile(), knownDocument())), "User must be logged in to read from POD");
    EXPECT_EQ(errorOf(device.keys->privateKeyPem()),
              "Cannot load encryption keys: User is not logged in. Please login first to access encrypted resources.");
    EXPECT_FALSE(run(device.keys->hasSecurityKey()));
    EXPECT_TRUE(device.cachesKey()) << "signing out keeps the device's cached key";
}

TEST_F(KeyManagerTest, HasSecurityKeyVerifiesTheCachedKeyAndForgetsABadOne)
{
    seedKnownPod(2);
    EXPECT_FALSE(run(device.keys->hasSecurityKey()));
    run(device.secrets.write(device.entry, knownKey()));
    EXPECT_TRUE(run(device.keys->hasSecurityKey()));
    EXPECT_EQ(read(device, knownFile()), knownPlain());

    run(device.keys->forgetSecurityKey());
    EXPECT_FALSE(device.cachesKey());
    EXPECT_EQ(errorOf(device.keys->privateKeyPem()), kNoKey);

    run(device.secrets.write(device.entry, QStringLiteral("changed elsewhere")));
    EXPECT_FALSE(run(device.keys->hasSecurityKey()));
    EXPECT_FALSE(device.cachesKey());
}

TEST_F(KeyManagerTest, ChangingTheKeyRekeysEverything)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    write(device, fileUrl("b.ttl"), QStringLiteral("bee"));
    const auto before = pod.snapshot();
    EXPECT_EQ(errorOf(device.keys->changeSecurityKey(QStringLiteral("wrong old"), QStringLiteral("new"))), kWrongKey);
    EXPECT_EQ(pod.snapshot(), before);

    run(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new key ✓")));
    EXPECT_EQ(read(device, knownFile()), knownPlain());
    EXPECT_EQ(run(device.secrets.read(device.entry)), QStringLiteral("new key ✓"));

    Device other(pod);
    EXPECT_EQ(errorOf(other.keys->setSecurityKey(knownKey())), kWrongKey);
    run(other.keys->setSecurityKey(QStringLiteral("new key ✓")));
    EXPECT_EQ(read(other, knownFile()), knownPlain());
    EXPECT_EQ(read(other, fileUrl("b.ttl")), "bee");
    EXPECT_EQ(run(other.keys->privateKeyPem()), QString::fromLatin1(vectors::kRsaPrivatePkcs1));
}

TEST_F(KeyManagerTest, FailedIndexWriteDuringAKeyChangePutsTheOldMasterKeyFileBack)
{
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    write(device, fileUrl("b.ttl"), QStringLiteral("bee"));
    const QByteArray master = *pod.body(files.masterKeyFile);
    const QByteArray index = *pod.body(files.index);
    const QUrl indexUrl = files.index;
    pod.setPutFailure([indexUrl](const QUrl& url) { return url == indexUrl; });
    EXPECT_NE(errorOf(device.keys->changeSecurityKey(knownKey(), QStringLiteral("new"))), "");
    pod.setPutFailure(nullptr);
    EXPECT_EQ(*pod.body(files.masterKeyFile), master);
    EXPECT_EQ(*pod.body(files.index), index);

    Device other(pod);
    EXPECT_EQ(errorOf(other.keys->setSecurityKey(QStringLiteral("new"))), kWrongKey);
    run(other.keys->setSecurityKey(knownKey()));
    EXPECT_EQ(read(other, knownFile()), knownPlain());
    EXPECT_EQ(read(other, fileUrl("b.ttl")), "bee");
}

TEST_F(KeyManagerTest, TwoPodsOnOneDeviceKeepTheirCachedKeys)
{
    MemoryPodStorage second(QStringLiteral("https://pod.example/bob/"), QStringLiteral("https://pod.example/bob/profile/card#me"));
    seedKnownPod(2);
    run(device.keys->setSecurityKey(knownKey()));
    // The same device (one secret store) on another Pod, and as another profile on the first.
    KeyManager onSecond(second, device.secrets);
    run(onSecond.initialisePodKeys(QStringLiteral("bob's key")));
    KeyManager otherProfile(pod, device.secrets, QStringLiteral("/home/x/.config/corvane-cli/work"));
    run(otherProfile.setSecurityKey(knownKey()));

    // Each one, started again, finds its own key cached.
    for (auto* storage : {static_cast<PodStorage*>(&pod), static_cast<PodStorage*>(&second)}) {
        KeyManager again(*storage, device.secrets);
        EXPECT_TRUE(run(again.hasSecurityKey())) << storage->podRoot().toString().toStdString();
    }
    EXPECT_NE(KeyManager::securityKeyEntry(pod.podRoot()), KeyManager::securityKeyEntry(second.podRoot()));
    EXPECT_NE(KeyManager::securityKeyEntry(pod.podRoot()), KeyManager::securityKeyEntry(pod.podRoot(), QStringLiteral("p")));
}
