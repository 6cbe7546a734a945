// The main screen's mail source over a real Solid server: mail delivered Pod-to-Pod shows
// in the inbox unread until marked read, the other folders list their own messages, and
// sign-out's cache clearing leaves no listing on the device.
#include "app/mailview/pod_mail_folder_source.h"
#include "base/preference_store.h"
#include "pod_client/signed_in_pod.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using corvane::test::runTask;

namespace {

// One signed-in user with a device of its own (preference store, key access, crypto, cache).
struct Device {
    std::unique_ptr<test::SignedInPod> signedIn;
    std::shared_ptr<store::MailKeyAccess> access;
    std::unique_ptr<PreferenceStore> preferences = makeMemoryPreferenceStore();
    std::unique_ptr<store::MailCrypto> crypto;
    std::unique_ptr<store::MailCache> cache;
    std::unique_ptr<PodMailFolderSource> source;

    Device(const test::SolidTestServer& server, const test::SolidTestUser& user)
    {
        signedIn = test::SignedInPod::signIn(server, user);
        access = store::makePodClientKeyAccess(signedIn->pod);
        crypto = std::make_unique<store::MailCrypto>(access);
        cache = std::make_unique<store::MailCache>(preferences.get(), access);
        source = std::make_unique<PodMailFolderSource>(signedIn->pod, *crypto, *cache);
    }
};

Message composed(const QString& subject)
{
    Message message;
    message.id = test::uniqueName(QStringLiteral("m"));
    message.from = QStringLiteral("Friend <friend@example.test>");
    message.subject = subject;
    message.body = QStringLiteral("Hello there.");
    message.date = DateTime::currentUtc();
    return message;
}

std::optional<Message> findIn(const std::vector<Message>& messages, const QString& id)
{
    const auto it = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id == id; });
    return it == messages.end() ? std::nullopt : std::optional<Message>(*it);
}

class PodMailFolderSourceOnSolidServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new test::SolidTestServer(test::requireSolidTestServer());
        reader = new Device(*server, server->users.at(0));
        sender = new Device(*server, server->users.at(1));
        // The first listing makes the folders of a Pod that has none, the open inbox
        // among them: only then can others deliver into it. The first listing that finds
        // mail starts the inbox's state (all it holds counts as read); mail delivered
        // after that is new.
        runTask(reader->source->listFolder(QStringLiteral("inbox")));
        deliverToReader(QStringLiteral("Before the state began"));
        runTask(reader->source->listFolder(QStringLiteral("inbox")));
    }
    static Message deliverToReader(const QString& subject)
    {
        const Message sent = composed(subject);
        runTask(sender->source->store().sendMessage({ reader->signedIn->user.webId }, sent));
        return sent;
    }
    static void TearDownTestSuite()
    {
        delete sender;
        delete reader;
        delete server;
    }
    static test::SolidTestServer* server;
    static Device* reader;
    static Device* sender;
};

test::SolidTestServer* PodMailFolderSourceOnSolidServer::server = nullptr;
Device* PodMailFolderSourceOnSolidServer::reader = nullptr;
Device* PodMailFolderSourceOnSolidServer::sender = nullptr;

} // namespace

TEST_F(PodMailFolderSourceOnSolidServer, DeliveredMailIsListedUnreadUntilMarkedRead)
{
    const Message sent = deliverToReader(QStringLiteral("Lunch on Friday?"));

    const auto received = findIn(runTask(reader->source->listFolder(QStringLiteral("inbox"))), sent.id);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->subject, sent.subject);
    EXPECT_EQ(received->from, sent.from);
    EXPECT_FALSE(received->read);

    runTask(reader->source->store().setMessageRead(QStringLiteral("inbox"), *received, true));
    const auto again = findIn(runTask(reader->source->listFolder(QStringLiteral("inbox"))), sent.id);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->read);
}

TEST_F(PodMailFolderSourceOnSolidServer, EachOtherFolderListsItsOwnMessages)
{
    const QStringList folders = { QStringLiteral("sent"), QStringLiteral("drafts"), QStringLiteral("spam") };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const Message saved = composed(QStringLiteral("Kept in ") + folder);
        runTask(reader->source->store().saveMessage(folder, saved));
        for (const QString& listed : folders) {
            const auto found = findIn(runTask(reader->source->listFolder(listed)), saved.id);
            EXPECT_EQ(found.has_value(), listed == folder) << "listing " << listed.toStdString();
            if (found)
                EXPECT_EQ(found->subject, saved.subject);
        }
    }
}

TEST_F(PodMailFolderSourceOnSolidServer, ClearingTheLocalCachesLeavesNoListingOnTheDevice)
{
    deliverToReader(QStringLiteral("Cached on this device"));
    runTask(reader->source->listFolder(QStringLiteral("inbox")));
    runTask(reader->cache->waitForStores());
    const QString key = QStringLiteral("mail_cache_inbox");
    ASSERT_TRUE(reader->preferences->value(key).has_value()) << "the inbox listing was cached";

    runTask(reader->source->clearLocalCaches());
    EXPECT_FALSE(reader->preferences->value(key).has_value());
    EXPECT_TRUE(runTask(reader->cache->read(QStringLiteral("inbox"))).isEmpty());
}
