// The Pod client against scripted answers: statuses, dropped connections, Link headers,
// profiles, protected files and the exact texts users see.
#include "pod/client/pod_client.h"
#include "pod/auth/memory_secret_store.h"
#include "pod_client/captured_log.h"
#include "pod_client/scripted_http.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::pod;
using corvane::test::answer;
using corvane::test::answerWithAcl;
using corvane::test::runTask;

namespace {

// The URLs build on each other in this order. kProfile is the document that gets requested; the
// user's WebID is the same URL with "#me" added.
const QString kRoot = QStringLiteral("https://pod.test/alice/");
const QString kData = kRoot + QStringLiteral("corvane/data/");
const QString kProfile = QStringLiteral("https://pod.test/alice/profile/card");

// Accepts a task of any result type and discards the result, so reads, writes and listings can be
// checked alike. Callers compare with "(no failure)" when the exact text does not matter.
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

// Every test gets a new client, secret store and HTTP script, so a Pod root or access-control
// naming learnt in one test cannot help another.
class PodClientTest : public ::testing::Test {
protected:
    PodClientTest()
    {
        http.on("GET", kProfile,
                answer(200, "@prefix pim: <http://www.w3.org/ns/pim/space#>. <#me> pim:storage </alice/>.",
                       {{"Content-Type", "text/turtle"}}));
    }

    // Leaves out reads of the user's profile, which the client may need to learn its root before
    // it can judge a path. Tests use this to show that a refused operation sent nothing else.
    std::vector<test::RecordedRequest> requestsAfterProfile() const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto& request : http.requests) {
            if (request.url != QUrl(kProfile))
                found.push_back(request);
        }
        return found;
    }

    test::ScriptedHttp http;
    MemorySecretStore secrets;
    // Declared last because it is built from the two members above, so it is also destroyed before
    // them.
    PodClient client{http, secrets};
};

} // namespace

TEST_F(PodClientTest, StatusMapping)
{
    const struct {
        int status;  // 0: the connection drops
        ResourceStatus expected;
    } cases[] = {
        {200, ResourceStatus::Exists},   {204, ResourceStatus::Exists},  {404, ResourceStatus::NotFound},
        {403, ResourceStatus::Forbidden}, {401, ResourceStatus::Unknown}, {500, ResourceStatus::Unknown},
        {0, ResourceStatus::Unknown},
    };
    for (const auto& c : cases) {
        // Each case has its own URL, such as s404.ttl, so the log check below can only match a
        // line about that case.
        const QString url = kData + QStringLiteral("s%1.ttl").arg(c.status);
        if (c.status == 0)
            http.dropOn("HEAD", url);
        else
            http.on("HEAD", url, answer(c.status));
        test::CapturedLog log;
        EXPECT_EQ(runTask(client.status(QUrl(url))), c.expected) << c.status;
        // Only Unknown leaves a log line naming the URL. 404 and 403 are definite answers and stay
        // silent, while 401, 500 and a dropped connection do not tell whether the file exists.
        EXPECT_EQ(log.contains(url), c.expected == ResourceStatus::Unknown) << c.status;
    }
}

TEST_F(PodClientTest, PodRootComesFromTheProfileAndIsLearntOnce)
{
    // Before anything has been asked the root is an empty URL; podRoot() itself sends no request.
    EXPECT_EQ(client.podRoot(), QUrl());
    EXPECT_EQ(runTask(client.podRootOf()).toString(), kRoot);
    EXPECT_EQ(client.podRoot().toString(), kRoot);
    EXPECT_EQ(runTask(client.containerUrl(QStringLiteral("corvane/data/inbox"))).toString(), kData + "inbox/");
    // The one request is the profile read made by podRootOf(). containerUrl() then builds on the
    // remembered root and adds the closing slash.
    EXPECT_EQ(http.requests.size(), 1u);

    // A subdomain WebID: the storage it names, whatever its path looks like.
    const QString alice = QStringLiteral("https://alice.example/profile/card#me");
    http.on("GET", "https://alice.example/profile/card",
            answer(200, "<#me> <http://www.w3.org/ns/pim/space#storage> <https://alice.example/>."));
    EXPECT_EQ(runTask(client.fileUrl(QStringLiteral("corvane/data/inbox/1.ttl"), alice)).toString(),
              QStringLiteral("https://alice.example/corvane/data/inbox/1.ttl"));

    // No storage named: origin and the first path segment.
    http.on("GET", "https://bob.example/profile/card", answer(200, "<#me> a <http://xmlns.com/foaf/0.1/Person>."));
    EXPECT_EQ(runTask(client.podRootOf(QStringLiteral("https://bob.example/profile/card#me"))).toString(),
              QStringLiteral("https://bob.example/profile/"));
}

