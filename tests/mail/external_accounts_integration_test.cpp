// The external account store against the real Solid server (fixture solid_server): files
// written encrypted by one client and read back by a second, fresh one; role resets and
// the folders they delete; removal that leaves nothing behind; damaged or foreign files
// that fail loudly and are never overwritten; twenty overlapping changes that all survive.
// With the identity stand-in (fixture identity_platform): a Microsoft sign-in whose refresh
// tokens rotate through the Pod.
#include "base/preference_store.h"
#include "mail/accounts/external_accounts.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "pod/auth/plain_http.h"
#include "pod/keys/key_documents.h"
#include "pod_client/signed_in_pod.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/mail_folders.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "support/identity_fixture.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using corvane::test::failureOf;
using corvane::test::runTask;

namespace {

/// One signed-in client of a test user with the store's whole stack over it.
struct AccountsClient {
    // Signs in before the other members are built, because their initialisers already read
    // signedIn->pod.
    explicit AccountsClient(const test::SolidTestServer& server, const test::SolidTestUser& user)
        : signedIn(test::SignedInPod::signIn(server, user))
    {
    }
    // Stays the first member. C++ builds members in declaration order and destroys them in
    // reverse, so the pod exists before the objects built on it and outlives them; moved lower,
    // their initialisers would dereference a null pointer.
    std::unique_ptr<test::SignedInPod> signedIn;
    pod::PodClient& pod() { return signedIn->pod; }
    std::unique_ptr<PreferenceStore> preferences = makeMemoryPreferenceStore();
    std::shared_ptr<store::MailKeyAccess> access = store::makePodClientKeyAccess(signedIn->pod);
    PodMailFiles files{signedIn->pod};
    store::MailCrypto crypto{access};
    // Gets a bare pointer to the preferences, which stay owned by the member above. Their place
    // before the cache keeps them alive until the cache is gone.
    store::MailCache cache{preferences.get(), access};
    PodMailStore mail{files, crypto, cache};
    ExternalAccounts accounts{signedIn->pod, mail};
};

MailAccount imapAccount(const QString& id, const QString& password = QStringLiteral("made-up app password"))
{
    MailAccount a;
    a.id = id;
    a.label = QStringLiteral("Mail ") + id;
    a.emailAddress = id + QStringLiteral("@example.test");
    a.outgoing = {QStringLiteral("smtp.example.test"), 465, MailSecurity::ssl, a.emailAddress, password, std::nullopt};
    IncomingServerConfig in;
    in.server = {QStringLiteral("imap.example.test"), 993, MailSecurity::ssl, a.emailAddress, password, std::nullopt};
    in.syncFolders = SyncFolderMap{{QStringLiteral("sent"), QStringLiteral("Sent")}, {QStringLiteral("drafts"), QStringLiteral("Drafts")}};
    a.incoming = in;
    return a;
}

// Makes a cursor that tests can tell apart by its last_uid. The key "uidvalidity" is another of
// the words that must not appear in the stored bytes.
Json cursor(int lastUid)
{
    return Json{{"uidvalidity", 7}, {"last_uid", lastUid}};
}

// The tests share one server and one signed-in client, so state can pass from one test to the
// next. SetUp deletes the three files but not the account folders; a test that creates folders has
// to remove its accounts itself.
class AccountStoreOnSolidServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new test::SolidTestServer(test::requireSolidTestServer());
        alice = new AccountsClient(*server, server->users[0]);
    }
    static void TearDownTestSuite()
    {
        delete alice;
        delete server;
        alice = nullptr;
    }

    void SetUp() override
    {
        // The status is asked first, so a file that is already missing is no failure. Any other
        // status leads to a delete, and a file that cannot be deleted then shows up here and not
        // as a puzzling result later in the test.
        for (const char* name : {kAccountsFileName, kOAuthFileName, kSyncStateFileName}) {
            const QUrl url = fileUrl(QString::fromLatin1(name));
            if (runTask(alice->pod().status(url)) != pod::ResourceStatus::NotFound)
                runTask(alice->pod().deleteFile(url));
        }
        // The account list in memory is separate from the files, so deleting those does not empty
        // it.
        mailAccounts().set({});
    }

    // Joins plain strings without adding a separator, so the pod address has to end with a slash.
    // folderUrl adds the trailing slash that marks a container on a Solid server; without it the
    // address would name a different resource.
    static QUrl fileUrl(const QString& name) { return QUrl(alice->signedIn->user.podUrl.toString() + "corvane/data/" + name); }
    static QUrl folderUrl(const QString& folder) { return fileUrl(folder + "/"); }
    // Counts just the status Exists as present; an unclear answer reads as absent.
    static bool exists(const QUrl& url) { return runTask(alice->pod().status(url)) == pod::ResourceStatus::Exists; }

    /// A fresh client of the same user: nothing cached, keys unlocked anew.
    static std::unique_ptr<AccountsClient> secondClient() { return std::make_unique<AccountsClient>(*server, server->users[0]); }

    static test::SolidTestServer* server;
    static AccountsClient* alice;
};

