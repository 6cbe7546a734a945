// Folder state files: the first listing, later arrivals, update rules, and overlapping
// updates of one folder from several tasks.
#include "mail_store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks how a folder's read and starred flags are kept in its state file, with the real store
// code running over the fixture's in-memory server. A test puts messages or a raw state on the
// server, runs store operations, and reads the state back as JSON keyed by message id. Trouble is
// staged by making the server refuse a GET, by spoiling the stored bytes or by removing the file's
// key. Overlap is staged by creating several tasks before awaiting them, so that a lost update
// shows up as a missing entry.
class FolderStateTest : public MailStoreFixture {
public:
    Json stateOf(const QString& folder) { return runTask(store.folderState()._readFolderStateRaw(folder)); }
    static Json flags(bool read, bool starred) { return MessageFlags{read, starred}.toJson(); }
};

} // namespace

TEST_F(FolderStateTest, FirstListingMarksAllReadAndCreatesTheFileLaterArrivalsAreUnread)
{
    putJson("sent", testMessage("1"));
    putJson("sent", testMessage("2"));
    ASSERT_FALSE(exists("sent/.state.ttl"));

    QList<Message> listed = runTask(store.syncMessages("sent"));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].read && listed[1].read);
    EXPECT_EQ(stateOf("sent"), (Json{{"1", flags(true, false)}, {"2", flags(true, false)}}));

    // A negative age dates the message ten seconds after the other two, so that it sorts first.
    putJson("sent", testMessage("3", "later", -10));
    listed = runTask(store.syncMessages("sent"));
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].id, "3");  // newest first
    // The state file now exists and has no entry for 3, which means unread; the same gap before
    // the first listing was filled in as read.
    EXPECT_FALSE(listed[0].read);
    EXPECT_TRUE(listed[1].read);
}