TEST_F(PodClientTest, ProfilesAreReadWithoutCredentialsFollowingRedirects)
{
    const QString bob = QStringLiteral("https://other.test/bob/profile/card#me");
    // The Location is relative: "card.ttl" against /bob/profile/card leads to
    // /bob/profile/card.ttl.
    http.on("GET", "https://other.test/bob/profile/card", answer(303, {}, {{"Location", "card.ttl"}}));
    http.on("GET", "https://other.test/bob/profile/card.ttl",
            answer(200, "<card#me> <http://www.w3.org/ns/pim/space#storage> <https://store.test/bob/>."));
    EXPECT_EQ(runTask(client.podRootOf(bob)).toString(), QStringLiteral("https://store.test/bob/"));
    // Endless redirects end.
    http.on("GET", "https://loop.test/x/profile/card", answer(302, {}, {{"Location", "/x/profile/card"}}));
    // The address redirects to itself, so the client has to stop following at some point. It then
    // reports the WebID it was asked about and the last status.
    EXPECT_EQ(failureOf(client.podRootOf(QStringLiteral("https://loop.test/x/profile/card#me"))),
              "Unable to read the profile of https://loop.test/x/profile/card#me (HTTP 302)");
    for (const auto& request : http.requests)
        EXPECT_FALSE(request.credentials) << request.url.toString().toStdString();
}

TEST_F(PodClientTest, CredentialsGoOnlyToTheUsersOwnPodAndARecipientsInbox)
{
    const QString bobInbox = QStringLiteral("https://other.test/bob/corvane/data/inbox/");
    const QString bobKey = QStringLiteral("https://other.test/bob/corvane/sharing/public-key.ttl");
    http.on("GET", "https://other.test/bob/profile/card",
            answer(200, "<#me> <http://www.w3.org/ns/pim/space#storage> </bob/>."));
    http.on("GET", bobKey, answer(200, "key"));
    http.on("POST", bobInbox, answer(201));
    // Access-control documents named on another origin are not ours to write or delete.
    const QString elsewhere = QStringLiteral("https://evil.test/acl");
    // The foreign address is offered in the PUT answer and again in the HEAD answer, so the write,
    // the lookup and the delete each get a chance to follow it.
    http.on("PUT", kData + "sent/1.ttl", answerWithAcl(201, elsewhere));
    http.on("HEAD", kData + "sent/1.ttl", answerWithAcl(200, elsewhere));
    http.on("DELETE", kData + "sent/1.ttl", answer(205));

    EXPECT_EQ(runTask(client.podRootOf(QStringLiteral("https://other.test/bob/profile/card#me"))).toString(),
              QStringLiteral("https://other.test/bob/"));
    EXPECT_EQ(runTask(client.fetchRaw(QUrl(bobKey))), "key");
    runTask(client.createResourceAt(QUrl(bobInbox + "1.ttl"), "envelope", false));
    // A container in the same Pod as the inbox, yet refused: write access elsewhere is limited to
    // the inbox. The message names the container, not the file.
    EXPECT_EQ(failureOf(client.createResourceAt(QUrl(QStringLiteral("https://other.test/bob/notes/1.ttl")), "x", false)),
              "Not sent: https://other.test/bob/notes/ is outside your Pod");
    runTask(client.writeResource(QStringLiteral("sent/1.ttl"), QStringLiteral("x"), {.encrypted = false}));
    // A document on another origin counts as none at all, hence no value and not an error.
    EXPECT_EQ(runTask(client.aclUrlOf(QUrl(kData + "sent/1.ttl"))), std::nullopt);
    runTask(client.deleteFile(QUrl(kData + "sent/1.ttl")));

    // Without requests the loop below would pass without checking anything.
    ASSERT_FALSE(http.requests.empty());
    for (const auto& request : http.requests) {
        const QString url = request.url.toString();
        EXPECT_FALSE(url.startsWith(QStringLiteral("https://evil.test"))) << request.method.toStdString() << " " << url.toStdString();
        const bool own = url.startsWith(kRoot) && request.url != QUrl(kProfile);  // profiles are public
        // Only the POST counts as a delivery. Reading the recipient's public key from the same Pod
        // must go without credentials.
        const bool delivery = request.method == "POST" && url == bobInbox;
        EXPECT_EQ(request.credentials, own || delivery) << request.method.toStdString() << " " << url.toStdString();
    }
}