test::SolidTestServer* AccountStoreOnSolidServer::server = nullptr;
AccountsClient* AccountStoreOnSolidServer::alice = nullptr;

} // namespace

TEST_F(AccountStoreOnSolidServer, NothingStoredReadsEmptyAndWritesNothing)
{
    EXPECT_TRUE(runTask(alice->accounts.loadMailAccounts()).isEmpty());
    EXPECT_EQ(runTask(alice->accounts.readOAuthRefreshToken("abc123")), std::nullopt);
    EXPECT_EQ(runTask(alice->accounts.readSyncCursor("abc123")), std::nullopt);
    // Clearing a value that was never stored has to be a no-op. A store that read an empty object
    // and wrote it back would create the files and fail the loop below.
    runTask(alice->accounts.writeOAuthRefreshToken("abc123", std::nullopt));
    runTask(alice->accounts.writeSyncCursor("abc123/sent", std::nullopt));
    runTask(alice->accounts.forgetOAuthTokens("abc123"));
    for (const char* name : {kAccountsFileName, kOAuthFileName, kSyncStateFileName})
        EXPECT_FALSE(exists(fileUrl(QString::fromLatin1(name)))) << name;
}

TEST_F(AccountStoreOnSolidServer, WhatOneClientStoresASecondReadsBackAndTheSecretsAreEncrypted)
{
    // A Microsoft account carries no password of its own; its refresh token is written separately
    // below, under the same id.
    MailAccount microsoft = imapAccount("c0ffee", QString());
    microsoft.signIn = MailSignIn::microsoft;
    microsoft.badgeColor = 0xFF0288D1;
    // The accented letter and the check mark prove that text outside ASCII survives encryption and
    // the way back. This account also has no incoming server, so that optional part has to come
    // back absent.
    MailAccount sendOnly = imapAccount("5e9d00", QStringLiteral("made-up pässword ✓"));
    sendOnly.incoming.reset();
    runTask(alice->accounts.saveMailAccount(imapAccount("a1b2c3")));
    runTask(alice->accounts.saveMailAccount(microsoft));
    runTask(alice->accounts.saveMailAccount(sendOnly));
    runTask(alice->accounts.writeOAuthRefreshToken("c0ffee", QStringLiteral("made-up-refresh-token-0123456789")));
    runTask(alice->accounts.writeSyncCursor(syncCursorKey("a1b2c3", "inbox"), cursor(42)));
    // This cursor has another shape than the one above, which shows that the store hands back the
    // JSON it was given and does not expect fixed fields.
    runTask(alice->accounts.writeSyncCursor(syncCursorKey("a1b2c3", "sent"), Json{{"seen_uidls", {"a", "b"}}}));
    const QList<MailAccount> expected = {imapAccount("a1b2c3"), microsoft, sendOnly};
    // Saving also updates the list in memory, in the order of the saves, without a load in
    // between.
    EXPECT_EQ(mailAccounts().value(), expected);

    const auto other = secondClient();
    EXPECT_EQ(runTask(other->accounts.loadMailAccounts()), expected);
    EXPECT_EQ(runTask(other->accounts.readOAuthRefreshToken("c0ffee")), "made-up-refresh-token-0123456789");
    // The inbox cursor was written through syncCursorKey and is read here by its literal key: the
    // bare account id for the inbox, id/role for the others. A change of the key scheme would lose
    // the cursors already stored, and these two lines would notice it.
    EXPECT_EQ(runTask(other->accounts.readSyncCursor("a1b2c3")), cursor(42));
    EXPECT_EQ(runTask(other->accounts.readSyncCursor("a1b2c3/sent")), (Json{{"seen_uidls", {"a", "b"}}}));

    // At rest nothing of it is readable, and the other user cannot even fetch it.
    for (const char* name : {kAccountsFileName, kOAuthFileName, kSyncStateFileName}) {
        // Looks at the bytes as they lie on the server. Unencrypted, the account file would show
        // "made-up" and "example.test", the token file "made-up" and the cursor file
        // "uidvalidity", so each file has at least one word that would give it away.
        const QByteArray stored = runTask(alice->pod().fetchRaw(fileUrl(QString::fromLatin1(name))));
        EXPECT_FALSE(stored.contains("made-up")) << name;
        EXPECT_FALSE(stored.contains("example.test")) << name;
        EXPECT_FALSE(stored.contains("uidvalidity")) << name;
    }
    const auto bob = test::SignedInPod::signIn(*server, server->users[1], false);
    // The text "(no failure)" is what failureOf gives for a task that succeeds. Comparing against
    // it demands some failure without tying the test to the wording of the error.
    EXPECT_NE(failureOf(bob->pod.fetchRaw(fileUrl(QString::fromLatin1(kOAuthFileName)))), "(no failure)");

    // Sign-out empties the list until the next load.
    alice->accounts.clearMailAccounts();
    // Just the list in memory is emptied; the load that follows finds all three accounts still in
    // the Pod.
    EXPECT_TRUE(mailAccounts().value().isEmpty());
    EXPECT_EQ(runTask(alice->accounts.loadMailAccounts()).size(), 3);
}

