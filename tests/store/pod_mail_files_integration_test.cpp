// The store's Pod files against a real Community Solid Server with two users: the mail
// folders, the inbox's access control in effect, and a message's file from write to delete.
#include "pod_client/signed_in_pod.h"
#include "store/mail_folders.h"
#include "store/pod_mail_files.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::runTask;

namespace {

// Runs the task to its end and turns the outcome into text: the what() of a thrown std::exception,
// or "(no failure)" when it completed. A result is dropped. Tests compare with the exact text
// where the client words the error itself, and use EXPECT_NE against "(no failure)" where just the
// refusal matters.
template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

class MailFilesOnSolidServer : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share both Pods and whatever earlier tests or
    // runs left there. That is why they build file and account names with uniqueName. release()
    // hands ownership to the raw static pointers, which TearDownTestSuite deletes.
    static void SetUpTestSuite()
    {
        const auto server = test::requireSolidTestServer();
        alice = test::SignedInPod::signIn(server, server.users[0]).release();
        bob = test::SignedInPod::signIn(server, server.users[1], false).release();
        aliceFiles = new PodMailFiles(alice->pod);
        // On a fresh Pod this creates five folders with their documents: a generous watchdog.
        runTask(aliceFiles->ensureMailFolders(), std::chrono::minutes(3));
    }
    static void TearDownTestSuite()
    {
        // aliceFiles was built on alice->pod, so it goes before the session it uses.
        delete aliceFiles;
        delete bob;
        delete alice;
    }

    // The path is appended as it stands, so a folder needs its trailing slash: "inbox/" is the
    // container, "inbox/x.ttl" a file in it.
    QUrl aliceData(const QString& path) const { return QUrl(alice->user.podUrl.toString() + "corvane/data/" + path); }

    static Message message(const QString& id)
    {
        Message m;
        m.id = id;
        m.from = QStringLiteral("alice@example.test");
        m.to = {QStringLiteral("https://pod.test/bob/profile/card#me")};
        m.subject = QStringLiteral("Grüße");
        m.body = QStringLiteral("Hello ✓");
        // The value counts microseconds. Its last three digits, 456, lie below a millisecond, so a
        // round trip that kept only milliseconds would not give back this date.
        m.date = DateTime::fromMicrosSinceEpoch(1767322245123456, true);
        return m;
    }

    static test::SignedInPod* alice;
    static test::SignedInPod* bob;
    static PodMailFiles* aliceFiles;
};

test::SignedInPod* MailFilesOnSolidServer::alice = nullptr;
test::SignedInPod* MailFilesOnSolidServer::bob = nullptr;
PodMailFiles* MailFilesOnSolidServer::aliceFiles = nullptr;

} // namespace

TEST_F(MailFilesOnSolidServer, OthersMayDeliverIntoTheInboxButNotReadIt)
{
    for (const char* folder : kBaseMailFolders) {
        EXPECT_EQ(runTask(alice->pod.status(aliceData(QString::fromLatin1(folder) + "/"))), pod::ResourceStatus::Exists)
            << folder;
    }

    // Bob delivers (POST with a Slug), as any signed-in Pod user may.
    const QString name = test::uniqueName(QStringLiteral("delivered-")) + QStringLiteral(".ttl");
    const QByteArray envelope = "<#m> <https://w3id.org/corvane/mail#encData> \"c2VhbGVk\".";
    // The server may choose another name when the slug is taken. The unique name keeps it free,
    // which is what lets the next line expect exactly the requested URL.
    const QUrl stored = runTask(bob->pod.createResourceAt(aliceData("inbox/" + name), envelope, false));
    EXPECT_EQ(stored, aliceData("inbox/" + name));
    EXPECT_TRUE(runTask(aliceFiles->_messageFileNames(QStringLiteral("inbox"))).contains(name));
    EXPECT_EQ(runTask(alice->pod.fetchRaw(stored)), envelope);

    // ...but can neither read, list, replace nor delete what is there.
    EXPECT_EQ(failureOf(bob->pod.fetchRaw(stored)), "Access to " + stored.toString().toStdString() + " is not allowed");
    // Checks the refusal without its wording, as for the delete below.
    EXPECT_NE(failureOf(bob->pod.listContainer(aliceData("inbox/"))), "(no failure)");
    // (Bob's client does not even send his credentials there.)
    EXPECT_EQ(failureOf(bob->pod.createResourceAt(stored, "replaced", true)),
              "Not sent: " + stored.toString().toStdString() + " is outside your Pod");
    EXPECT_NE(failureOf(bob->pod.deleteFile(stored)), "(no failure)");
    // Nor deliver anywhere else.
    EXPECT_EQ(failureOf(bob->pod.createResourceAt(aliceData("sent/" + name), envelope, false)),
              "Not sent: " + aliceData("sent/").toString().toStdString() + " is outside your Pod");
    // Read again as the owner: the refused replace and delete left the delivered bytes as they
    // were.
    EXPECT_EQ(runTask(alice->pod.fetchRaw(stored)), envelope);
}