TEST_F(PodClientTest, ProfileThatCannotBeReadIsAnErrorAndNotRemembered)
{
    const QString carol = QStringLiteral("https://carol.example/carol/profile/card#me");
    http.on("GET", "https://carol.example/carol/profile/card", answer(500));
    // then() queues an answer after the one set by on(). The three calls below therefore meet a
    // 500, a body that does not parse as a profile, and at last a good profile.
    http.then("GET", "https://carol.example/carol/profile/card", answer(200, "<html>"));
    http.then("GET", "https://carol.example/carol/profile/card",
            answer(200, "<#me> <http://www.w3.org/ns/pim/space#storage> <https://store.test/c/>."));
    EXPECT_EQ(failureOf(client.podRootOf(carol)), "Unable to read the profile of " + carol.toStdString() + " (HTTP 500)");
    EXPECT_NE(failureOf(client.podRootOf(carol)), "(no failure)");
    // Succeeds only if each earlier failure led to a new request. A remembered error, or a root
    // guessed from the broken profile, would show here.
    EXPECT_EQ(runTask(client.podRootOf(carol)).toString(), QStringLiteral("https://store.test/c/"));
}

TEST_F(PodClientTest, SignedOutOperationsFail)
{
    http.signedInAs.reset();
    EXPECT_EQ(failureOf(client.readResource(QStringLiteral("inbox/1.ttl"))), "User must be logged in to read from POD");
    EXPECT_EQ(failureOf(client.writeResource(QStringLiteral("sent/1.ttl"), QStringLiteral("x"))),
              "User must be logged in to write to POD");
    EXPECT_EQ(failureOf(client.listContainer(QUrl(kData + "inbox/"))), "User is not logged in");
    EXPECT_EQ(client.podRoot(), QUrl());
    // Checks the full list of requests: signed out, not even the profile may be read.
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(PodClientTest, ReadFailuresCarryTheirTexts)
{
    // 401 gets the general text and not the one for 403, just as a status check reports it as
    // Unknown and not Forbidden.
    const struct {
        int status;
        std::string text;
    } cases[] = {
        {404, "https://pod.test/alice/corvane/data/inbox/1.ttl does not exist"},
        {403, "Access to https://pod.test/alice/corvane/data/inbox/1.ttl is not allowed"},
        {500, "Unknown error."},
        {401, "Unknown error."},
    };
    for (const auto& c : cases) {
        // Calling on() again for the same method and URL replaces the earlier answer; the loop
        // depends on that.
        http.on("GET", kData + "inbox/1.ttl", answer(c.status));
        EXPECT_EQ(failureOf(client.readResource(QStringLiteral("inbox/1.ttl"))), c.text) << c.status;
    }
    http.dropOn("GET", kData + "inbox/2.ttl");
    EXPECT_EQ(failureOf(client.readResource(QStringLiteral("inbox/2.ttl"))), "Unknown error.");
}

TEST_F(PodClientTest, ReadsAFileThatIsNotTurtleAsStored)
{
    // Looks like an encrypted document, but only ".ttl" files are ever opened as one.
    const QByteArray stored = "<https://pod.test/alice/corvane/data/notes.txt> <x:iv> \"AA==\"; <x:encData> \"AA==\".";
    http.on("GET", kData + "notes.txt", answer(200, stored));
    EXPECT_EQ(runTask(client.readResource(QStringLiteral("notes.txt"))), QString::fromUtf8(stored));
    // readResource also takes a whole URL in place of a path under the data directory. The
    // accented letter shows that the body is decoded as UTF-8.
    http.on("GET", "https://other.test/x.json", answer(200, "{\"a\":\"é\"}"));
    EXPECT_EQ(runTask(client.readResource(QStringLiteral("https://other.test/x.json"))), QStringLiteral("{\"a\":\"é\"}"));
}

TEST_F(PodClientTest, FetchRawFailsOnAnythingButOk)
{
    const QString url = QStringLiteral("https://other.test/bob/corvane/sharing/public-key.ttl");
    http.on("GET", url, answer(200, "stored bytes"));
    EXPECT_EQ(runTask(client.fetchRaw(QUrl(url))), QByteArray("stored bytes"));
    // 204 is in the list because a success without a body is still no file content. The status in
    // the query, such as "?404", gives each case its own scripted address.
    for (int status : {404, 403, 204, 500}) {
        http.on("GET", url + "?" + QString::number(status), answer(status));
        EXPECT_NE(failureOf(client.fetchRaw(QUrl(url + "?" + QString::number(status)))), "(no failure)") << status;
    }
}

TEST_F(PodClientTest, PlainWriteIsAtomicCreateOnlyUnlessOverwriting)
{
    const QString file = kData + "inbox/pulled-7.ttl";
    // The server's 412 is what tells the client that the file exists. The check and the write are
    // one request, so no other writer can slip in between.
    http.on("PUT", file, answer(412));
    EXPECT_EQ(failureOf(client.writeResource(QStringLiteral("inbox/pulled-7.ttl"), QStringLiteral("<a> <b> <c>."),
                                             {.encrypted = false, .createAcl = false})),
              "File \"inbox/pulled-7.ttl\" already exists and overwrite=false, writePod() aborted");
    const auto puts = http.sent("PUT");
    // Exactly one PUT: no separate test for existence, and no access-control document because
    // createAcl is off.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].header("If-None-Match"), "*");
    EXPECT_EQ(puts[0].header("Content-Type"), "text/turtle");
    EXPECT_EQ(puts[0].body, "<a> <b> <c>.");

    // Overwriting: no precondition; a replaced file (not 201 Created) is noted in the log.
    for (int status : {201, 205, 204}) {
        http.requests.clear();
        http.on("PUT", file, answer(status));
        test::CapturedLog log;
        runTask(client.writeResource(QStringLiteral("inbox/pulled-7.ttl"), QStringLiteral("x"),
                                     {.encrypted = false, .overwrite = true, .createAcl = false}));
        ASSERT_EQ(http.sent("PUT").size(), 1u);
        EXPECT_TRUE(http.sent("PUT")[0].header("If-None-Match").isEmpty());
        // 201 means the file is new, so nothing is noted. 205 and 204 mean that an existing file
        // was replaced.
        EXPECT_EQ(log.contains(QStringLiteral("NOTE: Overwriting existing file \"inbox/pulled-7.ttl\"")), status != 201)
            << status;
    }
}

TEST_F(PodClientTest, WriteRefusalsComeBeforeAnyRequestToTheFile)
{
    // The base decides what a path is resolved against, and the rule applies to the result:
    // "../sharing/public-key.ttl" from the data directory is corvane/sharing/public-key.ttl, a
    // protected file. A whole URL is judged the same way, and so is an .acl document. The content
    // type comes from the extension, so a name without one is refused even when encrypting, and
    // encrypted text must go to a .ttl file.
    const struct {
        const char* path;
        PathBase base;
        bool encrypted;
        std::string text;
    } cases[] = {
        {"encryption/enc-keys.ttl", PathBase::AppFolder, false, "Write to protected file is not allowed"},
        {"../sharing/public-key.ttl", PathBase::DataDirectory, false, "Write to protected file is not allowed"},
        {"corvane/data/.acl", PathBase::PodRoot, false, "Write to protected file is not allowed"},
        {"https://pod.test/alice/corvane/encryption/ind-keys.ttl.acl", PathBase::DataDirectory, false,
         "Write to protected file is not allowed"},
        {"sent/attachment.bin", PathBase::DataDirectory, false, "Unable to determine content type of file sent/attachment.bin"},
        {"sent/noextension", PathBase::DataDirectory, true, "Unable to determine content type of file sent/noextension"},
        {"sent/1.json", PathBase::DataDirectory, true, "An encrypted text file must be in Turtle format (.ttl): \"sent/1.json\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(client.writeResource(QString::fromUtf8(c.path), QStringLiteral("{}"),
                                                 {.encrypted = c.encrypted, .base = c.base})),
                  c.text)
            << c.path;
    }
    // Reading the profile is allowed, since the root is needed to resolve a path. No request may
    // go to the file or its neighbours.
    EXPECT_TRUE(requestsAfterProfile().empty());
}