TEST_F(AccountStoreOnSolidServer, ChangedServerSettingsResetTheRightCursorsAndFolders)
{
    // One edit of a saved account and what it has to cost: the roles whose cursors are forgotten
    // and the roles whose folders are deleted. A role that is not listed must keep its cursor or
    // folder, and that is checked as well.
    struct Case {
        const char* what;
        std::function<void(MailAccount&)> change;
        QStringList clearedRoles;
        QStringList deletedFolders;  // roles
    };
    // A new host, another protocol or no incoming server at all makes the three cursors worthless,
    // yet the inbox folder stays and just sent and drafts are deleted. A changed folder path
    // touches its own role alone, and a new label touches nothing. The edits dereference incoming
    // and syncFolders unchecked, which works because imapAccount fills both.
    const std::vector<Case> cases = {
        {"label only", [](MailAccount& a) { a.label = "Renamed"; }, {}, {}},
        {"incoming host", [](MailAccount& a) { a.incoming->server.host = "imap2.example.test"; },
         {"inbox", "sent", "drafts"}, {"sent", "drafts"}},
        {"sent path", [](MailAccount& a) { a.incoming->syncFolders->insert("sent", "Sent Items"); }, {"sent"}, {"sent"}},
        {"imap to pop3", [](MailAccount& a) { a.incoming->protocol = IncomingProtocol::pop3; },
         {"inbox", "sent", "drafts"}, {"sent", "drafts"}},
        {"incoming removed", [](MailAccount& a) { a.incoming.reset(); }, {"inbox", "sent", "drafts"}, {"sent", "drafts"}},
    };
    const QStringList roles = {"inbox", "sent", "drafts"};
    for (const Case& c : cases) {
        const MailAccount before = imapAccount("fa11ed");
        runTask(alice->accounts.saveMailAccount(before));
        for (const QString& role : roles) {
            runTask(alice->accounts.writeSyncCursor(syncCursorKey(before.id, role), cursor(1)));
            // The folder is created for the inbox too. Without it the inbox would look deleted in
            // each case, and the check that it stays could not pass.
            runTask(alice->files.ensureAccountFolder(before.id, role));
        }
        MailAccount after = before;
        c.change(after);
        // Saved under the same id, so the store has to compare the new settings with the stored
        // ones to find out what to reset.
        runTask(alice->accounts.saveMailAccount(after));

        // Exactly one account may be left: the save replaces the entry with this id and does not
        // add a second one.
        EXPECT_EQ(runTask(alice->accounts.loadMailAccounts()), QList<MailAccount>{after}) << c.what;
        for (const QString& role : roles) {
            // Both directions are compared. For "sent path" the sent cursor has to be gone (true
            // against true), while inbox and drafts have to remain (false against false).
            const bool cleared = !runTask(alice->accounts.readSyncCursor(syncCursorKey(before.id, role))).has_value();
            EXPECT_EQ(cleared, c.clearedRoles.contains(role)) << c.what << " " << role.toStdString();
            const bool deleted = !exists(folderUrl(accountFolder(before.id, role)));
            EXPECT_EQ(deleted, c.deletedFolders.contains(role)) << c.what << " " << role.toStdString();
        }
        // Removal deletes the inbox folder as well, which a change of settings does not. The next
        // case, which uses the same id, therefore starts without folders or cursors.
        runTask(alice->accounts.removeMailAccount(after));
    }
}

