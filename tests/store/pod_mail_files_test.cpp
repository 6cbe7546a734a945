// The store's Pod files against scripted answers: folder creation only on "not found",
// the memo of ensureMailFolders, account folders, listings and unsafe file names.
#include "pod/auth/memory_secret_store.h"
#include "pod_client/captured_log.h"
#include "pod_client/scripted_http.h"
#include "store/pod_mail_files.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::answer;
using corvane::test::answerWithAcl;
using corvane::test::runTask;

namespace {

const QString kData = QStringLiteral("https://pod.test/alice/corvane/data/");

// Returns the exception's text, or "(no failure)" when the task completes, so that a test can
// compare either outcome with one string.
std::string failureOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

// QCoro tasks start running when they are called, so both are already under way when this body
// begins. Awaiting them in turn just collects their results and does not run them one after the
// other.
QCoro::Task<void> both(QCoro::Task<void> first, QCoro::Task<void> second)
{
    co_await std::move(first);
    co_await std::move(second);
}

class PodMailFilesTest : public ::testing::Test {
protected:
    // Looks up the Pod root before the test starts, then clears the recorded requests, so that the
    // counts and the "no requests" checks see just what the test itself caused.
    PodMailFilesTest()
    {
        http.on("GET", "https://pod.test/alice/profile/card",
                answer(200, "<#me> <http://www.w3.org/ns/pim/space#storage> </alice/>."));
        runTask(client.podRootOf());
        http.requests.clear();
    }

    // inbox missing, sent there, drafts forbidden, trash unknown, spam missing.
    void scriptBaseFolders()
    {
        http.on("HEAD", kData + "inbox/", answer(404));
        // The inbox is looked at twice in one run: first as a folder that may be missing, then for
        // the Link to its access control document. The 404 answers the first look, this 200 the
        // later ones.
        http.then("HEAD", kData + "inbox/", answerWithAcl(200, ".acl"));
        http.on("HEAD", kData + "sent/", answer(200));
        // Neither 403 here nor 500 for trash says that the folder is missing, so neither may lead
        // to a PUT. Creating on such an answer could touch a folder that exists.
        http.on("HEAD", kData + "drafts/", answer(403));
        http.on("HEAD", kData + "trash/", answer(500));
        http.on("HEAD", kData + "spam/", answer(404));
        for (const char* folder : {"inbox/", "spam/"}) {
            // The answer to a folder's PUT names its .acl document, which is then written with a
            // second PUT.
            http.on("PUT", kData + folder, answerWithAcl(201, ".acl"));
            http.on("PUT", kData + folder + ".acl", answer(201));
        }
    }

    // Declared in order of use: the client refers to http and secrets, and files to the client.
    // Members are destroyed in reverse, so what is referred to outlives its user.
    test::ScriptedHttp http;
    pod::MemorySecretStore secrets;
    pod::PodClient client{http, secrets};
    PodMailFiles files{client};
};

} // namespace

TEST_F(PodMailFilesTest, MessageFileNamesAreTheMessagesOnly)
{
    // Ending in ".ttl" is not enough: "old.state.ttl" ends so too and is left out with the other
    // state file, the .acl, the text file and the subfolder. The remaining names keep the server's
    // order, 3 before 1, as nothing sorts them.
    http.on("GET", kData + "inbox/", answer(200, R"(
        @prefix ldp: <http://www.w3.org/ns/ldp#>.
        <> ldp:contains <3.ttl>, <.state.ttl>, <.acl>, <notes.txt>, <old.state.ttl>, <sub/>, <pulled-1.ttl>, <1.ttl>.
    )"));
    EXPECT_EQ(runTask(files._messageFileNames(QStringLiteral("inbox"))), (QStringList{"3.ttl", "pulled-1.ttl", "1.ttl"}));
}

TEST_F(PodMailFilesTest, ReceivingFoldersAlsoListNamesTheServerChoseForATakenSlug)
{
    const char* listing = R"(
        @prefix ldp: <http://www.w3.org/ns/ldp#>.
        <> ldp:contains <1.ttl>, <0b7c5e2a-9f0e-4c1e-8a57-3d2f1e6b9c40>, <notes.txt>, <.state.ttl>.
    )";
    // A name without ".ttl" counts as a message in the inbox and in account folders, where a
    // delivery may have been given a name by the server. In "sent" and "trash" the same listing
    // yields just "1.ttl", and "notes.txt" is left out in all four.
    const struct {
        const char* folder;
        QStringList expected;
    } cases[] = {
        {"inbox", {"1.ttl", "0b7c5e2a-9f0e-4c1e-8a57-3d2f1e6b9c40"}},
        {"account-abc-sent", {"1.ttl", "0b7c5e2a-9f0e-4c1e-8a57-3d2f1e6b9c40"}},
        {"sent", {"1.ttl"}},
        {"trash", {"1.ttl"}},
    };
    for (const auto& c : cases) {
        http.on("GET", kData + c.folder + "/", answer(200, listing));
        EXPECT_EQ(runTask(files._messageFileNames(QString::fromLatin1(c.folder))), c.expected) << c.folder;
    }
}

