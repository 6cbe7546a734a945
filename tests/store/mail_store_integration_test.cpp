// The mail store between two users of a real Community Solid Server: bob delivers into
// alice's inbox (POST with a Slug); alice lists, reads, stars, files as spam and back,
// trashes and restores, and finds it all again after a sign-out reset. Also: a recipient
// that publishes no key, a delivery whose name is taken, and overlapping state updates.
#include "pod_client/signed_in_pod.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/mail_store_values.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "store/store_reset.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using corvane::test::runTask;

namespace {

// Runs the mail store end to end between two users on a real Solid server, where bob delivers and
// alice lists, marks and moves. Both users live for the whole suite and the fixture does not empty
// their Pods between tests, so a test makes messages with fresh ids and looks for those ids
// instead of counting whole folders. Changes go through the store; the results are then read back
// from a new listing, from the raw state file or from the cache, depending on which of them the
// step is meant to prove.
const QString kInbox = QStringLiteral("inbox");
// Every write of a folder's state re-encrypts it: generous watchdogs under the sanitizers.
constexpr std::chrono::minutes kSlow{3};

/// One user's mail store over the real server.
struct MailUser {
    // Members are destroyed in reverse order: the store goes before the files, cache and crypto it
    // was built from, the cache before the preferences it was given as a plain pointer, and the
    // signed-in Pod last. Keep this order when adding a member.
    std::unique_ptr<test::SignedInPod> signedIn;
    std::shared_ptr<store::MailKeyAccess> access;
    std::unique_ptr<PreferenceStore> preferences = makeMemoryPreferenceStore();
    std::unique_ptr<store::MailCrypto> crypto;
    std::unique_ptr<store::MailCache> cache;
    std::unique_ptr<PodMailFiles> files;
    std::unique_ptr<PodMailStore> store;

    MailUser(const test::SolidTestServer& server, const test::SolidTestUser& user)
    {
        signedIn = test::SignedInPod::signIn(server, user, false);
        runTask(signedIn->pod.keys().initialisePodKeys(test::kTestSecurityKey), kSlow);
        access = store::makePodClientKeyAccess(signedIn->pod);
        crypto = std::make_unique<store::MailCrypto>(access);
        cache = std::make_unique<store::MailCache>(preferences.get(), access);
        files = std::make_unique<PodMailFiles>(signedIn->pod);
        store = std::make_unique<PodMailStore>(*files, *crypto, *cache);
        runTask(files->ensureMailFolders(), kSlow);
    }

    pod::PodClient& pod() { return signedIn->pod; }
    const QString& webId() const { return signedIn->user.webId; }
    // Relies on the Pod URL ending in a slash, because the path is appended as plain text.
    QUrl dataUrl(const QString& path) const { return QUrl(signedIn->user.podUrl.toString() + "corvane/data/" + path); }

    QList<Message> inbox() { return runTask(store->syncInboxMessages(kInbox), kSlow); }
    QList<Message> folder(const QString& id) { return runTask(store->syncMessages(id), kSlow); }
    Json state(const QString& folder) { return runTask(store->folderState()._readFolderStateRaw(folder)); }
};

// Returns a copy, so the result stays valid when the list was a temporary, as in
// find(alice->inbox(), id). With duplicates the first match wins.
std::optional<Message> find(const QList<Message>& messages, const QString& id)
{
    for (const Message& m : messages) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

// The unique id keeps messages from earlier tests out of the way; it also gives the delivered file
// its name.
Message composed(const QString& subject)
{
    Message m;
    m.id = test::uniqueName(QStringLiteral("m"));
    m.from = QStringLiteral("bob@example.test");
    m.subject = subject;
    m.body = QStringLiteral("Hello Alice ✓");
    m.date = DateTime::currentUtc();
    return m;
}

// Turns a failure into its text so a test can compare it; a task that succeeds gives "(no
// failure)", which then shows up in the mismatch.
template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task), kSlow);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

/// Awaits every task; they were all started when created, so they overlap.
QCoro::Task<void> allOf(std::vector<QCoro::Task<void>> tasks)
{
    for (auto& task : tasks)
        co_await std::move(task);
}