TEST_F(AccountStoreOnSolidServer, RemovingAnAccountLeavesNothingOfItBehind)
{
    // Both accounts get the same kinds of data, so the checks on the kept one show that removal
    // picks out its own entries from files that the two share.
    const MailAccount gone = imapAccount("de1e7e");
    const MailAccount kept = imapAccount("ca11ed");
    // The store outlives this test: the listener holds what it writes to.
    const auto removedIds = std::make_shared<QStringList>();
    // The shared client keeps this listener after the test, so removals in later tests call it
    // too. It must not capture anything that lives on this test's stack.
    alice->accounts.addRemovalListener([removedIds](const QString& id) { removedIds->append(id); });
    for (const MailAccount& a : {gone, kept}) {
        runTask(alice->accounts.saveMailAccount(a));
        runTask(alice->accounts.writeOAuthRefreshToken(a.id, QStringLiteral("made-up-refresh-") + a.id));
        for (const QString& role : {"inbox", "sent", "drafts"}) {
            runTask(alice->accounts.writeSyncCursor(syncCursorKey(a.id, role), cursor(3)));
            runTask(alice->files.ensureAccountFolder(a.id, role));
        }
    }
    // Puts a message into the sent folder. A Solid server refuses to delete a container that still
    // holds something, so removal has to empty the folder first; with empty folders alone this
    // would go untested.
    Message m;
    m.id = "ext-de1e7e-sent-1";
    m.from = "de1e7e@example.test";
    m.subject = "Sent before removal";
    m.date = DateTime::fromMicrosSinceEpoch(1767322245123456, true);
    runTask(alice->files._writeMessage(accountFolder(gone.id, "sent"), m));

    runTask(alice->accounts.removeMailAccount(gone));

    // Equality with a list of one also proves that the listener ran once and not for the kept
    // account.
    EXPECT_EQ(*removedIds, QStringList{gone.id});
    // The values are read through a new client, so the answers come from the Pod and not from
    // something the removing client still holds in memory.
    const auto other = secondClient();
    EXPECT_EQ(runTask(other->accounts.loadMailAccounts()), QList<MailAccount>{kept});
    EXPECT_EQ(runTask(other->accounts.readOAuthRefreshToken(gone.id)), std::nullopt);
    EXPECT_EQ(runTask(other->accounts.readOAuthRefreshToken(kept.id)), "made-up-refresh-ca11ed");
    for (const QString& role : {"inbox", "sent", "drafts"}) {
        EXPECT_EQ(runTask(other->accounts.readSyncCursor(syncCursorKey(gone.id, role))), std::nullopt) << role.toStdString();
        EXPECT_EQ(runTask(other->accounts.readSyncCursor(syncCursorKey(kept.id, role))), cursor(3)) << role.toStdString();
        EXPECT_FALSE(exists(folderUrl(accountFolder(gone.id, role)))) << role.toStdString();
        EXPECT_TRUE(exists(folderUrl(accountFolder(kept.id, role)))) << role.toStdString();
    }
    // SetUp does not delete folders, so those of the kept account would stay on the shared server.
    runTask(alice->accounts.removeMailAccount(kept));
}

