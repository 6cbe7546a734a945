// The message actions on the Pod alone, over the in-memory Pod with the real store: moves
// to Trash that remember where each message came from, restores that report each
// message's folder in order, deletion for good, and a failure part-way that keeps what
// was already done.
#include "mail/mailbox_ops/message_actions.h"

#include "store/mail_store_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class PodMessageActionsTest : public MailStoreFixture {
protected:
    QStringList idsIn(const QString& folder)
    {
        QStringList ids;
        for (const Message& m : runTask(store.syncMessages(folder)))
            ids << m.id;
        ids.sort();
        return ids;
    }
    PodMessageActions actions{store};
};

} // namespace

TEST_F(PodMessageActionsTest, TrashRestoreAndDeleteForever)
{
    runTask(store.saveMessage("sent", testMessage("s1")));
    runTask(store.saveMessage("sent", testMessage("s2")));
    runTask(store.saveMessage("drafts", testMessage("d1")));
    runTask(actions.deleteMessagesExternally("sent", runTask(store.syncMessages("sent"))));
    runTask(actions.deleteMessagesExternally("drafts", runTask(store.syncMessages("drafts"))));
    EXPECT_EQ(idsIn("sent"), QStringList());
    EXPECT_EQ(idsIn("trash"), (QStringList{"d1", "s1", "s2"}));

    QList<Message> trash = runTask(actions.syncTrashAndQueuePurges());
    std::sort(trash.begin(), trash.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
    ASSERT_EQ(trash.size(), 3);
    EXPECT_EQ(runTask(actions.restoreMessages({trash[0], trash[1]})), (QStringList{"drafts", "sent"}));
    EXPECT_EQ(idsIn("drafts"), QStringList{"d1"});
    EXPECT_EQ(idsIn("sent"), QStringList{"s1"});

    runTask(actions.deleteMessagesPermanentlyExternally("trash", {trash[2]}));
    EXPECT_EQ(idsIn("trash"), QStringList());
    EXPECT_EQ(idsIn("sent"), QStringList{"s1"});
}

TEST_F(PodMessageActionsTest, AFailurePartWayKeepsWhatWasDone)
{
    runTask(store.saveMessage("sent", testMessage("s1")));
    runTask(store.saveMessage("sent", testMessage("s2")));
    QList<Message> sent = runTask(store.syncMessages("sent"));
    std::sort(sent.begin(), sent.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
    ASSERT_EQ(sent.size(), 2);
    QStringList names = namesIn("sent");
    names.sort();
    ASSERT_EQ(names.size(), 2);
    server->fail("PUT", dataUrl("trash/" + names[1]), 500);

    EXPECT_NE(failureOf(actions.deleteMessagesExternally("sent", sent)), "(no failure)");
    EXPECT_EQ(idsIn("trash"), QStringList{"s1"});
    EXPECT_EQ(idsIn("sent"), QStringList{"s2"});
}
