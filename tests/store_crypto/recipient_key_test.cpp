// A recipient's published public key, fetched through the real Pod client over a scripted
// HTTP exchange, and the user's own public key shared by all callers.

#include "pod/auth/memory_secret_store.h"
#include "pod/client/pod_client.h"
#include "pod_client/scripted_http.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store_crypto/crypto_test_support.h"
#include "store_crypto/test_keys.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace corvane::store {
namespace {

const QString kBob = QStringLiteral("https://pod.test/bob/profile/card#me");
const QString kBobKeyFile = QStringLiteral("https://pod.test/bob/corvane/sharing/public-key.ttl");
const QString kNoKeyForBob =
    QStringLiteral("No corvane public key found for https://pod.test/bob/profile/card#me \u2014 are they a corvane user?");

QByteArray keyDocument(const QString& subject, const QString& body)
{
    return QStringLiteral("@prefix dc: <http://purl.org/dc/terms/> .\n"
                          "@prefix pod: <https://w3id.org/corvane/pod#> .\n"
                          "<%1> dc:title \"Public key\" ; pod:pubKey \"%2\" .\n")
        .arg(subject, body)
        .toUtf8();
}

struct FetchCase {
    const char* name;
    pod::HttpResponse keyFile;
    QString error;  // empty: the key is found
};

class RecipientKey : public testing::TestWithParam<FetchCase> {
protected:
    void SetUp() override
    {
        http.on("GET", QStringLiteral("https://pod.test/bob/profile/card"),
                test::answer(200, "@prefix pim: <http://www.w3.org/ns/pim/space#> .\n"
                                  "<#me> pim:storage </bob/> ."));
    }

    test::ScriptedHttp http;
    pod::MemorySecretStore secrets;
    pod::PodClient pod{http, secrets};
    MailCrypto crypto{makePodClientKeyAccess(pod)};
};

TEST_P(RecipientKey, IsFoundOrReportedWithTheExactText)
{
    http.on("GET", kBobKeyFile, GetParam().keyFile);
    try {
        const RsaPublicKey key = test::runTask(crypto.fetchRecipientPublicKey(kBob));
        EXPECT_TRUE(GetParam().error.isEmpty()) << GetParam().name << ": found a key";
        EXPECT_EQ(key.jwk().n, RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1).jwk().n);
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), GetParam().error) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, RecipientKey,
    testing::Values(
        FetchCase{"published key", test::answer(200, keyDocument(kBobKeyFile, test::kPublicKeyBody)), {}},
        FetchCase{"published key in its SubjectPublicKeyInfo form",
                  test::answer(200, keyDocument(kBobKeyFile, test::kPublicKeySpkiBody)), {}},
        FetchCase{"pubKey given twice",
                  test::answer(200, keyDocument(kBobKeyFile, test::kPublicKeyBody) +
                                        "<https://pod.test/bob/corvane/sharing/public-key.ttl> "
                                        "<https://w3id.org/corvane/pod#pubKey> \"AQAB\" ."),
                  QStringLiteral("Invalid content in file: \"") + kBobKeyFile + QStringLiteral("\"")},
        FetchCase{"key under a relative subject", test::answer(200, keyDocument(QString(), test::kPublicKeyBody)), {}},
        FetchCase{"key under another subject",
                  test::answer(200, keyDocument(QStringLiteral("https://pod.test/eve/key"), test::kPublicKeyBody)),
                  kNoKeyForBob},
        FetchCase{"no pubKey",
                  test::answer(200, "<https://pod.test/bob/corvane/sharing/public-key.ttl> "
                                    "<http://purl.org/dc/terms/title> \"Public key\" ."),
                  kNoKeyForBob},
        FetchCase{"not Turtle", test::answer(200, "<html><body>Welcome</body></html>"), kNoKeyForBob},
        FetchCase{"pubKey that is no key", test::answer(200, keyDocument(kBobKeyFile, QStringLiteral("bm90IGEga2V5"))),
                  QStringLiteral("The corvane public key of https://pod.test/bob/profile/card#me could not be read")},
        FetchCase{"no key file", test::answer(404), kBobKeyFile + QStringLiteral(" does not exist")},
        FetchCase{"key file forbidden", test::answer(403),
                  QStringLiteral("Access to ") + kBobKeyFile + QStringLiteral(" is not allowed")}));