TEST_F(AccountStoreOnSolidServer, DamagedOrForeignFilesFailAndAreNeverOverwritten)
{
    const QUrl accountsUrl = fileUrl(QString::fromLatin1(kAccountsFileName));
    // A document in the encrypted form whose key this Pod's index does not hold (another
    // program's, or another Pod's).
    const QByteArray foreign = pod::writeEncryptedResource(
        {QStringLiteral("corvane/data/external-accounts.ttl"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="),
         QStringLiteral("c2VhbGVkIGJ5IHNvbWVvbmUgZWxzZQ=="), std::nullopt},
        accountsUrl);
    // One unreadable content for the account file. When text is null, the expected message is put
    // together in the loop, because it contains the address of the file on this server.
    struct Case {
        const char* what;
        std::optional<QString> json;  // none: the foreign encrypted document
        const char* text;
    };
    const std::vector<Case> cases = {
        // First, while the index has no key for the file (SetUp deleted it with its key).
        {"foreign key", std::nullopt, nullptr},
        {"not JSON", QStringLiteral("accounts: none"), "external-accounts.ttl in your Pod is not a JSON object; it was left as it is."},
        {"a list", QStringLiteral("[1, 2]"), "external-accounts.ttl in your Pod is not a JSON object; it was left as it is."},
        {"accounts not a list", QStringLiteral(R"({"version":1,"accounts":"a1"})"),
         "The account list in your Pod cannot be read (external-accounts.ttl: \"accounts\" must be a list); it was left as it is."},
        {"no id", QStringLiteral(R"({"accounts":[{"label":"L","emailAddress":"e@x","outgoing":{"host":"h","port":1,"username":"u"}}]})"),
         "The account list in your Pod cannot be read (MailAccount: \"id\" is missing); it was left as it is."},
        {"no outgoing", QStringLiteral(R"({"accounts":[{"id":"a1","label":"L","emailAddress":"e@x"}]})"),
         "The account list in your Pod cannot be read (MailAccount: \"outgoing\" is missing); it was left as it is."},
    };
    for (const Case& c : cases) {
        if (c.json) {
            // Needed from the second case on, since the file of the case before is still there;
            // that it is left in place is the very thing this test demands.
            pod::WriteOptions options;
            options.overwrite = true;
            runTask(alice->pod().writeResource(QString::fromLatin1(kAccountsFileName), *c.json, options));
        } else {
            // Stores the finished document as it is. Going through writeResource would encrypt it
            // with a key of this Pod, and the case would no longer be about a foreign key.
            runTask(alice->pod().createResourceAt(accountsUrl, foreign, true));
        }
        // Taken as raw bytes, because the foreign document cannot be decrypted for a comparison.
        const QByteArray before = runTask(alice->pod().fetchRaw(accountsUrl));
        const std::string loadFailure = failureOf(alice->accounts.loadMailAccounts());
        if (c.text)
            EXPECT_EQ(loadFailure, c.text) << c.what;
        else
            EXPECT_EQ(loadFailure, "No encryption key found for " + accountsUrl.toString().toStdString()) << c.what;
        // Saving and removing change one entry of a shared file, so they have to read it first. If
        // they took an unreadable file for an empty one, the save would replace the whole list
        // with a single account. The account to remove is not in the file, yet the call must fail
        // too and not quietly report that there was nothing to do.
        EXPECT_NE(failureOf(alice->accounts.saveMailAccount(imapAccount("a1b2c3"))), "(no failure)") << c.what;
        EXPECT_NE(failureOf(alice->accounts.removeMailAccount(imapAccount("a1b2c3"))), "(no failure)") << c.what;
        EXPECT_EQ(runTask(alice->pod().fetchRaw(accountsUrl)), before) << c.what;
    }

    // The same for the token and cursor files.
    QHash<QString, QByteArray> before;
    // Both files are damaged before any call is made, and their bytes are kept by name for the
    // comparison at the end.
    for (const char* name : {kOAuthFileName, kSyncStateFileName}) {
        pod::WriteOptions options;
        options.overwrite = true;
        runTask(alice->pod().writeResource(QString::fromLatin1(name), QStringLiteral("<not json>"), options));
        before.insert(name, runTask(alice->pod().fetchRaw(fileUrl(QString::fromLatin1(name)))));
    }
    EXPECT_NE(failureOf(alice->accounts.readOAuthRefreshToken("a1b2c3")), "(no failure)");
    EXPECT_NE(failureOf(alice->accounts.readSyncCursor("a1b2c3")), "(no failure)");
    // The writing calls have to fail just like the reading ones, including the two that merely
    // delete entries.
    EXPECT_NE(failureOf(alice->accounts.writeOAuthRefreshToken("a1b2c3", QStringLiteral("made-up"))), "(no failure)");
    EXPECT_NE(failureOf(alice->accounts.writeSyncCursor("a1b2c3", cursor(1))), "(no failure)");
    EXPECT_NE(failureOf(alice->accounts.forgetOAuthTokens("a1b2c3")), "(no failure)");
    EXPECT_NE(failureOf(alice->accounts._clearSyncCursors("a1b2c3", {"inbox"})), "(no failure)");
    for (const char* name : {kOAuthFileName, kSyncStateFileName})
        EXPECT_EQ(runTask(alice->pod().fetchRaw(fileUrl(QString::fromLatin1(name)))), before.value(name)) << name;
}

TEST_F(AccountStoreOnSolidServer, TwentyOverlappingChangesAllSurvive)
{
    // QCoro tasks start running when they are called and not when they are awaited. Collecting
    // them first puts all twenty under way together, so changes to the same file overlap; awaiting
    // each one inside the loop would run them one after another and prove nothing.
    std::vector<QCoro::Task<void>> changes;
    for (int i = 0; i < 20; ++i) {
        // Pads the number to five digits, so 7 becomes "b00007", which has the six hexadecimal
        // digits of a real account id.
        const QString id = QStringLiteral("b%1").arg(i, 5, 10, QLatin1Char('0'));
        // Spreads the changes over the three files: 0, 3 to 18 save seven accounts, 1, 4 to 19
        // write seven tokens, and 2, 5 to 17 write six cursors. Each file therefore gets several
        // changes at once, and a lost update would drop an entry.
        switch (i % 3) {
        case 0:
            changes.push_back(alice->accounts.saveMailAccount(imapAccount(id)));
            break;
        case 1:
            changes.push_back(alice->accounts.writeOAuthRefreshToken(id, QStringLiteral("made-up-refresh-") + id));
            break;
        default:
            changes.push_back(alice->accounts.writeSyncCursor(syncCursorKey(id, "sent"), cursor(i)));
            break;
        }
    }
    for (auto& change : changes)
        runTask(std::move(change), std::chrono::minutes(3));

    const auto other = secondClient();
    const QList<MailAccount> accounts = runTask(other->accounts.loadMailAccounts());
    // The seven values of i that divide by three. The order of the accounts is left open, so they
    // are looked up by id below.
    EXPECT_EQ(accounts.size(), 7);
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("b%1").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 3 == 0)
            EXPECT_TRUE(std::any_of(accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == id; })) << i;
        else if (i % 3 == 1)
            EXPECT_EQ(runTask(other->accounts.readOAuthRefreshToken(id)), "made-up-refresh-" + id) << i;
        else
            EXPECT_EQ(runTask(other->accounts.readSyncCursor(syncCursorKey(id, "sent"))), cursor(i)) << i;
    }
}