TEST_F(PodClientTest, WriteFailuresNameTheFile)
{
    http.on("PUT", kData + "sent/1.ttl", answer(403));
    http.on("PUT", kData + "sent/2.ttl", answer(500));
    const WriteOptions plain{.encrypted = false, .createAcl = false};
    // The messages carry the path as the caller gave it, not the full URL. 403 has its own
    // wording; other failures show the HTTP status.
    EXPECT_EQ(failureOf(client.writeResource(QStringLiteral("sent/1.ttl"), QStringLiteral("x"), plain)),
              "Writing \"sent/1.ttl\" is not allowed");
    EXPECT_EQ(failureOf(client.writeResource(QStringLiteral("sent/2.ttl"), QStringLiteral("x"), plain)),
              "Unable to write \"sent/2.ttl\" (HTTP 500)");
}

TEST_F(PodClientTest, NewFileGetsAnOwnerOnlyDocumentWhereTheServerSaysOnlyWhenItHasNone)
{
    const QString file = kData + "sent/1.ttl";
    // An address that cannot be derived from the file's name, so the client must take it from the
    // Link header.
    const QString acl = QStringLiteral("https://pod.test/alice/acl-store/sent-1");
    http.on("PUT", file, answerWithAcl(201, acl));
    http.on("PUT", acl, answer(201));
    runTask(client.writeResource(QStringLiteral("sent/1.ttl"), QStringLiteral("x"), {.encrypted = false}));
    const auto puts = http.sent("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[1].url.toString(), acl);
    // Makes the second PUT create-only as well, so a document that already exists is never
    // replaced.
    EXPECT_EQ(puts[1].header("If-None-Match"), "*");
    EXPECT_TRUE(puts[1].body.contains("acl:agent <https://pod.test/alice/profile/card#me>"));
    EXPECT_TRUE(puts[1].body.contains("<" + file.toUtf8() + ">"));
    // Owner-only: no Append mode may appear in the document of an ordinary file.
    EXPECT_FALSE(puts[1].body.contains("Append"));

    // No Link on the PUT answer: the client asks with HEAD; an existing document (412) is
    // kept; a failure there is logged and the write still succeeds.
    http.requests.clear();
    http.on("PUT", kData + "sent/2.ttl", answer(201));
    // The Link target is relative and resolves against the file's URL, to sent/2.ttl.acl.
    http.on("HEAD", kData + "sent/2.ttl", answerWithAcl(200, "2.ttl.acl"));
    http.on("PUT", kData + "sent/2.ttl.acl", answer(412));
    runTask(client.writeResource(QStringLiteral("sent/2.ttl"), QStringLiteral("x"), {.encrypted = false}));
    // The file and its document; the HEAD in between is not counted here.
    EXPECT_EQ(http.sent("PUT").size(), 2u);
    http.on("PUT", kData + "sent/2.ttl.acl", answer(500));
    test::CapturedLog log;
    runTask(client.writeResource(QStringLiteral("sent/2.ttl"), QStringLiteral("x"), {.encrypted = false}));
    EXPECT_TRUE(log.contains(QStringLiteral("access-control document")));

    // The naming the server showed is used for its next files without asking again.
    http.requests.clear();
    http.on("PUT", kData + "sent/3.ttl", answer(201));
    http.on("PUT", kData + "sent/3.ttl.acl", answer(201));
    runTask(client.writeResource(QStringLiteral("sent/3.ttl"), QStringLiteral("x"), {.encrypted = false}));
    // No HEAD answer is scripted for this file. Having seen sent/2.ttl.acl for sent/2.ttl, the
    // client derives sent/3.ttl.acl by itself.
    EXPECT_TRUE(http.sent("HEAD").empty());
    ASSERT_EQ(http.sent("PUT").size(), 2u);
    EXPECT_EQ(http.sent("PUT")[1].url.toString(), kData + "sent/3.ttl.acl");
}

TEST_F(PodClientTest, CreateResourceAtUrl)
{
    const QString inbox = QStringLiteral("https://other.test/bob/corvane/data/inbox/");
    // The server may choose another name than the one proposed. The result must be the Location,
    // resolved to a full URL, so 42.ttl comes back as 42-1.ttl.
    http.on("POST", inbox, answer(201, {}, {{"Location", "/bob/corvane/data/inbox/42-1.ttl"}}));
    EXPECT_EQ(runTask(client.createResourceAt(QUrl(inbox + "42.ttl"), "envelope", false)).toString(),
              inbox + "42-1.ttl");
    const auto posts = http.sent("POST");
    ASSERT_EQ(posts.size(), 1u);
    // With false as the last argument the file is POSTed to its container, and the last part of
    // the URL travels as the proposed name.
    EXPECT_EQ(posts[0].header("Slug"), "42.ttl");
    EXPECT_EQ(posts[0].header("Content-Type"), "text/turtle");
    EXPECT_EQ(posts[0].body, "envelope");
    // A Slug travels as written; only what a header cannot carry is percent-encoded.
    http.on("POST", inbox, answer(201));
    runTask(client.createResourceAt(QUrl(inbox + QStringLiteral("a b-é.ttl")), "envelope", false));
    // The space and the hyphen stay as they are. The accented letter becomes its two UTF-8 bytes,
    // C3 and A9, each percent-encoded.
    EXPECT_EQ(http.sent("POST").back().header("Slug"), "a b-%C3%A9.ttl");

    // An empty failure text marks a status that counts as success.
    const struct {
        int status;
        std::string failure;
    } cases[] = {{200, ""}, {201, ""}, {205, ""}, {204, ""}, {202, ""}, {403, "Permission denied"},
                 {500, "Unable to create https://pod.test/alice/corvane/data/inbox/.acl (HTTP 500)"}};
    for (const auto& c : cases) {
        // Without the last argument the document is PUT at exactly the given URL. An .acl address
        // is accepted here, although writeResource refuses it as protected.
        http.on("PUT", kData + "inbox/.acl", answer(c.status));
        if (c.failure.empty())
            EXPECT_EQ(runTask(client.createResourceAt(QUrl(kData + "inbox/.acl"), "doc")).toString(), kData + "inbox/.acl");
        else
            EXPECT_EQ(failureOf(client.createResourceAt(QUrl(kData + "inbox/.acl"), "doc")), c.failure) << c.status;
    }
    // The key files stay closed to this method too.
    EXPECT_EQ(failureOf(client.createResourceAt(QUrl(kRoot + "corvane/sharing/public-key.ttl"), "x")),
              "Write to protected file is not allowed");
}

TEST_F(PodClientTest, ListingFailsOnAnythingButOk)
{
    for (int status : {403, 404, 500}) {
        http.on("GET", kData + "inbox/", answer(status));
        // The URL is passed without its closing slash while the answer is scripted with one, so
        // the client must add it.
        EXPECT_NE(failureOf(client.listContainer(QUrl(kData + "inbox"))), "(no failure)") << status;
    }
    http.on("GET", kData + "inbox/", answer(200, "not turtle {"));
    // A 200 with an unreadable body is a failure. Taking it for an empty container would hide the
    // files in it.
    EXPECT_EQ(failureOf(client.listContainer(QUrl(kData + "inbox/"))),
              "Unable to read the listing of https://pod.test/alice/corvane/data/inbox/");
    EXPECT_EQ(http.requests.back().header("Accept"), "text/turtle");
}

TEST_F(PodClientTest, CreateContainerUnderTheDataDirectory)
{
    const QString folder = kData + "account-abc/";
    // ".acl" resolves against the container's URL, which ends in a slash, to account-abc/.acl.
    http.on("PUT", folder, answerWithAcl(201, ".acl"));
    http.on("PUT", folder + ".acl", answer(201));
    EXPECT_EQ(runTask(client.createContainer(QString(), QStringLiteral("account-abc"))).toString(), folder);
    const auto puts = http.sent("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].header("If-None-Match"), "*");
    EXPECT_TRUE(puts[0].header("Link").contains("ldp#BasicContainer"));
    // acl:default makes the container's rules apply to what is created inside it, which a file's
    // own document has no need of.
    EXPECT_TRUE(puts[1].body.contains("acl:default <./>"));

    // It exists already (a failed precondition, or a conflict as some servers answer any
    // PUT to a container): still fine, and its document is not replaced.
    for (int status : {412, 409}) {
        http.requests.clear();
        http.on("PUT", kData + "spam/", answer(status));
        http.on("HEAD", kData + "spam/", answerWithAcl(200, ".acl"));
        http.on("PUT", kData + "spam/.acl", answer(412));
        runTask(client.createContainer(QString(), QStringLiteral("spam")));
        // The second PUT is the attempt to add the access-control document. It is made for an
        // existing container too, so one that lacks a document gets it, while 412 keeps one that
        // is there.
        EXPECT_EQ(http.sent("PUT").size(), 2u) << status;
        EXPECT_EQ(http.sent("PUT").back().header("If-None-Match"), "*") << status;
    }

    http.requests.clear();
    // Refused are an empty name, a leading dot, a slash, the parent folder and a space. A name has
    // to stay a single plain segment below its parent.
    for (const char* name : {"", ".hidden", "a/b", "..", "a b"})
        EXPECT_EQ(failureOf(client.createContainer(QString(), QString::fromUtf8(name))),
                  "Invalid folder name \"" + std::string(name) + "\"");
    EXPECT_EQ(failureOf(client.createContainer(QStringLiteral("../.."), QStringLiteral("x"))),
              "Invalid folder path \"../..\"");
    EXPECT_TRUE(requestsAfterProfile().empty());
}

TEST_F(PodClientTest, DeleteFileRemovesTheFileBeforeItsSharing)
{
    const QString file = kData + "inbox/1.ttl";
    const QString acl = QStringLiteral("https://pod.test/alice/acl-store/inbox-1");
    // The document's address comes from the file's HEAD answer, so it has to be learnt while the
    // file still exists.
    http.on("HEAD", file, answerWithAcl(200, acl));
    http.on("DELETE", acl, answer(205));
    http.on("DELETE", file, answer(205));
    runTask(client.deleteFile(QUrl(file)));
    auto deletes = http.sent("DELETE");
    ASSERT_EQ(deletes.size(), 2u);
    // The file goes first. In the other order, a failure in between would leave a file without its
    // own access rules.
    EXPECT_EQ(deletes[0].url.toString(), file);
    EXPECT_EQ(deletes[1].url.toString(), acl);

    // A file that could not be deleted keeps the document that keeps it private.
    for (int status : {0, 403, 500}) {
        http.requests.clear();
        if (status == 0)
            http.dropOn("DELETE", file);
        else
            http.on("DELETE", file, answer(status));
        EXPECT_NE(failureOf(client.deleteFile(QUrl(file))), "(no failure)") << status;
        deletes = http.sent("DELETE");
        // A single DELETE, for the file: after a failure the client must not go on to the
        // access-control document.
        ASSERT_EQ(deletes.size(), 1u) << status;
        EXPECT_EQ(deletes[0].url.toString(), file) << status;
    }

    // Withdrawing the sharing may fail (or find nothing): only logged, the file is gone.
    http.on("DELETE", file, answer(205));
    for (int status : {0, 500, 404}) {
        http.requests.clear();
        if (status == 0)
            http.dropOn("DELETE", acl);
        else
            http.on("DELETE", acl, answer(status));
        test::CapturedLog log;
        runTask(client.deleteFile(QUrl(file)));
        EXPECT_EQ(http.sent("DELETE").front().url.toString(), file) << status;
        // 404 means there was no document to withdraw, so it is not worth a log line; a dropped
        // connection or a 500 is. In all three cases deleteFile still succeeds.
        EXPECT_EQ(log.contains(QStringLiteral("could not withdraw the sharing")), status != 404) << status;
    }
}

TEST_F(PodClientTest, DeleteFileFailuresAndProtectedFiles)
{
    const QString file = kData + "inbox/2.ttl";
    http.on("DELETE", file, answer(403));
    EXPECT_EQ(failureOf(client.deleteFile(QUrl(file))), "Access to " + file.toStdString() + " is not allowed");
    http.on("DELETE", file, answer(404));  // already gone: nothing left to do but forget its key
    runTask(client.deleteFile(QUrl(file)));

    http.requests.clear();
    // The last path leaves the inbox through "../.." and ends at corvane/encryption/enc-keys.ttl.
    // The protection has to judge the resolved address, not the text.
    for (const char* path : {"corvane/encryption/ind-keys.ttl", "corvane/sharing/public-key.ttl.acl", "corvane/data/.acl",
                             "corvane/data/inbox/../../encryption/enc-keys.ttl"}) {
        EXPECT_EQ(failureOf(client.deleteFile(QUrl(kRoot + path))), "Delete protected file is not allowed") << path;
    }
    EXPECT_TRUE(requestsAfterProfile().empty());
}

TEST_F(PodClientTest, DeleteContainerEmptiesItFirstAndTriesOnceMore)
{
    const QString folder = kData + "account-abc/";
    // The scripted listing never changes, so the second pass meets entries again that the first
    // one already deleted.
    http.on("GET", folder, answer(200, "<> <http://www.w3.org/ns/ldp#contains> <1.ttl>, <sub/>, <.state.ttl>."));
    http.on("GET", folder + "sub/", answer(200, "<> <http://www.w3.org/ns/ldp#contains> <x.ttl>."));
    // The first DELETE gets the 500, the second the 204 queued below. One failure must not stop
    // the pass, as the other entries are still to be deleted.
    http.on("DELETE", folder + "1.ttl", answer(500));  // fails in the first pass only
    http.then("DELETE", folder + "1.ttl", answer(204));
    for (const QString& url : {folder + ".state.ttl", folder + "sub/x.ttl", folder + "sub/", folder})
        http.on("DELETE", url, answer(204));
    runTask(client.deleteContainer(QString(), QStringLiteral("account-abc")));

    QStringList deleted;
    // Cutting off the folder's URL keeps the expected list short; the folder itself becomes an
    // empty string.
    for (const auto& request : http.sent("DELETE"))
        deleted.append(request.url.toString().mid(folder.size()));
    // First pass: the files (1.ttl fails), the sub-container, but not the folder itself;
    // second pass: everything, the folder last.
    EXPECT_EQ(deleted, (QStringList{"1.ttl", ".state.ttl", "sub/x.ttl", "sub/", "1.ttl", ".state.ttl", "sub/x.ttl", "sub/", ""}));

    // Now the file fails in both passes, so the whole operation fails and the message names the
    // entry that could not be deleted.
    http.on("DELETE", folder + "1.ttl", answer(500));
    EXPECT_EQ(failureOf(client.deleteContainer(QString(), QStringLiteral("account-abc"))),
              "The Pod answered HTTP 500 for " + folder.toStdString() + "1.ttl");
    // A container that is not there counts as deleted: the 404 for its listing ends the work
    // without an error.
    http.on("GET", kData + "gone/", answer(404));
    runTask(client.deleteContainer(QString(), QStringLiteral("gone")));
}