// unmarkAsSpam yields the folder it moved to, while allOf takes tasks without a result. The inner
// task is already running when it is passed in, so the wrapping does not delay it.
QCoro::Task<void> discard(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

class MailStoreOnSolidServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setPreferenceStore(makeMemoryPreferenceStore());  // resetMailStore clears the process's cache too
        const auto server = test::requireSolidTestServer();
        alice = new MailUser(server, server.users[0]);
        bob = new MailUser(server, server.users[1]);
    }
    static void TearDownTestSuite()
    {
        delete bob;
        delete alice;
    }
    static MailUser* alice;  // receives
    static MailUser* bob;    // sends
};

MailUser* MailStoreOnSolidServer::alice = nullptr;
MailUser* MailStoreOnSolidServer::bob = nullptr;

} // namespace

TEST_F(MailStoreOnSolidServer, DeliveredMessageKeepsItsStateThroughMovesAndASignOutReset)
{
    // A folder without state file: its first listing counts everything in it as read.
    const QUrl stateFile = alice->dataUrl(QStringLiteral("inbox/.state.ttl"));
    // A state file left by an earlier listing would make the new message count as unread, so it
    // has to go before the first delivery.
    if (runTask(alice->pod().status(stateFile)) == pod::ResourceStatus::Exists)
        runTask(alice->pod().deleteFile(stateFile));
    const Message early = composed(QStringLiteral("before the first listing"));
    runTask(bob->store->sendMessage({alice->webId()}, early), kSlow);
    EXPECT_TRUE(runTask(alice->files->_messageFileNames(kInbox)).contains(early.id + ".ttl"));
    // This listing also creates the state file, so it must run before the next message is sent.
    const std::optional<Message> first = find(alice->inbox(), early.id);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->read);
    EXPECT_EQ(first->body, early.body);

    // Once the folder has its state file, a new arrival is unread.
    const Message later = composed(QStringLiteral("after it"));
    runTask(bob->store->sendMessage({alice->webId()}, later), kSlow);
    std::optional<Message> message = find(alice->inbox(), later.id);
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->read);
    EXPECT_TRUE(find(alice->inbox(), early.id)->read);

    const std::optional<Message> opened = runTask(alice->store->readMessage(kInbox, later.id), kSlow);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->subject, later.subject);
    runTask(alice->store->setMessageRead(kInbox, *message, true), kSlow);
    runTask(alice->store->setMessageStarred(kInbox, *message, true), kSlow);
    // Listed again because the moves below take the flags from the message they are given; the
    // older copy still says unread and unstarred.
    message = find(alice->inbox(), later.id);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->read && message->starred);

    // Spam and back, Trash and back: the flags travel with the message.
    runTask(alice->store->markAsSpam(kInbox, *message), kSlow);
    EXPECT_FALSE(find(alice->inbox(), later.id));
    const std::optional<Message> spam = find(alice->folder(QStringLiteral("spam")), later.id);
    ASSERT_TRUE(spam);
    EXPECT_TRUE(spam->read && spam->starred);
    EXPECT_EQ(runTask(alice->store->unmarkAsSpam(*spam), kSlow), kInbox);
    EXPECT_FALSE(find(alice->folder(QStringLiteral("spam")), later.id));

    message = find(alice->inbox(), later.id);
    ASSERT_TRUE(message);
    runTask(alice->store->deleteMessage(kInbox, *message), kSlow);
    EXPECT_FALSE(find(alice->inbox(), later.id));
    const std::optional<Message> trashed = find(alice->folder(QStringLiteral("trash")), later.id);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(trashed->trashedFrom, kInbox);
    EXPECT_TRUE(trashed->deletedAt);
    EXPECT_EQ(runTask(alice->store->restoreMessage(*trashed), kSlow), kInbox);
    EXPECT_FALSE(find(alice->folder(QStringLiteral("trash")), later.id));

    // Sign-out: caches and memos are gone; the Pod still holds the mail and its state.
    resetMailStore();
    EXPECT_EQ(mailStoreVersion().value(), 0);
    // An empty cache shows that the listing after it, flags included, comes from the Pod.
    EXPECT_TRUE(runTask(alice->store->listCachedMessages(kInbox)).isEmpty());
    const QList<Message> relisted = alice->inbox();
    const std::optional<Message> restored = find(relisted, later.id);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->read && restored->starred);
    EXPECT_FALSE(restored->trashedFrom || restored->deletedAt);
    EXPECT_EQ(restored->body, later.body);
    ASSERT_TRUE(find(relisted, early.id));
    EXPECT_TRUE(find(relisted, early.id)->read);
}