// Clearing the last value has to remove its key and leave an empty object. A leftover null or an
// empty entry for the account would change the text. The file itself stays, since it existed
// before the value was cleared.
TEST_F(AccountStoreOnSolidServer, TokenAndCursorEntriesGoAwayWithTheirLastValue)
{
    runTask(alice->accounts.writeOAuthRefreshToken("a1b2c3", QStringLiteral("made-up-refresh")));
    runTask(alice->accounts.writeOAuthRefreshToken("a1b2c3", std::nullopt));
    runTask(alice->accounts.writeSyncCursor("a1b2c3", cursor(9)));
    runTask(alice->accounts.writeSyncCursor("a1b2c3", std::nullopt));
    const QString oauth = runTask(alice->pod().readResource(QString::fromLatin1(kOAuthFileName)));
    const QString state = runTask(alice->pod().readResource(QString::fromLatin1(kSyncStateFileName)));
    EXPECT_EQ(oauth, "{}");
    EXPECT_EQ(state, "{}");
}

TEST(AccountIds, SixLowercaseHexDigitsFromTheSecureSource)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newAccountId();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{6}$").match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // Six hexadecimal digits allow 16,777,216 ids, so even one repeat among 200 is unlikely. The
    // margin keeps chance from failing the test, while a source that keeps repeating itself still
    // does.
    EXPECT_GT(seen.size(), 190);
    // The inbox uses the bare account id and the other roles add their name after a slash. Stored
    // cursors depend on this form.
    EXPECT_EQ(syncCursorKey("a1", "inbox"), "a1");
    EXPECT_EQ(syncCursorKey("a1", "drafts"), "a1/drafts");
}

