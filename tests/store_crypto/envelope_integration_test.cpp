// Envelopes between two users of a real Solid server: the key file the key manager
// publishes, the Pod root from the profile, and what the server answers when there is no
// key file or no access to it.

#include "pod_client/signed_in_pod.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"

#include <gtest/gtest.h>

namespace corvane::store {
namespace {

using test::runTask;

class EnvelopesOnSolidServer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto server = test::requireSolidTestServer();
        alice = test::SignedInPod::signIn(server, server.users[0]).release();
        bob = test::SignedInPod::signIn(server, server.users[1]).release();
    }
    static void TearDownTestSuite()
    {
        delete alice;
        delete bob;
        alice = bob = nullptr;
    }

    /// A WebID profile in Alice's Pod that names `storage` as the Pod of its owner.
    QString profileNaming(const QString& storage)
    {
        const QUrl profile(alice->user.podUrl.toString() + test::uniqueName(QStringLiteral("it-profile-")));
        runTask(alice->pod.createResourceAt(
            profile, QStringLiteral("<#me> <http://www.w3.org/ns/pim/space#storage> <%1> .").arg(storage).toUtf8()));
        test::makePublic(alice->pod, profile);
        return profile.toString() + QStringLiteral("#me");
    }

    std::string fetchFailure(const QString& webId)
    {
        try {
            runTask(fromAlice.fetchRecipientPublicKey(webId));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(found a key)";
    }

    static test::SignedInPod* alice;
    static test::SignedInPod* bob;
    MailCrypto fromAlice{makePodClientKeyAccess(alice->pod)};
    MailCrypto atBob{makePodClientKeyAccess(bob->pod)};
};

test::SignedInPod* EnvelopesOnSolidServer::alice = nullptr;
test::SignedInPod* EnvelopesOnSolidServer::bob = nullptr;

TEST_F(EnvelopesOnSolidServer, SealedToThePublishedKeyOpensOnlyWithTheRecipientsKey)
{
    const RsaPublicKey bobKey = runTask(fromAlice.fetchRecipientPublicKey(bob->user.webId));
    EXPECT_EQ(bobKey.jwk().n, runTask(atBob.ownPublicKey()).jwk().n);

    Message message;
    message.id = QStringLiteral("1767225600000001");
    message.from = alice->user.webId;
    message.to = {bob->user.webId};
    message.subject = QStringLiteral("Pod to Pod");
    message.body = QStringLiteral("Hello Bob");
    message.date = DateTime::currentUtc();
    const QString envelope = encryptForRecipient(message, bobKey).toTurtle();

    const QList<DecodedContent> atBobs = runTask(atBob.decodeReceivedContents({envelope}));
    ASSERT_TRUE(atBobs[0].message) << atBobs[0].error.toStdString();
    EXPECT_EQ(*atBobs[0].message, message);
    const QList<DecodedContent> atAlices = runTask(fromAlice.decodeReceivedContents({envelope}));
    EXPECT_EQ(atAlices[0].error, QStringLiteral("Envelope key does not open with this private key"));
}

TEST_F(EnvelopesOnSolidServer, APodWithoutKeyFileOrWithoutAccessIsReportedWithTheFileUrl)
{
    const QString emptyPod = alice->user.podUrl.toString() + test::uniqueName(QStringLiteral("it-pod-")) + u'/';
    EXPECT_EQ(fetchFailure(profileNaming(emptyPod)),
              (emptyPod + QStringLiteral("corvane/sharing/public-key.ttl does not exist")).toStdString());

    const QString closedPod = bob->user.podUrl.toString() + QStringLiteral("corvane/data/");
    EXPECT_EQ(fetchFailure(profileNaming(closedPod)),
              (QStringLiteral("Access to ") + closedPod + QStringLiteral("corvane/sharing/public-key.ttl is not allowed"))
                  .toStdString());
}

} // namespace
} // namespace corvane::store
