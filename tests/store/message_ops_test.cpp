// Moves, Trash, spam, unsafe ids from senders, repairs and the sign-out reset, over the
// in-memory Pod with the real Pod client, envelopes and cache.
#include "mail_store_fixture.h"
#include "store/map_concurrently.h"
#include "store/safe_file_names.h"
#include "store/store_reset.h"
#include "model/message_id.h"

#include <QCoro/QCoroTimer>

using namespace corvane;
using namespace corvane::test;

namespace {

class MessageOpsTest : public MailStoreFixture {
protected:
    // Receiving folders are listed with syncInboxMessages, which also files marked mail as spam,
    // the others with syncMessages. If the list is empty, value(0) gives a default Message, so the
    // failed count is reported without reading out of range. Some tests call this just to fill the
    // cache.
    Message onlyIn(const QString& folder)
    {
        const QList<Message> listed = isReceivingFolder(folder) ? runTask(store.syncInboxMessages(folder))
                                                                : runTask(store.syncMessages(folder));
        EXPECT_EQ(listed.size(), 1) << folder.toStdString();
        return listed.value(0);
    }
};

// Built the same way each time, so a location read back from the Pod or the cache can be compared
// with a fresh call.
ExternalMessageLocation serverTrash()
{
    return ExternalMessageLocation{QStringLiteral("Trash"), 7, 42, QStringLiteral("<m@x>")};
}

} // namespace

TEST_F(MessageOpsTest, DeleteAndRestoreCarryTheMessageItsFlagsAndTrashFields)
{
    runTask(store.saveMessage("sent", testMessage("1")));
    EXPECT_EQ(mailStoreVersion().value(), 1);
    Message sent = onlyIn("sent");
    // Starring does not move mailStoreVersion: it stands at 1 after the save and at 2 after the
    // delete, with this change in between.
    runTask(store.setMessageStarred("sent", sent, true));
    // The local copy is brought into line by hand, so that deleteMessage is given the message with
    // its current flag.
    sent.starred = true;

    runTask(store.deleteMessage("sent", sent));
    EXPECT_EQ(mailStoreVersion().value(), 2);
    EXPECT_TRUE(namesIn("sent").isEmpty());
    const Message trashed = onlyIn("trash");
    EXPECT_TRUE(trashed.deletedAt.has_value());
    EXPECT_EQ(trashed.trashedFrom, "sent");
    EXPECT_TRUE(trashed.read && trashed.starred);

    // The target folder comes from trashedFrom, which deleteMessage set to "sent". Both trash
    // fields must then be cleared, or a message back in its folder would still carry the marks of
    // a deleted one.
    EXPECT_EQ(runTask(store.restoreMessage(trashed)), "sent");
    const Message restored = onlyIn("sent");
    EXPECT_FALSE(restored.deletedAt || restored.trashedFrom);
    EXPECT_TRUE(restored.starred);
    EXPECT_TRUE(namesIn("trash").isEmpty());
}

TEST_F(MessageOpsTest, HomeInboxesAndExternalLocations)
{
    // The account part of the id decides the home: both ext-abc-7-42 and ext-abc-sent-7-42 lead to
    // account-abc, so mail from the account's sent folder also goes to its inbox. An id without
    // that form leads to the plain inbox.
    EXPECT_EQ(PodMailStore::_homeInboxFor(testMessage("ext-abc-7-42")), "account-abc");
    EXPECT_EQ(PodMailStore::_homeInboxFor(testMessage("ext-abc-sent-7-42")), "account-abc");
    EXPECT_EQ(PodMailStore::_homeInboxFor(testMessage("123")), "inbox");

    runTask(files.ensureAccountFolder("abc"));
    // No trashedFrom is set here, so the restore has to work out the folder from the id.
    Message located = testMessage("ext-abc-7-42");
    located.externalLocation = serverTrash();
    located.deletedAt = DateTime::currentUtc();
    putJson("trash", located);
    EXPECT_EQ(onlyIn("trash").externalLocation, serverTrash());

    EXPECT_EQ(runTask(store.restoreMessage(onlyIn("trash"))), "account-abc");
    const Message home = onlyIn("account-abc");
    // The file name leaves out the account, which the folder already tells: ext-abc-7-42 becomes
    // ext-7-42.ttl in account-abc.
    EXPECT_EQ(home.sourceFile, "ext-7-42.ttl");
    // The location describes a copy in the server's Trash, so it must not stay on a message that
    // has left the trash; the move to spam below drops it as well.
    EXPECT_FALSE(home.externalLocation);

    Message toSpam = testMessage("9");
    toSpam.externalLocation = serverTrash();
    putJson("drafts", toSpam);
    runTask(store.markAsSpam("drafts", onlyIn("drafts")));
    EXPECT_FALSE(onlyIn("spam").externalLocation);
}