TEST_F(RecipientKey, SealsToTheFetchedKeyInEitherForm)
{
    for (const QString& body : {test::kPublicKeyBody, test::kPublicKeySpkiBody}) {
        http.on("GET", kBobKeyFile, test::answer(200, keyDocument(kBobKeyFile, body)));
        Message message;
        message.id = QStringLiteral("1");
        message.subject = QStringLiteral("For Bob");
        message.date = DateTime::currentUtc();
        const MailEnvelope envelope =
            encryptForRecipient(message, test::runTask(crypto.fetchRecipientPublicKey(kBob)));
        EXPECT_EQ(decryptEnvelope(envelope, RsaPrivateKey::fromPem(test::kPrivateKeyPkcs8)), message);
    }
}

class OwnPublicKey : public testing::Test {
protected:
    void SetUp() override
    {
        access->files.insert(QStringLiteral("https://pod.test/alice/corvane/sharing/public-key.ttl"),
                             keyDocument(QStringLiteral("https://pod.test/alice/corvane/sharing/public-key.ttl"),
                                         test::kPublicKeyBody));
    }

    std::shared_ptr<test::MemoryKeyAccess> access = std::make_shared<test::MemoryKeyAccess>();
    MailCrypto crypto{access};
};

TEST_F(OwnPublicKey, SignedOutFailsWithNotLoggedIn)
{
    access->webId.reset();
    try {
        test::runTask(crypto.ownPublicKey());
        ADD_FAILURE() << "got a key while signed out";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Not logged in");
    }
    EXPECT_EQ(access->fetches, 0);
}

TEST_F(OwnPublicKey, IsFetchedOnceForConcurrentAndLaterCallers)
{
    access->holdFetches = true;
    auto first = crypto.ownPublicKey();
    auto second = crypto.ownPublicKey();
    EXPECT_EQ(access->fetches, 1);
    access->releaseFetches();
    const RsaPublicKey a = test::runTask(std::move(first));
    const RsaPublicKey b = test::runTask(std::move(second));
    EXPECT_EQ(a.jwk().n, b.jwk().n);
    test::runTask(crypto.ownPublicKey());
    EXPECT_EQ(access->fetches, 1);

    crypto.reset();  // sign-out
    test::runTask(crypto.ownPublicKey());
    EXPECT_EQ(access->fetches, 2);
}

TEST_F(OwnPublicKey, AFailedFetchFailsItsWaitersAndIsTriedAgain)
{
    const QByteArray published = access->files.take(QStringLiteral("https://pod.test/alice/corvane/sharing/public-key.ttl"));
    access->holdFetches = true;
    auto first = crypto.ownPublicKey();
    auto second = crypto.ownPublicKey();
    access->releaseFetches();
    EXPECT_ANY_THROW(test::runTask(std::move(first)));
    EXPECT_ANY_THROW(test::runTask(std::move(second)));
    EXPECT_EQ(access->fetches, 1);

    access->files.insert(QStringLiteral("https://pod.test/alice/corvane/sharing/public-key.ttl"), published);
    EXPECT_FALSE(test::runTask(crypto.ownPublicKey()).isNull());
    EXPECT_EQ(access->fetches, 2);
}

TEST_F(OwnPublicKey, AFetchThatEndsAfterSignOutIsNotKept)
{
    access->holdFetches = true;
    auto before = crypto.ownPublicKey();
    crypto.reset();
    access->releaseFetches();
    test::runTask(std::move(before));
    test::runTask(crypto.ownPublicKey());
    EXPECT_EQ(access->fetches, 2);
}

} // namespace
} // namespace corvane::store