TEST_F(FolderStateTest, UpdatesStartAfreshOnlyWhenTheOldStateIsGoneOrUnreadable)
{
    struct Case {
        const char* name;
        std::function<void(FolderStateTest&)> prepare;
        bool fails;
        Json expected;
    };
    // The cases differ in whether the old entries can still be recovered. A missing, malformed or
    // undecryptable state is replaced, so x alone remains; after a 500 or 403 the update must
    // throw, because writing a fresh state would wipe out a, which the server still holds.
    const std::vector<Case> cases = {
        {"no state file", [](FolderStateTest&) {}, false, Json{{"x", flags(false, true)}}},
        {"state is not a JSON object",
         [](FolderStateTest& t) { runTask(t.store.folderState()._writeFolderStateRaw("sent", Json::array({1}))); }, false,
         Json{{"x", flags(false, true)}}},
        {"existing entries are kept",
         [](FolderStateTest& t) {
             runTask(t.store.folderState()._writeFolderStateRaw("sent", Json{{"a", flags(true, true)}}));
         },
         false, Json{{"a", flags(true, true)}, {"x", flags(false, true)}}},
        {"server error reading the state",
         [](FolderStateTest& t) {
             runTask(t.store.folderState()._writeFolderStateRaw("sent", Json{{"a", flags(true, true)}}));
             t.server->fail("GET", t.dataUrl("sent/.state.ttl"), 500);
         },
         true, Json{{"a", flags(true, true)}}},
        {"state damaged",
         [](FolderStateTest& t) {
             runTask(t.store.folderState()._writeFolderStateRaw("sent", Json{{"a", flags(true, true)}}));
             QByteArray& body = t.server->files[t.dataUrl("sent/.state.ttl")].body;
             // The file is still served normally; the added characters spoil the encrypted data,
             // so the failure comes from decryption and not from the server.
             body.replace("encData \"", "encData \"!!");
         },
         false, Json{{"x", flags(false, true)}}},
        {"state's file key gone",
         [](FolderStateTest& t) {
             runTask(t.store.folderState()._writeFolderStateRaw("sent", Json{{"a", flags(true, true)}}));
             runTask(t.client->keys().removeFileKey(QUrl(t.dataUrl("sent/.state.ttl"))));
         },
         false, Json{{"x", flags(false, true)}}},
        {"state forbidden",
         [](FolderStateTest& t) {
             runTask(t.store.folderState()._writeFolderStateRaw("sent", Json{{"a", flags(true, true)}}));
             t.server->fail("GET", t.dataUrl("sent/.state.ttl"), 403);
         },
         true, Json{{"a", flags(true, true)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, so the loop repeats it to give each case an
        // empty data directory; otherwise the state of one case would leak into the next.
        SetUp();
        c.prepare(*this);
        bool failed = false;
        try {
            runTask(store.setMessageStarred("sent", testMessage("x"), true));
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        // Must come before stateOf, which reads the same URL and would hit the staged error too.
        server->failures.clear();
        EXPECT_EQ(stateOf("sent"), c.expected);
    }
}

TEST_F(FolderStateTest, ListingLeavesAStateFileOfUnknownStatusAlone)
{
    putJson("sent", testMessage("1"));
    runTask(store.folderState()._writeFolderStateRaw("sent", Json{{"1", flags(true, true)}}));
    // The listing cannot tell here whether a state exists. Taking this for a first listing would
    // mark 1 as read and write a new file over its star.
    server->fail("GET", dataUrl("sent/.state.ttl"), 500);
    const QList<Message> listed = runTask(store.syncMessages("sent"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_FALSE(listed[0].read);
    server->failures.clear();
    EXPECT_EQ(stateOf("sent"), (Json{{"1", flags(true, true)}}));
}

TEST_F(FolderStateTest, FlagOperationsKeepTheOtherFlagAndCountChanges)
{
    runTask(store.setMessageStarred("sent", testMessage("s"), true));
    runTask(store.setMessageRead("sent", testMessage("s"), true));
    runTask(store.markMessagesRead("sent", {"s", "n"}));
    EXPECT_EQ(stateOf("sent"), (Json{{"s", flags(true, true)}, {"n", flags(true, false)}}));
    // Three calls raise the flags counter by two, so it does not simply count calls; the list
    // version stays at 0 because no message was added, moved or removed.
    EXPECT_EQ(mailFlagsVersion().value(), 2);
    EXPECT_EQ(mailStoreVersion().value(), 0);
}

TEST_F(FolderStateTest, OverlappingUpdatesOfOneFolderAllSurvive)
{
    for (int i = 0; i < 4; ++i) {
        Message trashed = testMessage(QStringLiteral("t%1").arg(i));
        trashed.read = i % 2 == 0;
        trashed.starred = true;
        putJson("trash", trashed);
    }
    runTask(store.folderState()._writeFolderStateRaw("sent", Json::object()));
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(store.setMessageStarred("sent", testMessage(QStringLiteral("s%1").arg(i)), true));
        tasks.push_back(store.setMessageRead("sent", testMessage(QStringLiteral("r%1").arg(i)), true));
        // Rebuilt by hand instead of listed, so the source file and flags have to be filled in:
        // the move takes the flags for sent from this message.
        Message trashed = testMessage(QStringLiteral("t%1").arg(i));
        trashed.sourceFile = QStringLiteral("t%1.ttl").arg(i);
        trashed.read = i % 2 == 0;
        trashed.starred = true;
        tasks.push_back(store._moveMessage("trash", "sent", trashed));
    }
    tasks.push_back(store.markMessagesRead("sent", {"m1", "m2"}));
    runTask(allOf(std::move(tasks)));

    Json expected = Json{{"m1", flags(true, false)}, {"m2", flags(true, false)}};
    for (int i = 0; i < 4; ++i) {
        expected[QStringLiteral("s%1").arg(i).toStdString()] = flags(false, true);
        expected[QStringLiteral("r%1").arg(i).toStdString()] = flags(true, false);
        expected[QStringLiteral("t%1").arg(i).toStdString()] = flags(i % 2 == 0, true);
    }
    Json actual = stateOf("sent");
    // Copying both sides into a std::map sorts the keys, so the comparison ignores the order in
    // which the overlapping tasks added their 14 entries (4 starred, 4 read, 4 moved, 2 marked
    // together).
    EXPECT_EQ(Json(actual.get<std::map<std::string, Json>>()), Json(expected.get<std::map<std::string, Json>>()));
    EXPECT_TRUE(namesIn("trash").isEmpty());
    EXPECT_EQ(namesIn("sent").size(), 4);
}

TEST_F(FolderStateTest, AMoveIntoAFolderWhoseStateCannotBeDecryptedCompletes)
{
    runTask(store.folderState()._writeFolderStateRaw("trash", Json{{"a", flags(true, true)}}));
    QByteArray& body = server->files[dataUrl("trash/.state.ttl")].body;
    body.replace("encData \"", "encData \"!!");
    putJson("sent", testMessage("1"));
    runTask(store.deleteMessage("sent", runTask(store.syncMessages("sent")).value(0)));
    EXPECT_TRUE(namesIn("sent").isEmpty());
    EXPECT_EQ(namesIn("trash"), QStringList{"1.ttl"});
    EXPECT_TRUE(stateOf("trash").contains("1"));
}

TEST_F(FolderStateTest, TwoProgramsMarkingOneFolderKeepEachOthersChanges)
{
    // The program and corvane-cli: each has its own queue, only the Pod is shared.
    FolderStateFiles other(*client);
    runTask(store.folderState()._writeFolderStateRaw("sent", Json::object()));
    std::vector<QCoro::Task<void>> tasks;
    Json expected = Json::object();
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(store.setMessageStarred("sent", testMessage(QStringLiteral("a%1").arg(i)), true));
        // The last argument is the read flag, so b0 ends up read and unstarred. If either side
        // wrote back a state read before the other's change, some of the eight entries would be
        // missing at the end.
        tasks.push_back(other._updateFolderFlags("sent", QStringLiteral("b%1").arg(i), true));
        expected[QStringLiteral("a%1").arg(i).toStdString()] = flags(false, true);
        expected[QStringLiteral("b%1").arg(i).toStdString()] = flags(true, false);
    }
    runTask(allOf(std::move(tasks)));
    Json actual = stateOf("sent");
    EXPECT_EQ(Json(actual.get<std::map<std::string, Json>>()), Json(expected.get<std::map<std::string, Json>>()));
}
