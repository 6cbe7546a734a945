// The Pod client against a real Community Solid Server: the Pod root, the encrypted round
// trip through the real key manager, create-only writes, deletes that forget the file key,
// containers and listings, pushed notifications.
#include "pod/client/change_watch.h"
#include "pod_client/signed_in_pod.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::pod;
using corvane::test::runTask;

namespace {

// Runs the task to its end and turns the exception it threw into its message. The "(no failure)"
// value lets a test ask for an exact text, or, by comparing with it, only that something failed.
std::string failureOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

class PodClientOnSolidServer : public ::testing::Test {
protected:
    // Signs in once for the whole suite, so the tests share one session and one Pod. release()
    // hands the object to a raw static pointer, which TearDownTestSuite must delete.
    static void SetUpTestSuite()
    {
        const auto server = test::requireSolidTestServer();
        alice = test::SignedInPod::signIn(server, server.users[0]).release();
    }
    static void TearDownTestSuite()
    {
        delete alice;
        alice = nullptr;
    }

    PodClient& pod() { return alice->pod; }
    // Joins plain strings, so the Pod URL has to end in a slash. A path ending in "/" names a
    // container, as in dataUrl(folder + "/").
    QUrl dataUrl(const QString& path) { return QUrl(alice->user.podUrl.toString() + "corvane/data/" + path); }
    // Fetches the key index anew on each call, so a check sees what the server holds now. When the
    // fetch finds nothing the result is empty, and a "does not contain" check would hold for that
    // reason alone.
    QByteArray index()
    {
        const auto stored = runTask(pod().fetch(QUrl(alice->user.podUrl.toString() + "corvane/encryption/ind-keys.ttl")));
        return stored ? stored->body : QByteArray();
    }

    static test::SignedInPod* alice;
    // gtest builds a new fixture object for each test, so each gets a folder name of its own.
    // Create-only writes and exact listings depend on that, since the Pod is shared.
    const QString folder = test::uniqueName(QStringLiteral("it-"));
};

test::SignedInPod* PodClientOnSolidServer::alice = nullptr;

} // namespace

TEST_F(PodClientOnSolidServer, PodRootIsTheStorageTheProfileNames)
{
    // podRoot() awaits nothing, so signing in must already have left the root known to the client.
    EXPECT_EQ(pod().podRoot(), alice->user.podUrl);
    EXPECT_EQ(runTask(pod().podRootOf(alice->user.webId)), alice->user.podUrl);
}

TEST_F(PodClientOnSolidServer, EncryptedTextRoundTripsAndIsStoredOnlyAsCiphertext)
{
    const QString path = folder + QStringLiteral("/message.ttl");
    // Accents, Japanese, a check mark and escaped quotes would show a wrong text conversion. The
    // ASCII part "plain words" is what the stored bytes are searched for below.
    const QString text = QStringLiteral("{\"subject\":\"Grüße, 東京 ✓\",\"body\":\"plain words\"}");
    runTask(pod().writeResource(path, text));
    EXPECT_EQ(runTask(pod().readResource(path)), text);
    // fetchRaw hands over the stored bytes without decrypting them. Finding "encData" as well
    // shows that an encrypted document is there, not merely something without the words.
    const QByteArray first = runTask(pod().fetchRaw(dataUrl(path)));
    EXPECT_FALSE(first.contains("plain words"));
    EXPECT_TRUE(first.contains("encData"));

    // Same file key, fresh IV: a rewrite stores different ciphertext of the same text.
    runTask(pod().writeResource(path, text, {.overwrite = true}));
    EXPECT_NE(runTask(pod().fetchRaw(dataUrl(path))), first);
    EXPECT_EQ(runTask(pod().readResource(path)), text);
}

TEST_F(PodClientOnSolidServer, CreateOnlyWriteLeavesTheExistingFileAlone)
{
    const QString path = folder + QStringLiteral("/once.ttl");
    runTask(pod().writeResource(path, QStringLiteral("first")));
    EXPECT_EQ(failureOf(pod().writeResource(path, QStringLiteral("second"))),
              "File \"" + path.toStdString() + "\" already exists and overwrite=false, writePod() aborted");
    // Reading "first" shows more than unchanged bytes: the refused write must not have changed the
    // key the file is decrypted with either.
    EXPECT_EQ(runTask(pod().readResource(path)), QStringLiteral("first"));

    const QString plainPath = folder + QStringLiteral("/plain.ttl");
    runTask(pod().writeResource(plainPath, QStringLiteral("<a> <b> <c>."), {.encrypted = false}));
    EXPECT_NE(failureOf(pod().writeResource(plainPath, QStringLiteral("x"), {.encrypted = false})), "(no failure)");
    EXPECT_EQ(runTask(pod().fetchRaw(dataUrl(plainPath))), QByteArray("<a> <b> <c>."));
}

TEST_F(PodClientOnSolidServer, DeletingAFileForgetsItsKey)
{
    const QString path = folder + QStringLiteral("/gone.ttl");
    runTask(pod().writeResource(path, QStringLiteral("secret")));
    // The index is searched as bytes, so the URL must be spelt as it is there, in its fully
    // encoded form.
    const QByteArray url = dataUrl(path).toString(QUrl::FullyEncoded).toUtf8();
    // Must hold before the delete, otherwise the opposite check after it would prove nothing.
    EXPECT_TRUE(index().contains(url));
    runTask(pod().deleteFile(dataUrl(path)));
    EXPECT_FALSE(index().contains(url));
    EXPECT_EQ(runTask(pod().status(dataUrl(path))), ResourceStatus::NotFound);
    // failureOf takes a task without a result, so this coroutine wraps the read and drops its
    // text. Client and path are parameters, not captures, because parameters live in the coroutine
    // frame while captures belong to the lambda object.
    EXPECT_EQ(failureOf([](PodClient& p, QString f) -> QCoro::Task<void> { co_await p.readResource(f); }(pod(), path)),
              dataUrl(path).toString().toStdString() + " does not exist");
}