TEST_F(MailStoreOnSolidServer, RecipientWithoutPublishedKeyStopsDeliveryWithItsError)
{
    // A WebID whose Pod has a key file that names no key: someone who never used corvane.
    const QString pod = bob->signedIn->user.podUrl.toString() + test::uniqueName(QStringLiteral("it-pod-")) + u'/';
    // Bob can write in his own Pod, so the stranger's Pod is a folder inside it. The key file
    // exists and is valid Turtle but holds just a title, so the lookup meets a file without a key
    // and not a missing file.
    runTask(bob->pod().createResourceAt(QUrl(pod + "corvane/sharing/public-key.ttl"),
                                        "<> <http://purl.org/dc/terms/title> \"not a key\" ."));
    // Readable by anyone, so the send fails on the absent key and not on a refused read.
    test::makePublic(bob->pod(), QUrl(pod + "corvane/sharing/public-key.ttl"));
    const QUrl profile(bob->signedIn->user.podUrl.toString() + test::uniqueName(QStringLiteral("it-profile-")));
    // The storage triple leads from the WebID to the made-up Pod. Its subject, the relative #me,
    // resolves against the profile URL and so matches the WebID built below.
    runTask(bob->pod().createResourceAt(
        profile, QStringLiteral("<#me> <http://www.w3.org/ns/pim/space#storage> <%1> .").arg(pod).toUtf8()));
    test::makePublic(bob->pod(), profile);
    const QString stranger = profile.toString() + QStringLiteral("#me");

    const Message message = composed(QStringLiteral("to alice, then a stranger"));
    // The order matters: alice comes first and has her copy by the time the stranger's key is
    // found missing, and nothing is taken back afterwards.
    EXPECT_EQ(failureOf(bob->store->sendMessage({alice->webId(), stranger}, message)),
              (QStringLiteral("No corvane public key found for ") + stranger + QStringLiteral(" — are they a corvane user?"))
                  .toStdString());
    EXPECT_TRUE(find(alice->inbox(), message.id)) << "recipients before the failure have it";
}

TEST_F(MailStoreOnSolidServer, DeliveryUnderATakenNameStillReachesTheInbox)
{
    // Sent twice (a retry after a later recipient failed): the second Slug is taken, so the
    // server names that file itself, without the ".ttl" ending.
    const Message message = composed(QStringLiteral("sent twice"));
    runTask(bob->store->sendMessage({alice->webId()}, message), kSlow);
    runTask(bob->store->sendMessage({alice->webId()}, message), kSlow);

    QStringList files;
    for (const Message& listed : alice->inbox()) {
        if (listed.id == message.id)
            files.append(*listed.sourceFile);
    }
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.contains(message.id + ".ttl"));
    // Does not depend on the listing order: whichever of the two names is not the id plus ".ttl"
    // is the server's own.
    const QString serverNamed = files.first() == message.id + ".ttl" ? files.last() : files.first();
    EXPECT_FALSE(serverNamed.endsWith(".ttl"));

    QStringList orphans;
    for (const OrphanedInboxFile& orphan : runTask(alice->store->findOrphanedInboxFiles(), kSlow))
        orphans.append(orphan.fileName);
    EXPECT_FALSE(orphans.contains(serverNamed));

    // It is mail like any other: it can be deleted from the inbox.
    Message copy = message;
    // The id fits both files, so the source file has to say which one to delete.
    copy.sourceFile = serverNamed;
    runTask(alice->store->deleteMessagePermanently(kInbox, copy), kSlow);
    const QList<Message> after = alice->inbox();
    // Exactly one copy is left: 0 would mean the deletion went by id, 2 that it missed the
    // server-named file.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [&](const Message& m) { return m.id == message.id; }), 1);
}