// From the authorize redirect to a refreshed access token, with the refresh tokens kept
// (and rotated) in the Pod.
TEST_F(AccountStoreOnSolidServer, MicrosoftSignInKeepsItsRotatingRefreshTokenInThePod)
{
    const auto identityServer = test::requireIdentityTestServer();
    // Starts from the program's defaults and replaces the client id and both endpoints, so the
    // sign-in talks to the test server.
    MicrosoftIdentitySettings settings = MicrosoftIdentitySettings::from(AppSettings::defaults());
    settings.clientId = identityServer.clientId;
    settings.authorizeEndpoint = identityServer.authorizeEndpoint;
    settings.tokenEndpoint = identityServer.tokenEndpoint;
    MicrosoftIdentity identity(settings);
    MicrosoftTokens tokens(identity, alice->accounts);
    pod::PlainHttp browser;
    std::vector<QCoro::Task<pod::HttpResponse>> pages;
    // Fetches the page in a later turn of the event loop, so the callback returns to the sign-in
    // before the request starts. The address is copied because the timer fires after the call has
    // ended; the task is kept in pages so that its answer can be checked afterwards.
    const auto openBrowser = [&](const QUrl& url) {
        QTimer::singleShot(0, [&, url] { pages.push_back(browser.getFollowingRedirects(url)); });
    };

    MailAccount account = imapAccount("0a7b8c", QString());
    account.signIn = MailSignIn::microsoft;
    const MicrosoftTokenSet set = runTask(signInWithMicrosoft(identity, openBrowser, QStringLiteral("alice@identity.test")));
    for (auto& page : pages)
        EXPECT_TRUE(runTask(std::move(page)).body.contains("You are signed in"));
    account.emailAddress = set.email.value_or(QString());
    // Stores the refresh token under the account's id before the account itself is saved; the two
    // lie in separate files and meet just through that id.
    runTask(tokens.remember(account.id, set));
    runTask(alice->accounts.saveMailAccount(account));

    // Drops the access token held in memory. Otherwise accessToken could answer with the one from
    // the sign-in, and no refresh would take place.
    tokens.invalidate(account.id);
    const QString refreshed = runTask(tokens.accessToken(account));
    EXPECT_NE(refreshed, set.accessToken);
    const auto other = secondClient();
    // Read through a second client, this has to be the token that came with the refresh and not
    // the one from the sign-in. The assertion before the comparison keeps an empty value from
    // being dereferenced.
    const auto rotated = runTask(other->accounts.readOAuthRefreshToken(account.id));
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, *set.refreshToken);
    // Another device (a new holder over the second client's store) refreshes with it.
    MicrosoftTokens elsewhere(identity, other->accounts);
    EXPECT_FALSE(runTask(elsewhere.accessToken(account)).isEmpty());
    runTask(alice->accounts.removeMailAccount(account));
    // The second client has used this token itself, and still has to see that the first one
    // removed it.
    EXPECT_EQ(runTask(other->accounts.readOAuthRefreshToken(account.id)), std::nullopt);
}