TEST_F(PodClientOnSolidServer, ContainersAreCreatedListedAndDeletedWithTheirContents)
{
    const QUrl url = runTask(pod().createContainer(QString(), folder));
    EXPECT_EQ(url, dataUrl(folder + "/"));
    runTask(pod().createContainer(folder, QStringLiteral("sub")));
    runTask(pod().createContainer(QString(), folder));  // already there: fine
    runTask(pod().writeResource(folder + QStringLiteral("/b.ttl"), QStringLiteral("x")));
    // The space checks both directions: the listing must give the name back decoded, and that name
    // must work as a path again.
    runTask(pod().writeResource(folder + QStringLiteral("/a b.ttl"), QStringLiteral("<a> <b> <c>."), {.encrypted = false}));
    runTask(pod().writeResource(folder + QStringLiteral("/sub/c.ttl"), QStringLiteral("y")));

    const ContainerListing listing = runTask(pod().listContainer(url));
    QStringList files = listing.fileNames();
    // The order of a listing is not relied on. After sorting, files[0] is "a b.ttl", the plain
    // file, which is why the read below expects the triple. "sub/c.ttl" is absent because only
    // direct children are listed.
    files.sort();
    EXPECT_EQ(files, (QStringList{"a b.ttl", "b.ttl"}));
    EXPECT_EQ(listing.containerNames(), QStringList{"sub"});
    EXPECT_EQ(runTask(pod().readResource(folder + "/" + files[0])), QStringLiteral("<a> <b> <c>."));

    runTask(pod().deleteContainer(QString(), folder));
    EXPECT_EQ(runTask(pod().status(url)), ResourceStatus::NotFound);
    // The key of a file one level down must go too, so removing a container has to forget the keys
    // of nested files.
    EXPECT_FALSE(index().contains(dataUrl(folder + "/sub/c.ttl").toString(QUrl::FullyEncoded).toUtf8()));
}

// Pushed notifications from the real server: a file added to a watched container reaches
// the watch at once, also after the server ended the first channel (renewed ahead of it).
TEST_F(PodClientOnSolidServer, ChangesOfAWatchedContainerArePushedAndChannelsAreRenewed)
{
    const QUrl container = runTask(pod().createContainer(QString(), folder));
    int subscriptions = 0;
    QDateTime firstEnd;
    // Passes each subscription on to the real client and notes when the first channel ends. The
    // variables it captures by reference are declared before the watch, so they outlive it.
    ChangeWatch::Subscribe subscribe = [&](QUrl topic, std::optional<QDateTime> endAt) -> QCoro::Task<NotificationChannel> {
        NotificationChannel channel = co_await pod().subscribeToChanges(topic, endAt);
        // Later channels must not move this time, or the wait below would chase each renewal. A
        // channel without an end leaves an invalid date, which the assertion on firstEnd catches.
        if (++subscriptions == 1)
            firstEnd = channel.endAt.value_or(QDateTime());
        co_return channel;
    };
    // Channels of 3 seconds: the server stops notifying on one at its end.
    ChangeWatch watch(subscribe, {.channelLifetime = std::chrono::seconds(3), .retryDelayMs = changeWatchRetryDelayMs});
    QList<QUrl> changes;
    QObject::connect(&watch, &ChangeWatch::changed, [&](const QUrl& topic, const QUrl& object) {
        EXPECT_EQ(topic, container);
        changes.append(object);
    });
    watch.setTopics({container});
    // The first write has to wait for the connection: a change made earlier could go by without a
    // notification.
    ASSERT_TRUE(test::waitUntil([&] { return watch.isConnected(container); }, std::chrono::seconds(20)));
    ASSERT_TRUE(firstEnd.isValid());

    runTask(pod().writeResource(folder + QStringLiteral("/first.ttl"), QStringLiteral("<a> <b> <c>."), {.encrypted = false}));
    // Looks for the one URL instead of counting, since other changes in the container may be
    // reported too.
    ASSERT_TRUE(test::waitUntil([&] { return changes.contains(dataUrl(folder + QStringLiteral("/first.ttl"))); },
                                std::chrono::seconds(10)));

    // Past the first channel's end, a change still arrives: on the renewed channel.
    ASSERT_TRUE(test::waitUntil([&] { return QDateTime::currentDateTimeUtc() > firstEnd.addMSecs(500); },
                                std::chrono::seconds(20)));
    // Written at least 500 ms after the first channel's end: if that was 12:00:03.0, not before
    // 12:00:03.5. Only a later channel can report it.
    runTask(pod().writeResource(folder + QStringLiteral("/second.ttl"), QStringLiteral("<a> <b> <c>."), {.encrypted = false}));
    ASSERT_TRUE(test::waitUntil([&] { return changes.contains(dataUrl(folder + QStringLiteral("/second.ttl"))); },
                                std::chrono::seconds(10)));
}

TEST_F(PodClientOnSolidServer, NoSubscriptionOutsideTheOwnPod)
{
    // The expected text is the client's own refusal, not a connection error, so nothing has to
    // listen at this address. The shared test::failureOf is used because this task returns a
    // channel and the local helper takes only tasks without a result.
    EXPECT_EQ(test::failureOf(pod().subscribeToChanges(QUrl(QStringLiteral("http://localhost:1/elsewhere/")))),
              "Not subscribed: http://localhost:1/elsewhere/ is outside your Pod");
}