TEST_F(MessageOpsTest, SetExternalLocationReachesLaterListingsFromTheCache)
{
    Message trashed = testMessage("1");
    trashed.deletedAt = DateTime::currentUtc();
    putJson("trash", trashed);
    const Message listed = onlyIn("trash");
    runTask(store.setExternalLocation(listed, serverTrash()));
    // Taken after the write, so the reads made by setExternalLocation are not counted. The cached
    // listing and the sync that follow share the allowance of three GETs.
    const int before = server->requestsByMethod.value("GET");
    const QList<Message> cached = runTask(store.listCachedMessages("trash"));
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].externalLocation, serverTrash());
    EXPECT_EQ(onlyIn("trash").externalLocation, serverTrash());
    EXPECT_LE(server->requestsByMethod.value("GET") - before, 3);  // the state file, never the message
}

TEST_F(MessageOpsTest, TrashKeepsMessagesForExactlyThirtyDays)
{
    const DateTime now = DateTime::fromMicrosSinceEpoch(1'800'000'000'000'000LL, true);
    // The clock is pinned so that the case lying exactly on the limit does not drift past it while
    // the test runs.
    store.setClock([now] { return now; });
    // 30 times 86,400,000,000 microseconds is 2,592,000,000,000. The cases lie one second beyond
    // the limit, on it and one second short of it; only the first is purged, so the comparison has
    // to be strictly greater.
    const qint64 thirtyDays = 30LL * 86'400'000'000LL;
    struct Case {
        const char* id;
        // Without a value the message gets no deletedAt, so it has no age to measure and must be
        // kept.
        std::optional<qint64> deletedMicrosAgo;
        bool purged;
    };
    const std::vector<Case> cases = {
        {"over", thirtyDays + 1'000'000, true},
        {"exact", thirtyDays, false},
        {"under", thirtyDays - 1'000'000, false},
        {"never", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Message m = testMessage(c.id);
        if (c.deletedMicrosAgo)
            m.deletedAt = DateTime::fromMicrosSinceEpoch(now.toMicrosSinceEpoch() - *c.deletedMicrosAgo, true);
        putJson("trash", m);
    }
    QStringList handedOver;
    // The callback receives the expired messages, and the returned list holds those that remain.
    // Capturing by reference works because runTask does not return until the sync, and with it the
    // callback, has finished.
    const QList<Message> kept = runTask(store.syncTrashMessages([&](QList<Message> expired) -> QCoro::Task<void> {
        for (const Message& m : expired)
            handedOver.append(m.id);
        co_return;
    }));
    EXPECT_EQ(handedOver, QStringList{"over"});
    QStringList keptIds;
    for (const Message& m : kept)
        keptIds.append(m.id);
    keptIds.sort();
    EXPECT_EQ(keptIds, (QStringList{"exact", "never", "under"}));
    EXPECT_FALSE(exists("trash/over.ttl"));
    // The purge must reach the cache too: of the four messages put in the trash, three are left.
    EXPECT_EQ(runTask(store.listCachedMessages("trash")).size(), 3);
}

TEST_F(MessageOpsTest, ProgressIsReportedFromFiveItemsAndNeverComesBackAfterAFailure)
{
    struct Case {
        int items;
        int failAt;  // -1: none
        bool reports;
    };
    for (const Case c : {Case{4, -1, false}, Case{20, -1, true}, Case{20, 3, true}}) {
        // One number identifies the case in a failure message: 4 items without a failure give 399,
        // 20 items give 1999, and 20 items failing at item 3 give 2003.
        SCOPED_TRACE(c.items * 100 + c.failAt);
        std::vector<std::optional<FolderProgress>> seen;
        // Records the state after each change of the map; an empty optional means that the entry
        // for "f" is gone.
        const auto listener = folderLoadProgress().addListener([&] {
            const auto& map = folderLoadProgress().value();
            seen.push_back(map.contains("f") ? std::optional(map.value("f")) : std::nullopt);
        });
        QList<int> items;
        for (int i = 0; i < c.items; ++i)
            items.append(i);
        int inFlight = 0;
        int maxInFlight = 0;
        // The captures live in this function object and not in the coroutine's frame, so it has to
        // outlive every task started from it. Here it stays in scope until runTask returns or
        // throws.
        std::function<QCoro::Task<int>(int)> action = [&](int item) -> QCoro::Task<int> {
            maxInFlight = std::max(maxInFlight, ++inFlight);
            // Waits of 0, 1 and 2 milliseconds make items finish out of order, so the check on
            // results also shows that they are put back in the order of the input.
            co_await QCoro::sleepFor(std::chrono::milliseconds(item % 3));
            // Lowered before the throw, so a failing item does not remain in the count of running
            // ones.
            --inFlight;
            if (item == c.failAt)
                throw std::runtime_error("item failed");
            co_return item * 2;
        };
        std::optional<QList<int>> results;
        try {
            results = runTask(_mapConcurrently(items, action, std::optional<QString>("f")));
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "item failed");
        }
        // The listener writes to seen, which dies at the end of this pass, so it must be removed
        // before then.
        folderLoadProgress().removeListener(listener);
        EXPECT_LE(maxInFlight, 8);
        EXPECT_FALSE(folderLoadProgress().value().contains("f"));
        if (!c.reports) {
            EXPECT_TRUE(seen.empty());
        } else if (c.failAt < 0) {
            // 22 entries are the 21 counts from 0 of 20 to 20 of 20, followed by the removal.
            ASSERT_EQ(seen.size(), 22u);
            for (int i = 0; i <= 20; ++i)
                EXPECT_EQ(seen[static_cast<size_t>(i)], FolderProgress(i, 20));
            EXPECT_EQ(seen.back(), std::nullopt);
        } else {
            // How many reports come before the failure depends on timing, so only the last entry
            // is checked. Items still running when item 3 throws may finish later, and they must
            // not put the entry back.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), std::nullopt);  // removed, and nothing came after it
        }
        if (results) {
            for (int i = 0; i < c.items; ++i)
                EXPECT_EQ((*results)[i], i * 2);
        }
        EXPECT_EQ(results.has_value(), c.failAt < 0);
    }
}

TEST_F(MessageOpsTest, SenderChosenIdsNeverSteerWritesOutOfTheFolder)
{
    // Besides names that leave the folder: names the listing hides or that the folder's
    // state file and access-control documents use.
    const QStringList unsafe = {"../../profile/card", "a/b", "a\\b", "a#b", "a?b", "a%2Fb", QStringLiteral("a\nb"), ".", "..",
                                ".state", "x.state", ".acl"};
    for (qsizetype i = 0; i < unsafe.size(); ++i) {
        SCOPED_TRACE(unsafe[i].toStdString());
        Message delivered = testMessage(unsafe[i], "[SPAM] cheap");
        delivered.externalLocation = serverTrash();
        // The files themselves get harmless names, so the id inside the envelope is the one thing
        // that could lead a later write astray.
        putEnvelope("inbox", delivered, QStringLiteral("posted-%1.ttl").arg(i));
    }
    const int filesBefore = static_cast<int>(server->files.size());
    EXPECT_TRUE(runTask(store.syncInboxMessages("inbox")).isEmpty());  // all filed as spam
    const QList<Message> spam = runTask(store.syncMessages("spam"));
    ASSERT_EQ(spam.size(), unsafe.size());
    // The raw state is read to show that flags are stored under the sender's original id, even
    // where the file name had to be replaced.
    const Json spamState = runTask(store.folderState()._readFolderStateRaw("spam"));
    for (const Message& m : spam) {
        EXPECT_TRUE(spamState.contains(m.id.toStdString())) << m.id.toStdString();
        EXPECT_TRUE(m.sourceFile->startsWith("id-")) << m.sourceFile->toStdString();
        EXPECT_TRUE(isSafeFileNameSegment(*m.sourceFile));
        // The sender put this location into the envelope; it must not be taken over as a fact
        // about the user's own mail server.
        EXPECT_FALSE(m.externalLocation);
        EXPECT_TRUE(m.read);
    }
    for (const Message& m : spam)
        EXPECT_EQ(runTask(store.unmarkAsSpam(m)), "inbox");
    const QStringList back = namesIn("inbox");
    EXPECT_EQ(back.size(), unsafe.size());
    for (const QString& name : back)
        EXPECT_TRUE(name.startsWith("id-")) << name.toStdString();
    // Goes through every URL on the server: whatever lies in the data folder must be in one of the
    // five mail folders, so a file written beside them fails the test too.
    for (const QString& url : server->files.keys()) {
        if (!url.startsWith(dataUrl("")))
            continue;
        const QString rest = url.mid(dataUrl("").size());
        EXPECT_TRUE(rest.startsWith("inbox/") || rest.startsWith("spam/") || rest.startsWith("sent/")
                    || rest.startsWith("drafts/") || rest.startsWith("trash/"))
            << rest.toStdString();
    }
    // Each of the twelve messages was moved twice, and a move that left its source behind would
    // push the count over this limit.
    EXPECT_LE(static_cast<int>(server->files.size()), filesBefore + 4);  // only the state files are new
    // The first unsafe id names the profile card, so its body must still begin with the text that
    // addUser wrote.
    EXPECT_EQ(server->files.value(server->origin + "/alice/profile/card").body.left(6), "<#me> ");
}

TEST_F(MessageOpsTest, SpamMarkIsExactAndAppliesToInboxFoldersOnly)
{
    runTask(files.ensureAccountFolder("abc", "sent"));
    putEnvelope("inbox", testMessage("1", "[SPAM] win"), "1.ttl");
    putEnvelope("inbox", testMessage("2", "[spam] win"), "2.ttl");
    putEnvelope("account-abc-sent", testMessage("3", "[SPAM] sent by me"), "3.ttl");
    // This has to run before spam is listed: it is the inbox sync that moves message 1 there.
    const QList<Message> inbox = runTask(store.syncInboxMessages("inbox"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox[0].id, "2");
    EXPECT_EQ(onlyIn("spam").id, "1");
    EXPECT_EQ(onlyIn("account-abc-sent").id, "3");
}

TEST_F(MessageOpsTest, MovesIntoAnInboxNeverReplaceAnotherMessageAndRetriesComplete)
{
    putEnvelope("inbox", testMessage("7", "already here"), "7.ttl");
    // Same id but different content, so the usual name 7.ttl is taken in the inbox when this
    // message is moved back. It must go in as 7-2.ttl, which the end of the test relies on.
    putJson("spam", testMessage("7", "same id, other mail"));
    runTask(store.unmarkAsSpam(onlyIn("spam")));
    QStringList subjects;
    for (const Message& m : runTask(store.syncInboxMessages("inbox")))
        subjects.append(m.subject);
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{"already here", "same id, other mail"}));

    // A move whose delete step failed is retried: the copy already there counts as written.
    putJson("sent", testMessage("8"));
    Message sent = onlyIn("sent");
    // The move writes the copy and then deletes the source. With the second step failing, the
    // message is in both folders, and the retry has to finish the move without adding an 8-2.ttl
    // to the trash.
    server->fail("DELETE", dataUrl("sent/8.ttl"), 500);
    EXPECT_THROW(runTask(store.deleteMessage("sent", sent)), std::exception);
    server->failures.clear();
    runTask(store.deleteMessage("sent", sent));
    EXPECT_TRUE(namesIn("sent").isEmpty());
    EXPECT_EQ(namesIn("trash"), QStringList{"8.ttl"});

    // A different message under the same name in a plain folder takes the next free name.
    putJson("drafts", testMessage("8", "other"));
    runTask(store.deleteMessage("drafts", onlyIn("drafts")));
    EXPECT_TRUE(namesIn("drafts").isEmpty());
    EXPECT_EQ(namesIn("trash"), (QStringList{"8-2.ttl", "8.ttl"}));

    // A message moved under a numbered name is found by its id once the usual name is free.
    EXPECT_EQ(runTask(store.readMessage("inbox", "7"))->subject, "already here");
    // Deletes the file directly instead of moving the message to the trash, which frees the name
    // 7.ttl and leaves 7-2.ttl as the one file with that id.
    runTask(files._deleteMailFile("inbox", "7.ttl"));
    const std::optional<Message> moved = runTask(store.readMessage("inbox", "7"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->subject, "same id, other mail");
    EXPECT_EQ(moved->sourceFile, "7-2.ttl");
}

TEST_F(MessageOpsTest, OverlappingMovesOfDifferentMessagesWithOneIdKeepBoth)
{
    putJson("spam", testMessage("7", "first"));
    // Written under a name of its own, because putJson would name it after its id and so replace
    // the first 7.ttl.
    runTask(client->writeResource("spam/other.ttl", QString::fromUtf8(testMessage("7", "second").toJsonText())));
    putJson("sent", testMessage("8", "one"));
    putJson("drafts", testMessage("8", "two"));
    const QList<Message> spam = runTask(store.syncMessages("spam"));
    ASSERT_EQ(spam.size(), 2);
    std::vector<QCoro::Task<void>> moves;
    for (const Message& m : spam)
        moves.push_back([](PodMailStore& s, Message m) -> QCoro::Task<void> { co_await s.unmarkAsSpam(m); }(store, m));
    // QCoro tasks start as soon as they are called, so the spam moves are already under way while
    // onlyIn lists the next folders. Each pair competes for one name, 7.ttl in the inbox and 8.ttl
    // in the trash, and both messages must survive.
    moves.push_back(store.deleteMessage("sent", onlyIn("sent")));
    moves.push_back(store.deleteMessage("drafts", onlyIn("drafts")));
    runTask(allOf(std::move(moves)));

    const auto subjects = [](const QList<Message>& messages) {
        QStringList list;
        for (const Message& m : messages)
            list.append(m.subject);
        list.sort();
        return list;
    };
    EXPECT_EQ(subjects(runTask(store.syncInboxMessages("inbox"))), (QStringList{"first", "second"}));
    EXPECT_EQ(subjects(runTask(store.syncMessages("trash"))), (QStringList{"one", "two"}));
    EXPECT_TRUE(namesIn("spam").isEmpty());
}

TEST_F(MessageOpsTest, AMoveIntoTheFolderTheMessageIsInLeavesItThere)
{
    putJson("spam", testMessage("1"));
    Message trashed = testMessage("2");
    trashed.deletedAt = DateTime::currentUtc();
    // With the trash as its own origin, restoring this message has the same source and target. A
    // move that copied and then deleted would remove the only copy, so such moves must leave the
    // file where it is.
    trashed.trashedFrom = QStringLiteral("trash");
    putJson("trash", trashed);
    runTask(store.markAsSpam("spam", onlyIn("spam")));
    runTask(store.deleteMessage("trash", onlyIn("trash")));
    EXPECT_EQ(runTask(store.restoreMessage(onlyIn("trash"))), "trash");
    EXPECT_EQ(namesIn("spam"), QStringList{"1.ttl"});
    EXPECT_EQ(namesIn("trash"), QStringList{"2.ttl"});
}

TEST_F(MessageOpsTest, WritesOfListedMessagesKeepTheirAttachments)
{
    const Attachment attachment{"a.txt", "text/plain", 3, "YWJj"};
    struct Case {
        const char* name;
        QString folder;
        // How the message gets into the folder: as plain JSON, or as an envelope for the inbox.
        std::function<void(MessageOpsTest&, const QString& folder, const Message& file)> put;
        std::function<void(MessageOpsTest&, const Message& listed)> act;
        QString folderAfter;
        QString idAfter;
    };
    const auto json = [](MessageOpsTest& t, const QString& folder, const Message& m) { t.putJson(folder, m); };
    const auto envelope = [](MessageOpsTest& t, const QString& folder, const Message& m) {
        t.putEnvelope(folder, m, m.id + ".ttl");
    };
    const std::vector<Case> cases = {
        {"delete", "sent", json, [](MessageOpsTest& t, const Message& m) { runTask(t.store.deleteMessage("sent", m)); },
         "trash", "1"},
        {"spam", "inbox", envelope, [](MessageOpsTest& t, const Message& m) { runTask(t.store.markAsSpam("inbox", m)); },
         "spam", "2"},
        {"not spam", "spam", json, [](MessageOpsTest& t, const Message& m) { runTask(t.store.unmarkAsSpam(m)); }, "inbox",
         "3"},
        {"restore", "trash", json, [](MessageOpsTest& t, const Message& m) { runTask(t.store.restoreMessage(m)); },
         "drafts", "4"},
        {"rename", "drafts", json,
         [](MessageOpsTest& t, const Message& m) { runTask(t.store.renameRestoredMessage("drafts", m, "5b")); }, "drafts",
         "5b"},
        {"external location", "trash", json,
         [](MessageOpsTest& t, const Message& m) { runTask(t.store.setExternalLocation(m, serverTrash())); }, "trash", "6"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test; calling it again gives each case the fixture's
        // starting state.
        SetUp();
        // Ids count up from 1 in the order of the table, and idAfter depends on that, so a case
        // inserted in the middle shifts the ids of those after it.
        Message m = testMessage(QString::number(i + 1));
        m.attachments = {attachment};
        // Used by the restore case, whose expected folder is "drafts".
        m.trashedFrom = QStringLiteral("drafts");
        c.put(*this, c.folder, m);
        onlyIn(c.folder);
        const Message listed = onlyIn(c.folder);  // a later listing: from the cache
        // Without this check a case would prove nothing: a listed message that still had its
        // contents could be written back without being read again first.
        ASSERT_TRUE(!listed.attachments.empty() && listed.attachments[0].isStub());
        c.act(*this, listed);
        const std::optional<Message> after = runTask(store.readMessage(c.folderAfter, c.idAfter));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->attachments, m.attachments);
    }

    // When the full message cannot be read, nothing is written and the source stays.
    SetUp();
    Message m = testMessage("7");
    m.attachments = {attachment};
    putJson("sent", m);
    onlyIn("sent");
    const Message listed = onlyIn("sent");
    // The listed copy holds only a stub, so deleteMessage must fetch the contents from this URL
    // before it can write to the trash.
    server->fail("GET", dataUrl("sent/7.ttl"), 500);
    EXPECT_THROW(runTask(store.deleteMessage("sent", listed)), std::exception);
    server->failures.clear();
    EXPECT_TRUE(namesIn("trash").isEmpty());
    EXPECT_EQ(namesIn("sent"), QStringList{"7.ttl"});
    // A stub whose contents are missing must be refused by the write itself, or the stored
    // attachment would be lost for good.
    Message stub = m;
    stub.attachments[0].content.clear();
    EXPECT_THROW(putJson("drafts", stub), std::exception);
    EXPECT_TRUE(namesIn("drafts").isEmpty());
}

TEST_F(MessageOpsTest, InboxMessagesNeverCarryAnExternalId)
{
    putEnvelope("inbox", testMessage("ext-abc-7-42", "not from an account"), "ext-abc-7-42.ttl");
    const Message delivered = onlyIn("inbox");
    // The id was chosen by the sender and has the form of an account message. The listing must
    // change it so that it no longer parses as one, since the home folder is derived from the id.
    EXPECT_FALSE(parseExternalMessageId(delivered.id)) << delivered.id.toStdString();
    runTask(store.markAsSpam("inbox", delivered));
    EXPECT_EQ(runTask(store.unmarkAsSpam(onlyIn("spam"))), "inbox");
    runTask(store.deleteMessage("inbox", onlyIn("inbox")));
    Message trashed = onlyIn("trash");
    // Without trashedFrom the restore falls back on the id. Had the id kept its form, the message
    // would go to account-abc, and the last check shows that not even that folder was created.
    trashed.trashedFrom.reset();
    EXPECT_EQ(runTask(store.restoreMessage(trashed)), "inbox");
    EXPECT_EQ(onlyIn("inbox").subject, "not from an account");
    EXPECT_FALSE(server->containers.contains(dataUrl("account-abc/")));
}

TEST_F(MessageOpsTest, ATrashLocationSetWhileAListingRunsStays)
{
    Message a = testMessage("a");
    a.deletedAt = DateTime::currentUtc();
    putJson("trash", a);
    onlyIn("trash");
    const Message listed = runTask(store.listCachedMessages("trash")).value(0);
    // The new file is not in the cache, so the sync must fetch it. That opens a gap between
    // reading the cache and writing it back.
    putJson("trash", testMessage("b"));
    bool updated = false;
    server->hold = [&](QByteArray method, QUrl url) -> QCoro::Task<void> {
        // The listing has read the cache and now reads the new file: the location is set meanwhile.
        if (method == "GET" && url.path().endsWith("/trash/b.ttl") && !updated) {
            // Set before the await, because setExternalLocation sends requests through this same
            // hook and the update must not start twice.
            updated = true;
            co_await store.setExternalLocation(listed, serverTrash());
        }
    };
    runTask(store.syncMessages("trash"));
    server->hold = nullptr;
    ASSERT_TRUE(updated);
    // If the listing wrote back the copy of "a" it had read at the start, the location set in the
    // gap would be lost.
    for (const Message& m : runTask(store.listCachedMessages("trash"))) {
        if (m.id == "a")
            EXPECT_EQ(m.externalLocation, serverTrash());
    }
}

TEST_F(MessageOpsTest, AListingThatSpansASignOutLeavesNothingBehind)
{
    putEnvelope("inbox", testMessage("1"), "1.ttl");
    putEnvelope("inbox", testMessage("2", "[SPAM] cheap"), "2.ttl");
    putJson("sent", testMessage("3"));
    bool signedOut = false;
    server->hold = [&](QByteArray method, QUrl url) -> QCoro::Task<void> {
        // Signs out while a message file is being fetched, when the listing already holds data
        // from before the reset. The flag limits this to one sign-out per listing and is cleared
        // below to arm the hook for "sent".
        if (method == "GET" && (url.path().endsWith("/inbox/2.ttl") || url.path().endsWith("/sent/3.ttl")) && !signedOut) {
            signedOut = true;
            resetMailStore();
        }
        co_return;
    };
    runTask(store.syncInboxMessages("inbox"));
    ASSERT_TRUE(signedOut);
    signedOut = false;
    runTask(store.syncMessages("sent"));
    ASSERT_TRUE(signedOut);
    server->hold = nullptr;
    // Cache writes may still be running when a listing returns, so they are awaited first;
    // otherwise a late one could slip past the checks below.
    runTask(cache.waitForStores());
    EXPECT_TRUE(namesIn("spam").isEmpty());  // nothing was filed after the sign-out
    EXPECT_TRUE(namesIn("inbox").contains("2.ttl"));
    for (const char* folder : {"inbox", "sent"}) {
        EXPECT_FALSE(preferences->value(QStringLiteral("mail_cache_") + folder)) << folder;
        EXPECT_TRUE(runTask(store.listCachedMessages(folder)).isEmpty()) << folder;
    }
}

TEST_F(MessageOpsTest, ReadMessageAndHydration)
{
    EXPECT_FALSE(runTask(store.readMessage("inbox", "missing")));
    Message withFile = testMessage("5");
    withFile.attachments.push_back({"a.txt", "text/plain", 3, "YWJj"});
    putEnvelope("inbox", withFile, "5.ttl");
    const Message read = *runTask(store.readMessage("inbox", "5"));
    EXPECT_EQ(read.sourceFile, "5.ttl");
    EXPECT_EQ(read.attachments, withFile.attachments);

    onlyIn("inbox");
    Message listed = runTask(store.listCachedMessages("inbox")).value(0);
    EXPECT_TRUE(listed.attachments[0].isStub());  // the cache keeps no attachment contents
    // The star is set on the caller's copy alone. Hydration must add the attachment contents and
    // keep this flag, not replace the message with the stored one.
    listed.starred = true;
    const Message hydrated = runTask(store.hydrateAttachments("inbox", listed));
    EXPECT_EQ(hydrated.attachments, withFile.attachments);
    EXPECT_TRUE(hydrated.starred);
}

TEST_F(MessageOpsTest, OrphanedInboxFilesAreFoundRepairedOnceAndDeleted)
{
    putEnvelope("inbox", testMessage("good"), "good.ttl");
    server->store(dataUrl("inbox/garbage.ttl"), "not a message", "text/turtle");
    runTask(client->writeResource("inbox/old-json.ttl", QString::fromUtf8(testMessage("j1").toJsonText())));
    putEnvelope("inbox", testMessage("bad"), "broken.ttl");
    auto& broken = server->files[dataUrl("inbox/broken.ttl")].body;
    // Damages the encrypted data and leaves the rest of the envelope intact, so the file is still
    // recognised and fails only at decryption. If the text were not found, the message would stay
    // readable and the count below would be 3.
    broken.replace("encData \"", "encData \"AAAA");
    EXPECT_EQ(runTask(store.syncInboxMessages("inbox")).size(), 2);  // good, j1

    // Good envelopes that could not be fetched just now: reported, never offered for deletion.
    putEnvelope("inbox", testMessage("busy"), "busy.ttl");
    putEnvelope("inbox", testMessage("denied"), "denied.ttl");
    server->fail("GET", dataUrl("inbox/busy.ttl"), 503);
    server->fail("GET", dataUrl("inbox/denied.ttl"), 403);

    QList<OrphanedInboxFile> orphans = runTask(store.findOrphanedInboxFiles());
    ASSERT_EQ(orphans.size(), 4);
    // The order of the result is not relied on. Sorted by name, the indexes below mean broken,
    // busy, denied and garbage.
    std::sort(orphans.begin(), orphans.end(), [](auto& a, auto& b) { return a.fileName < b.fileName; });
    EXPECT_EQ(orphans[0].fileName, "broken.ttl");
    EXPECT_TRUE(orphans[0].reason.startsWith("Could not decrypt this message: "));
    EXPECT_TRUE(orphans[0].deletable);
    for (int i : {1, 2}) {
        EXPECT_TRUE(orphans[i].reason.startsWith("Could not read this file: ")) << orphans[i].fileName.toStdString();
        EXPECT_FALSE(orphans[i].deletable) << orphans[i].fileName.toStdString();
    }
    EXPECT_EQ(orphans[3].reason, "Unrecognised file format");
    EXPECT_TRUE(orphans[3].deletable);
    // This orphan could not be decrypted, so it has no message to write back, and the repair must
    // refuse it.
    EXPECT_THROW(runTask(store.fixOrphanedInboxFile(orphans[0])), std::logic_error);
    server->failures.clear();

    // A JSON file that is not in the cache is fixable; it is rewritten under its own name once.
    runTask(cache.write("inbox", {}));
    const auto fixable = runTask(store.findOrphanedInboxFiles());
    const auto j1 = std::find_if(fixable.begin(), fixable.end(), [](auto& o) { return o.message.has_value(); });
    ASSERT_NE(j1, fixable.end());
    EXPECT_EQ(j1->fileName, "old-json.ttl");
    runTask(store.fixOrphanedInboxFile(*j1));
    QStringList names = namesIn("inbox");
    EXPECT_FALSE(names.contains("old-json.ttl"));
    EXPECT_TRUE(names.contains("j1.ttl"));
    const QList<Message> inbox = runTask(store.syncInboxMessages("inbox"));
    // The repair writes j1.ttl and removes old-json.ttl; if both files stayed, the message would
    // be listed twice.
    EXPECT_EQ(std::count_if(inbox.begin(), inbox.end(), [](auto& m) { return m.id == "j1"; }), 1);

    const qint64 version = mailStoreVersion().value();
    EXPECT_EQ(runTask(store.deleteOrphanedInboxFiles({})), 0);
    EXPECT_EQ(mailStoreVersion().value(), version);
    // Two files go but the version rises by one, so listeners reload once per batch. The empty
    // list above deletes nothing and must not raise it at all.
    EXPECT_EQ(runTask(store.deleteOrphanedInboxFiles({"garbage.ttl", "broken.ttl"})), 2);
    EXPECT_EQ(mailStoreVersion().value(), version + 1);
}

TEST_F(MessageOpsTest, RepairingAFileNeverReplacesAnotherMessage)
{
    putEnvelope("inbox", testMessage("good", "the real one"), "good.ttl");
    // Carries the id of a message that already has its usual file, so repairing it to good.ttl
    // would overwrite the real one. It has to become good-2.ttl instead.
    runTask(client->writeResource("inbox/old.ttl", QString::fromUtf8(testMessage("good", "planted").toJsonText())));
    const QList<OrphanedInboxFile> orphans = runTask(store.findOrphanedInboxFiles());
    ASSERT_EQ(orphans.size(), 1);
    ASSERT_TRUE(orphans[0].message);
    bool brokenGoneFirst = false;
    // Checks the order inside the repair: a listener that reloads on the version change must find
    // the old file already gone, or it would see the message twice.
    const auto listener = mailStoreVersion().addListener([&] { brokenGoneFirst = !exists("inbox/old.ttl"); });
    runTask(store.fixOrphanedInboxFile(orphans[0]));
    mailStoreVersion().removeListener(listener);
    EXPECT_TRUE(brokenGoneFirst);
    EXPECT_EQ(runTask(store.readMessage("inbox", "good"))->subject, "the real one");
    QStringList names = namesIn("inbox");
    names.sort();
    EXPECT_EQ(names, (QStringList{"good-2.ttl", "good.ttl"}));
}

TEST_F(MessageOpsTest, FullyCachedFolderReadsNoMessageFile)
{
    for (int i = 0; i < 6; ++i)
        putJson("sent", testMessage(QString::number(i)));
    runTask(store.syncMessages("sent"));
    int messageReads = 0;
    server->beforeAnswer = [&](const QByteArray& method, const QUrl& url) {
        // Counts reads of message files only. The container listing and the state file may still
        // be fetched, since a sync needs them to notice changes.
        if (method == "GET" && url.path().contains("/sent/") && !url.path().endsWith("/") && !url.path().endsWith(".state.ttl"))
            ++messageReads;
    };
    EXPECT_EQ(runTask(store.syncMessages("sent")).size(), 6);
    EXPECT_EQ(messageReads, 0);
}

TEST_F(MessageOpsTest, SignOutResetsEveryProcessWideValue)
{
    runTask(store.saveMessage("sent", testMessage("1")));
    runTask(store.setMessageRead("sent", testMessage("1"), true));
    // Set by hand, since no listing is running here; this and the steps around it give the checks
    // after the reset something to clear.
    loadingFolders().set({"sent"});
    runTask(files.ensureAccountFolder("abc"));
    ASSERT_FALSE(files._ensuredAccountFolders().isEmpty());
    runTask(store.syncMessages("sent"));

    resetMailStore();
    EXPECT_EQ(mailStoreVersion().value(), 0);
    EXPECT_EQ(mailFlagsVersion().value(), 0);
    EXPECT_TRUE(loadingFolders().value().isEmpty());
    EXPECT_TRUE(files._ensuredAccountFolders().isEmpty());
    EXPECT_TRUE(runTask(store.listCachedMessages("sent")).isEmpty());
    const int before = server->requestCount;
    runTask(files.ensureMailFolders());
    EXPECT_GT(server->requestCount, before);  // the memo is gone too
}