TEST_F(PodMailFilesTest, EnsureMailFoldersCreatesOnlyMissingFoldersAndOpensTheInboxForDelivery)
{
    scriptBaseFolders();
    runTask(files.ensureMailFolders());

    std::vector<QString> containersPut;
    QByteArray inboxAcl;
    for (const auto& put : http.sent("PUT")) {
        // A trailing slash marks the PUT of a folder itself. The PUTs of .acl documents are sorted
        // out here.
        if (put.url.toString().endsWith(QLatin1Char('/')))
            containersPut.push_back(put.url.toString());
        if (put.url.toString() == kData + "inbox/.acl")
            inboxAcl = put.body;
    }
    EXPECT_EQ(containersPut, (std::vector<QString>{kData + "inbox/", kData + "spam/"}));
    // The last PUT is the inbox document: written every run, replacing what is there.
    const auto lastPut = http.sent("PUT").back();
    EXPECT_EQ(lastPut.url.toString(), kData + "inbox/.acl");
    // Without If-None-Match the PUT is unconditional, so it also replaces the document that was
    // written when the folder was created.
    EXPECT_TRUE(lastPut.header("If-None-Match").isEmpty());
    EXPECT_TRUE(inboxAcl.contains("acl:agentClass acl:AuthenticatedAgent"));
    EXPECT_TRUE(inboxAcl.contains("acl:mode acl:Append"));
    // Relative to inbox/.acl, <./> is the inbox itself. acl:default passes the rule on to the
    // resources inside it.
    EXPECT_TRUE(inboxAcl.contains("acl:default <./>"));

    // The first run counts as done although drafts answered 403 and trash 500, so the second call
    // sends nothing.
    http.requests.clear();
    runTask(files.ensureMailFolders());
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(PodMailFilesTest, EnsureMailFoldersRunsAgainAfterAFailure)
{
    scriptBaseFolders();
    // The first run writes this document twice. Creating the inbox takes the 201 scripted before,
    // and the final write gets this 500, which fails the run.
    http.then("PUT", kData + "inbox/.acl", answer(500));  // the inbox document's write fails once...
    http.then("PUT", kData + "inbox/.acl", answer(205));  // ...and then succeeds
    EXPECT_EQ(failureOf(files.ensureMailFolders()),
              "Unable to create https://pod.test/alice/corvane/data/inbox/.acl (HTTP 500)");
    http.requests.clear();
    runTask(files.ensureMailFolders());
    // The failed run left nothing remembered, so all the folders are looked at again, including
    // those that had answered well.
    EXPECT_EQ(http.sent("HEAD").size(), 6u);  // five folders and the inbox's document
    http.requests.clear();
    runTask(files.ensureMailFolders());
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(PodMailFilesTest, EnsureMailFoldersIsNotDoneWhileTheInboxHasNoAccessControlDocument)
{
    scriptBaseFolders();
    // Replaces the scripted answers for the inbox: it exists, but no answer says where its access
    // control document lies. The run then ends without an error and without that write, yet must
    // not be remembered as done.
    http.on("HEAD", kData + "inbox/", answer(200));  // no Link rel="acl"
    runTask(files.ensureMailFolders());
    for (const auto& put : http.sent("PUT"))
        EXPECT_NE(put.url.toString(), kData + "inbox/.acl");
    http.requests.clear();
    runTask(files.ensureMailFolders());
    EXPECT_FALSE(http.requests.empty());  // tried again
}

TEST_F(PodMailFilesTest, CallersArrivingWhileItRunsShareOneRun)
{
    scriptBaseFolders();
    // Makes the first call wait for its answers, so the second arrives while it is still running.
    // Without this the first could finish before the second is made, and the test would show the
    // memo instead of the sharing.
    http.yieldBeforeAnswering = true;
    runTask(both(files.ensureMailFolders(), files.ensureMailFolders()));
    // Two separate runs would have sent twelve.
    EXPECT_EQ(http.sent("HEAD").size(), 6u);

    // A shared failure reaches every waiting caller.
    files.reset();
    http.requests.clear();
    http.dropOn("PUT", kData + "inbox/.acl");
    EXPECT_EQ(failureOf(both(files.ensureMailFolders(), files.ensureMailFolders())), "The connection to the Pod was closed");
    // The drop hits the last step, after the folders and the inbox's document were looked up, so
    // one shared run again shows six.
    EXPECT_EQ(http.sent("HEAD").size(), 6u);
}

TEST_F(PodMailFilesTest, AccountFolderIsRememberedOnlyWhenKnownToExist)
{
    const QString folder = kData + "account-abc-sent/";
    http.on("HEAD", folder, answer(404));
    http.on("PUT", folder, answerWithAcl(201, ".acl"));
    http.on("PUT", folder + ".acl", answer(201));
    runTask(files.ensureAccountFolder(QStringLiteral("abc"), QStringLiteral("sent")));
    // One PUT for the folder and one for its .acl document.
    EXPECT_EQ(http.sent("PUT").size(), 2u);
    EXPECT_TRUE(files._ensuredAccountFolders().contains(QStringLiteral("account-abc-sent")));
    http.requests.clear();
    runTask(files.ensureAccountFolder(QStringLiteral("abc"), QStringLiteral("sent")));
    // The second call is answered from the remembered names, without even a HEAD.
    EXPECT_TRUE(http.requests.empty());

    // Without a folder argument the name is just "account-xyz". A folder found to exist is
    // remembered without being created.
    http.on("HEAD", kData + "account-xyz/", answer(200));
    runTask(files.ensureAccountFolder(QStringLiteral("xyz")));
    EXPECT_TRUE(http.sent("PUT").empty());
    EXPECT_TRUE(files._ensuredAccountFolders().contains(QStringLiteral("account-xyz")));

    // With these answers the folder may or may not exist. The call logs this and returns without
    // throwing, and the name stays out of the memo so that a later call asks again.
    for (int status : {403, 500}) {
        http.on("HEAD", kData + "account-bad/", answer(status));
        test::CapturedLog log;
        runTask(files.ensureAccountFolder(QStringLiteral("bad")));
        EXPECT_FALSE(files._ensuredAccountFolders().contains(QStringLiteral("account-bad"))) << status;
        EXPECT_TRUE(log.contains(QStringLiteral("pod_mail_store: cannot tell whether folder account-bad exists")));
    }
    files.reset();
    EXPECT_TRUE(files._ensuredAccountFolders().isEmpty());
}

TEST_F(PodMailFilesTest, NamesFromOutsideCannotLeaveTheirFolder)
{
    Message message;
    // The id becomes the file name with ".ttl" added. Unchecked, this one would lead from
    // corvane/data/trash/ up two levels to corvane/encryption/planted.ttl.
    message.id = QStringLiteral("../../encryption/planted");
    EXPECT_EQ(failureOf(files._writeMessage(QStringLiteral("trash"), message)),
              "Invalid message file name \"../../encryption/planted.ttl\"");
    // The default message has no usable id either, but the folder name is the one reported.
    EXPECT_EQ(failureOf(files._writeMessage(QStringLiteral("../sharing"), Message{})), "Invalid folder name \"../sharing\"");
    // failureOf takes a task without a result, so the read, which yields text, is awaited inside a
    // small coroutine that drops it.
    EXPECT_EQ(failureOf([](PodMailFiles& f) -> QCoro::Task<void> {
                  co_await f._readMailFile(QStringLiteral("inbox"), QStringLiteral("../sent/1.ttl"));
              }(files)),
              "Invalid message file name \"../sent/1.ttl\"");
    EXPECT_EQ(failureOf(files._deleteMailFile(QStringLiteral("inbox"), QStringLiteral(".."))),
              "Invalid message file name \"..\"");
    // All four names were refused before a request went out, so the refusal does not depend on the
    // server.
    EXPECT_TRUE(http.requests.empty());
}