TEST_F(MailStoreOnSolidServer, OverlappingMarksAndMovesOnOneFolderAllReachItsStateFile)
{
    QList<Message> inboxMessages;
    for (int i = 0; i < 4; ++i) {
        const Message message = composed(QStringLiteral("inbox %1").arg(i));
        runTask(alice->store->_writeInboxEnvelope(kInbox, message), kSlow);
        inboxMessages.append(message);
    }
    const QString spamFolder = QStringLiteral("spam");
    QList<Message> spamMessages;
    for (int i = 0; i < 2; ++i) {
        const Message message = composed(QStringLiteral("spam %1").arg(i));
        runTask(alice->store->saveMessage(spamFolder, message), kSlow);
        spamMessages.append(message);
    }
    // Listed before the tasks start, since marks and moves work on listed messages with their
    // source file.
    const QList<Message> inbox = alice->inbox();
    const QList<Message> spam = alice->folder(spamFolder);
    const auto listed = [](const QList<Message>& in, const Message& m) { return find(in, m.id).value(); };
    // The flags, read then starred, are set on the copy alone; the spam folder's state does not
    // have them, so finding them in the inbox shows that the move took them along.
    Message starredSpam = listed(spam, spamMessages[0]).withState(false, true);
    Message readSpam = listed(spam, spamMessages[1]).withState(true, false);

    // Seven tasks change the inbox state at once: four marks, one move out and two moves in.
    // Losing one of the writes would drop an entry or a flag.
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(alice->store->setMessageStarred(kInbox, listed(inbox, inboxMessages[0]), true));
    tasks.push_back(alice->store->setMessageRead(kInbox, listed(inbox, inboxMessages[1]), true));
    tasks.push_back(alice->store->setMessageRead(kInbox, listed(inbox, inboxMessages[2]), true));
    // Both marks on this message start from the same listed copy, so the second has to build on
    // the stored entry to keep the first one's flag.
    tasks.push_back(alice->store->setMessageStarred(kInbox, listed(inbox, inboxMessages[2]), true));
    tasks.push_back(alice->store->deleteMessage(kInbox, listed(inbox, inboxMessages[3]).withState(true, true)));
    tasks.push_back(discard(alice->store->unmarkAsSpam(starredSpam)));
    tasks.push_back(discard(alice->store->unmarkAsSpam(readSpam)));
    runTask(allOf(std::move(tasks)), std::chrono::minutes(5));

    const Json state = alice->state(kInbox);
    const auto flags = [&](const Message& m) {
        const auto entry = state.find(m.id.toStdString());
        // An absent entry becomes an empty optional, which keeps a lost update apart from an entry
        // with both flags false.
        return entry == state.end() ? std::optional<MessageFlags>() : MessageFlags::fromJson(*entry);
    };
    ASSERT_TRUE(flags(inboxMessages[0]));
    // The read flag is left open, since it depends on whether the listing above was the inbox's
    // first.
    EXPECT_TRUE(flags(inboxMessages[0])->starred);
    ASSERT_TRUE(flags(inboxMessages[1]));
    EXPECT_TRUE(flags(inboxMessages[1])->read);
    ASSERT_TRUE(flags(inboxMessages[2]));
    EXPECT_TRUE(flags(inboxMessages[2])->read && flags(inboxMessages[2])->starred);
    ASSERT_TRUE(flags(spamMessages[0]));
    EXPECT_EQ(*flags(spamMessages[0]), (MessageFlags{false, true}));
    ASSERT_TRUE(flags(spamMessages[1]));
    EXPECT_EQ(*flags(spamMessages[1]), (MessageFlags{true, false}));
    const Json trashState = alice->state(QStringLiteral("trash"));
    ASSERT_TRUE(trashState.contains(inboxMessages[3].id.toStdString()));
    EXPECT_EQ(MessageFlags::fromJson(trashState[inboxMessages[3].id.toStdString()]), (MessageFlags{true, true}));

    // And the listing agrees with the file.
    const QList<Message> after = alice->inbox();
    EXPECT_TRUE(listed(after, spamMessages[0]).starred);
    EXPECT_FALSE(listed(after, spamMessages[0]).read);
    EXPECT_FALSE(find(after, inboxMessages[3].id));
}