TEST_F(MailFilesOnSolidServer, MessageFileFromWriteToDelete)
{
    const Message sent = message(test::uniqueName(QStringLiteral("1")));
    runTask(aliceFiles->_writeMessage(QStringLiteral("sent"), sent));
    // The name follows from folder and message alone, so the test can compute it without
    // _writeMessage returning it.
    const QString file = mailFileName(QStringLiteral("sent"), sent);
    EXPECT_TRUE(runTask(aliceFiles->_messageFileNames(QStringLiteral("sent"))).contains(file));
    EXPECT_EQ(Message::fromJsonText(runTask(aliceFiles->_readMailFile(QStringLiteral("sent"), file)).toUtf8()), sent);
    // The same message gives the same file name, so a second write meets the first file and fails
    // instead of replacing it.
    EXPECT_EQ(failureOf(aliceFiles->_writeMessage(QStringLiteral("sent"), sent)),
              "File \"sent/" + file.toStdString() + "\" already exists and overwrite=false, writePod() aborted");
    // Reads the stored bytes past PodMailFiles: the body's "Hello" must not appear in them,
    // although _readMailFile above returned the full message.
    EXPECT_FALSE(runTask(alice->pod.fetchRaw(aliceData("sent/" + file))).contains("Hello"));

    runTask(aliceFiles->_deleteMailFile(QStringLiteral("sent"), file));
    EXPECT_FALSE(runTask(aliceFiles->_messageFileNames(QStringLiteral("sent"))).contains(file));
}

TEST_F(MailFilesOnSolidServer, AccountFolderIsCreatedOnce)
{
    // A new account name on every run means the folder cannot exist yet, so the call has to create
    // it.
    const QString account = test::uniqueName(QStringLiteral("acc"));
    runTask(aliceFiles->ensureAccountFolder(account, QStringLiteral("sent")));
    const QString folder = accountFolder(account, QStringLiteral("sent"));
    EXPECT_EQ(runTask(alice->pod.status(aliceData(folder + "/"))), pod::ResourceStatus::Exists);
    EXPECT_TRUE(aliceFiles->_ensuredAccountFolders().contains(folder));

    // A message imported into its account folder is named after its key there.
    Message imported = message(QStringLiteral("ext-") + account + QStringLiteral("-sent-7-42"));
    // The id repeats the account and folder, which the folder name already holds. The file name
    // drops them: "ext-<account>-sent-7-42" becomes "ext-7-42.ttl".
    runTask(aliceFiles->_writeMessage(folder, imported));
    // Comparing the whole list works because the folder is new and holds just this one file.
    EXPECT_EQ(runTask(aliceFiles->_messageFileNames(folder)), QStringList{"ext-7-42.ttl"});
}