TEST_F(MailStoreOnSolidServer, AMessageDeletedForGoodElsewhereIsNeverWrittenBack)
{
    // Each message is listed (and so cached) here, then deleted for good by another device;
    // this device still shows it from its cache and asks for a move. Without attachments the
    // move needs nothing from the gone file.
    const QString trash = QStringLiteral("trash");
    const QString spam = QStringLiteral("spam");
    struct Case {
        const char* name;
        QString folder;
        // The folder the operation would write to, which for the two rewrites is the message's own
        // folder.
        QString target;
        bool withAttachment;
        // The message is taken by value so that the coroutine owns its copy while it is suspended.
        std::function<QCoro::Task<void>(PodMailStore&, Message)> move;
    };
    const std::vector<Case> cases{
        {"delete from the inbox", kInbox, trash, false,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> { co_await s.deleteMessage(kInbox, m); }},
        {"mark as spam", kInbox, spam, true,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> { co_await s.markAsSpam(kInbox, m); }},
        {"not spam", spam, kInbox, false,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> { co_await s.unmarkAsSpam(m); }},
        {"restore", trash, QStringLiteral("sent"), false,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> { co_await s.restoreMessage(m); }},
        // The rewrites of the server-side queue, in the message's own folder.
        {"server location", trash, trash, false,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> {
             co_await s.setExternalLocation(m, ExternalMessageLocation{QStringLiteral("Trash"), 7, 42, QStringLiteral("<m@x>")});
         }},
        {"new server identity", trash, trash, false,
         [](PodMailStore& s, Message m) -> QCoro::Task<void> {
             co_await s.renameRestoredMessage(QStringLiteral("trash"), m, m.id + QStringLiteral("-renamed"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message message = composed(QString::fromLatin1(c.name));
        // With an attachment the move has to read the file that is gone; the other cases must
        // notice the loss without needing it.
        if (c.withAttachment)
            message.attachments = {Attachment{"notes.txt", "text/plain", 3, "YWJj"}};
        if (c.folder == kInbox) {
            runTask(alice->store->_writeInboxEnvelope(kInbox, message), kSlow);
            alice->inbox();
        } else {
            if (c.folder == trash) {
                message.deletedAt = DateTime::currentUtc();
                // Gives restoreMessage its destination, sent in that case; for the two rewrites it
                // is just trash itself.
                message.trashedFrom = c.target;
            }
            runTask(alice->files->_writeMessage(c.folder, message), kSlow);
            alice->folder(c.folder);
        }
        const std::optional<Message> shown = find(runTask(alice->store->listCachedMessages(c.folder), kSlow), message.id);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->sourceFile);
        // Deletes through the Pod client, past the store, so the cache here goes on showing the
        // message as if another device had removed it.
        runTask(alice->pod().deleteFile(alice->dataUrl(c.folder + u'/' + *shown->sourceFile)), kSlow);

        const qint64 version = mailStoreVersion().value();
        EXPECT_EQ(failureOf(c.move(*alice->store, *shown)), std::string(MessageGone().what()));
        EXPECT_GT(mailStoreVersion().value(), version) << "the lists learn that the folder changed";
        const QList<Message> target = c.target == kInbox ? alice->inbox() : alice->folder(c.target);
        // The second id matters to the rename case, where a wrong write would appear under the new
        // name.
        for (const QString& id : {message.id, message.id + QStringLiteral("-renamed")})
            EXPECT_FALSE(find(target, id)) << "written back into " << c.target.toStdString();
        // The cache is asked before the folder itself is listed, since a listing could drop the
        // entry on its own; where target and folder are the same, the listing above has already
        // run.
        EXPECT_FALSE(find(runTask(alice->store->listCachedMessages(c.folder), kSlow), message.id))
            << "still cached in " << c.folder.toStdString();
        EXPECT_FALSE(find(c.folder == kInbox ? alice->inbox() : alice->folder(c.folder), message.id));
    }
}
