// One folder's message list with its store held in memory: what the body shows, search,
// loading (cache first, retry, pull once-only notices, the mid-fetch listing), refreshes
// that keep the selection and update rows by id, flags, bulk actions, confirmations and
// every report text and colour.
#include "app/mailview/message_list_view_model.h"
#include "app/scaffold/message_list_handles.h"
#include "model/display.h"
#include "store/mail_store_values.h"

#include <QCoro/QCoroTimer>

#include "fake_mail_folder_source.h"
#include "support/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeMailFolderSource;
using corvane::test::runTask;

namespace {

const DateTime kNow = DateTime::currentLocal();

DateTime plusSeconds(const DateTime& time, qint64 seconds)
{
    return DateTime::fromQDateTime(time.toQDateTime().addSecs(seconds));
}

Message mail(const QString& id, int hoursAgo = 0, bool read = true)
{
    Message m;
    m.id = id;
    m.from = QStringLiteral("Ann Lee <ann@example.org>");
    m.to = { QStringLiteral("me@example.org") };
    m.subject = QStringLiteral("Subject ") + id;
    m.body = QStringLiteral("Body of ") + id;
    m.date = plusSeconds(kNow, -3600LL * hoursAgo);
    m.read = read;
    return m;
}

/// Messages "a", "b", "c", ... newest first.
std::vector<Message> mails(const QString& ids)
{
    std::vector<Message> list;
    int hour = 0;
    for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.push_back(mail(id, hour++));
    return list;
}

MailAccount account(const QString& id, const QString& label, IncomingProtocol protocol, bool deleteOnServer)
{
    MailAccount a;
    a.id = id;
    a.label = label;
    a.emailAddress = id + QStringLiteral("@example.org");
    IncomingServerConfig in;
    in.protocol = protocol;
    in.deleteOnServer = deleteOnServer;
    a.incoming = in;
    return a;
}

struct Notice {
    QString text;
    SnackBar::Style style;
    int durationMs;
    friend bool operator==(const Notice&, const Notice&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Notice& n)
    {
        return out << n.text.toStdString() << " [" << static_cast<int>(n.style) << ", " << n.durationMs << " ms]";
    }
};

class MessageListTest : public ::testing::Test {
protected:
    void SetUp() override { resetMailStoreValues(); }

    std::unique_ptr<MessageListViewModel> make(const QString& folder, const QString& title = QStringLiteral("Inbox"))
    {
        MessageListViewModel::Services services { source, notices, offline, accounts, progress,
            [] { return QStringLiteral("https://me.example/profile/card#me"); },
            [this]() -> QCoro::Task<std::optional<QString>> {
                if (claimedFails)
                    throw std::runtime_error("service unreachable");
                co_return QStringLiteral("me@corvane.example");
            },
            {}, [this](ComposeRequest request) { composed.push_back(std::move(request)); },
            [this](Attachment attachment) -> QCoro::Task<std::optional<QString>> {
                co_return saveTo.isEmpty() ? std::nullopt : std::optional<QString>(saveTo + attachment.filename);
            },
            [this] { ++subpagesOpened; }, [this] { ++subpagesClosed; }, std::chrono::milliseconds(1) };
        auto list = std::make_unique<MessageListViewModel>(services, folder, title, &handles.handle(folder));
        runTask(list->settled());
        return list;
    }

    std::vector<Notice> shown() const
    {
        std::vector<Notice> out;
        for (const auto& n : notices.openNotices())
            out.push_back({ n.text, n.style, n.durationMs });
        return out;
    }

    static QStringList ids(const std::vector<Message>& messages)
    {
        QStringList out;
        for (const Message& m : messages)
            out << m.id;
        return out;
    }

    static QStringList rowIds(MessageListViewModel& list)
    {
        QStringList out;
        for (const MessageRow& row : list.rows()->rows())
            out << row.id;
        return out;
    }

    FakeMailFolderSource source;
    SnackBar notices { 3000 };
    Observable<bool> offline { false };
    Observable<QList<MailAccount>> accounts;
    Observable<QMap<QString, int>> progress;
    MessageListHandles handles;
    std::vector<ComposeRequest> composed;
    QString saveTo;
    bool claimedFails = false;
    int subpagesOpened = 0;
    int subpagesClosed = 0;
};

} // namespace

// The body for each kind of folder: the empty view's heading, "No results" for a search
// that hides everything (with the query trimmed as typed), and the rows otherwise.
TEST_F(MessageListTest, BodyAndEmptyHeadingByFolder)
{
    struct Case {
        const char* folder;
        const char* messages;
        const char* search;
        MessageListViewModel::Body body;
        const char* text; // heading of the empty view, or the no-results text
    };
    using B = MessageListViewModel::Body;
    const Case cases[] = {
        { "inbox", "", "", B::Empty, "You're all caught up" },
        { "account-w1", "", "", B::Empty, "You're all caught up" },
        { "sent", "", "", B::Empty, "No sent messages yet" },
        { "account-w1-sent", "", "", B::Empty, "No sent messages yet" },
        { "drafts", "", "", B::Empty, "No drafts" },
        { "account-w1-drafts", "", "", B::Empty, "No drafts" },
        { "spam", "", "", B::Empty, "No spam here" },
        { "trash", "", "", B::Empty, "Trash is empty" },
        { "inbox", "a,b", "  Nothing Like It ", B::NoResults, "No results for \"Nothing Like It\"" },
        { "inbox", "a,b", "", B::Rows, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " / " + c.search);
        source.folders[c.folder] = mails(c.messages);
        auto list = make(c.folder, QStringLiteral("Box"));
        list->setSearchText(c.search);
        EXPECT_EQ(list->body(), c.body);
        if (c.body == B::Empty)
            EXPECT_EQ(list->emptyHeading(), c.text);
        if (c.body == B::NoResults)
            EXPECT_EQ(list->noResultsText(), c.text);
        EXPECT_EQ(list->labels().value("emptyText").toString(), "Nothing in Box right now.");
        EXPECT_EQ(list->labels().value("searchHint").toString(), "Search Box");
    }
}

// Search: trimmed, any case, in subject, sender, "to", "cc" (alone is enough) or the
// text of the body (HTML without its tags); the list order stays.
TEST_F(MessageListTest, SearchMatchesTheFieldsInListOrder)
{
    std::vector<Message> inbox = mails("a,b,c,d,e");
    inbox[0].subject = QStringLiteral("Quarterly REPORT");
    inbox[1].from = QStringLiteral("\"Report Bot\" <bot@example.org>");
    inbox[2].cc = { QStringLiteral("Rita Report <rita@example.org>") };
    inbox[3].contentType = QStringLiteral("text/html");
    inbox[3].body = QStringLiteral("<p>See   the <b>min</b>utes</p> <span class=\"report\">x</span>");
    inbox[4].body = QStringLiteral("the yearly report is attached");
    source.folders["inbox"] = inbox;
    auto list = make("inbox");
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        { "  report ", { "a", "b", "c", "e" } }, // not in the attribute of the HTML body
        { "RITA", { "c" } },
        { "see the minutes", { "d" } },
        { "", { "a", "b", "c", "d", "e" } },
    };
    for (const auto& c : cases) {
        list->setSearchText(c.query);
        EXPECT_EQ(ids(list->visibleMessages()), c.expected) << c.query;
        EXPECT_EQ(rowIds(*list), c.expected) << c.query;
    }
}

// The first load shows the cached list at once and the Pod's when it comes; a listing
// that fails once is run again; failing twice is the error view with the error's text,
// and "Retry" loads again.
TEST_F(MessageListTest, FirstLoadCacheFirstRetryAndErrorView)
{
    source.cached["sent"] = mails("old");
    source.folders["sent"] = mails("new,old");
    source.listingGate.closed = true;
    MessageListViewModel::Services services { source, notices, offline, accounts, progress, {}, {}, {}, {}, {}, {}, {},
        std::chrono::milliseconds(1) };
    {
        MessageListViewModel list(services, "sent", "Sent");
        runTask([&]() -> QCoro::Task<void> {
            while (list.body() == MessageListViewModel::Body::Loading)
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }());
        EXPECT_EQ(ids(*list.shownMessages()), QStringList { "old" });
        EXPECT_TRUE(loadingFolders().value().contains("sent"));
        source.listingGate.open();
        runTask(list.settled());
        EXPECT_EQ(ids(*list.shownMessages()), (QStringList { "new", "old" }));
        EXPECT_FALSE(loadingFolders().value().contains("sent"));
    }

    source.failures["spam"] = QStringLiteral("The Pod did not answer.");
    source.listingFailuresLeft = 1;
    source.folders["spam"] = mails("s");
    EXPECT_EQ(ids(*make("spam")->shownMessages()), QStringList { "s" });

    source.listingFailuresLeft = 2;
    source.calls.clear();
    auto failing = make("spam", "Spam");
    EXPECT_EQ(source.calls, (QStringList { "list spam", "list spam" }));
    EXPECT_EQ(failing->body(), MessageListViewModel::Body::Error);
    EXPECT_EQ(failing->errorText(), "The Pod did not answer.");
    EXPECT_EQ(failing->labels().value("failedToLoad").toString(), "Failed to load Spam");
    runTask(failing->refreshList());
    EXPECT_EQ(failing->body(), MessageListViewModel::Body::Rows);
}

// A receiving folder pulls first (not while offline); a pull that keeps failing is said
// once, in orange for 8 s, until a pull succeeds; the Pod's list is shown all the same.
TEST_F(MessageListTest, PullFirstAndAFailingPullIsSaidOnce)
{
    source.folders["inbox"] = mails("a");
    source.pullFailure = QStringLiteral("503 busy");
    auto list = make("inbox");
    runTask(list->refreshList());
    runTask(list->refreshList());
    EXPECT_EQ(ids(*list->shownMessages()), QStringList { "a" });
    const Notice once { "Couldn't fetch new mail for Inbox: 503 busy", SnackBar::Style::Orange, 8000 };
    EXPECT_EQ(shown(), std::vector<Notice> { once });
    source.pullFailure.reset();
    runTask(list->refreshList());
    source.pullFailure = QStringLiteral("503 busy");
    runTask(list->refreshList());
    EXPECT_EQ(shown(), (std::vector<Notice> { once, once }));

    offline.set(true);
    source.calls.clear();
    runTask(list->refreshList());
    EXPECT_EQ(source.calls, QStringList { "list inbox" });
}

// A poll brings one new message and drops one: the selection keeps what is still listed,
// the rows change by id (one removed, one inserted, no reset), the wide pane closes when
// its message went, and the handle's refresh reports a failure to the poll.
TEST_F(MessageListTest, RefreshKeepsTheSelectionAndUpdatesRowsById)
{
    source.folders["inbox"] = mails("b,c,d");
    auto list = make("inbox");
    list->toggleSelected("b");
    list->toggleSelected("c");
    runTask(list->openMessage("d"));
    ASSERT_EQ(list->paneMessageId(), "d");

    QSignalSpy resets(list->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(list->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list->rows(), &QAbstractItemModel::rowsRemoved);
    std::vector<Message> next = mails("new,b,c");
    next[0].date = plusSeconds(kNow, 60);
    source.folders["inbox"] = next;
    source.folders["inbox"].erase(source.folders["inbox"].begin() + 2); // c went too
    runTask(handles.handle("inbox").refresh());

    EXPECT_EQ(rowIds(*list), (QStringList { "new", "b" }));
    EXPECT_EQ(list->selectedIds(), QStringList { "b" });
    EXPECT_EQ(list->selectionText(), "1 selected");
    EXPECT_TRUE(list->rows()->rows()[1].selected);
    EXPECT_EQ(list->paneMessageId(), QString());
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.count(), 1); // "c" and "d" were adjacent: one run

    source.failures["inbox"] = QStringLiteral("The Pod did not answer.");
    EXPECT_THROW(runTask(handles.handle("inbox").refresh()), std::runtime_error);
    EXPECT_EQ(rowIds(*list), (QStringList { "new", "b" })) << "the list on screen stays";
}

// While an account fetch runs, progress starts one listing at a time; changes during it
// cause exactly one more, and a refresh waits for it before its own listing.
TEST_F(MessageListTest, MidFetchListingsAreCoalesced)
{
    source.folders["account-w1"] = mails("a");
    auto list = make("account-w1", "Work");
    source.calls.clear();
    source.listingGate.closed = true;
    progress.set({ { "account-w1", 1 } });
    progress.set({ { "account-w1", 2 } });
    progress.set({ { "account-w1", 3 } });
    progress.set({ { "account-w2", 9 }, { "account-w1", 3 } });
    source.folders["account-w1"] = mails("b,a");
    list->refresh();
    source.listingGate.open();
    runTask(list->settled());
    EXPECT_EQ(source.calls, (QStringList { "list account-w1", "pull account-w1", "list account-w1", "list account-w1" }));
    EXPECT_EQ(ids(*list->shownMessages()), (QStringList { "b", "a" }));
}

// Star and read toggles show at once; a failure puts the old state back with an orange
// report for 8 s; offline nothing changes and nothing is said.
TEST_F(MessageListTest, TogglesUndoOnFailureAndDoNothingOffline)
{
    source.folders["inbox"] = mails("a,b");
    auto list = make("inbox");
    runTask(list->toggleStarred("a"));
    EXPECT_TRUE(list->message("a")->starred);
    EXPECT_TRUE(list->rows()->rows()[0].starred);

    source.failingIds = { "b" };
    runTask(list->toggleStarred("b"));
    runTask(list->toggleReadState("b"));
    EXPECT_FALSE(list->message("b")->starred);
    EXPECT_TRUE(list->message("b")->read);
    EXPECT_EQ(shown(),
        (std::vector<Notice> { { "Couldn't update starred status: The state file is locked", SnackBar::Style::Orange, 8000 },
            { "Couldn't update read status: The state file is locked", SnackBar::Style::Orange, 8000 } }));

    offline.set(true);
    source.calls.clear();
    runTask(list->toggleStarred("a"));
    runTask(list->toggleReadState("a"));
    EXPECT_TRUE(list->message("a")->starred);
    EXPECT_TRUE(list->message("a")->read);
    EXPECT_TRUE(source.calls.isEmpty());
}

// The selection bar works on the visible selected messages; its read action turns into
// "Mark as unread" only when all of them are read; failures are counted in one report.
TEST_F(MessageListTest, BulkReadOnTheVisibleSelection)
{
    std::vector<Message> inbox = mails("a,b,c");
    inbox[0].read = false;
    inbox[2].subject = QStringLiteral("Hidden by the search");
    source.folders["inbox"] = inbox;
    auto list = make("inbox");
    for (const char* id : { "a", "b", "c" })
        list->toggleSelected(id);
    list->setSearchText("subject");
    EXPECT_EQ(list->selectionCount(), 2);
    EXPECT_FALSE(list->allSelectedRead());
    list->setSearchText("hidden");
    EXPECT_EQ(list->selectionCount(), 1);
    EXPECT_TRUE(list->allSelectedRead());
    list->setSearchText("nothing at all");
    EXPECT_EQ(list->selectionCount(), 0) << "the bar hides";
    list->setSearchText("");

    source.failingIds = { "c" };
    runTask(list->bulkSetRead());
    EXPECT_TRUE(list->message("a")->read);
    EXPECT_TRUE(list->selectedIds().isEmpty());
    const Notice failed { "Couldn't mark 1 of 3 messages as read.", SnackBar::Style::Orange, 8000 };
    EXPECT_EQ(shown(), std::vector<Notice> { failed });

    offline.set(true);
    list->toggleSelected("b");
    source.calls.clear();
    runTask(list->bulkSetRead());
    EXPECT_TRUE(source.calls.isEmpty());
    EXPECT_TRUE(list->selectedIds().isEmpty());
}

// Every move, deletion, restore and spam action: the store call, the report (green, 4 s;
// red, 8 s for "{verb} failed: ..."), and the confirmation of deleting forever.
TEST_F(MessageListTest, ActionsReportWhatTheyDid)
{
    accounts.set({ account("w1", "Work", IncomingProtocol::imap, false) });
    struct Case {
        const char* name;
        const char* folder;
        std::function<void(MessageListViewModel&)> act;
        const char* call;
        Notice report;
        const char* confirmation = nullptr;
    };
    const auto select = [](MessageListViewModel& list, QStringList ids) {
        for (const QString& id : ids)
            list.toggleSelected(id);
    };
    using S = SnackBar::Style;
    const Case cases[] = {
        { "row delete", "inbox", [](auto& l) { l.deleteFromRow("a"); }, "trash a", { "Message moved to Trash.", S::Green, 4000 } },
        { "bulk delete", "inbox", [&](auto& l) { select(l, { "b", "a" }); l.bulkRemove(); }, "trash a,b",
            { "2 messages moved to Trash.", S::Green, 4000 } },
        { "delete fails", "inbox", [&](auto& l) { source.failingIds = { "a" }; l.remove("a"); }, "trash a",
            { "Delete failed: Pod refused the move", S::Red, 8000 } },
        { "row delete in trash", "trash", [](auto& l) { l.deleteFromRow("a"); }, "purge a",
            { "Message deleted forever.", S::Green, 4000 },
            "\"Subject a\" will be permanently deleted and cannot be recovered." },
        { "bulk delete in trash", "trash", [&](auto& l) { select(l, { "a", "b" }); l.bulkRemove(); }, "purge a,b",
            { "2 messages deleted forever.", S::Green, 4000 },
            "2 message(s) will be permanently deleted and cannot be recovered." },
        { "restore to one folder", "trash",
            [&](auto& l) { source.homeOf = { { "a", "account-w1" }, { "b", "account-w1" } }; select(l, { "a", "b" }); l.bulkRestoreSelected(); },
            "restore a,b", { "2 messages moved back to Work's Inbox.", S::Green, 4000 } },
        { "restore to two folders", "trash",
            [&](auto& l) { source.homeOf = { { "a", "sent" }, { "b", "inbox" } }; select(l, { "a", "b" }); l.bulkRestoreSelected(); },
            "restore a,b", { "2 messages moved back.", S::Green, 4000 } },
        { "spam", "inbox", [](auto& l) { l.markAsSpam("a"); }, "spam a", { "Message marked as spam.", S::Green, 4000 } },
        { "not spam", "spam", [&](auto& l) { source.homeOf = { { "a", "account-w1" } }; l.notSpam("a"); }, "unspam a",
            { "Message moved back to Work's Inbox.", S::Green, 4000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.folders.clear();
        source.folders[c.folder] = mails("a,b");
        source.failingIds.clear();
        notices.dismissAll();
        auto list = make(c.folder);
        source.calls.clear();
        c.act(*list);
        if (c.confirmation) {
            ASSERT_TRUE(list->confirming());
            EXPECT_EQ(list->confirmationText(), c.confirmation);
            EXPECT_TRUE(source.calls.isEmpty()) << "nothing before the answer";
            list->answerConfirmation(true);
        }
        runTask(list->settled());
        EXPECT_TRUE(source.calls.contains(c.call)) << source.calls.join(" | ").toStdString();
        EXPECT_EQ(shown(), std::vector<Notice> { c.report });
        EXPECT_TRUE(list->selectedIds().isEmpty());
    }
}

// Cancelling the confirmation deletes nothing and keeps the selection; the warning names
// the accounts whose servers delete too, POP3 first, in the accounts' order.
TEST_F(MessageListTest, DeleteForeverConfirmationAndServerWarning)
{
    accounts.set({ account("p1", "Home", IncomingProtocol::pop3, true), account("i1", "Work", IncomingProtocol::imap, true),
        account("i2", "Old", IncomingProtocol::imap, false), account("i3", "Club", IncomingProtocol::imap, true) });
    source.folders["trash"] = { mail("ext-p1-k1"), mail("ext-i1-k2", 1), mail("ext-i2-k3", 2), mail("ext-i3-k4", 3),
        mail("plain", 4) };
    auto list = make("trash", "Trash");
    const struct {
        QStringList selected;
        const char* warning;
    } cases[] = {
        { { "ext-p1-k1", "ext-i1-k2" },
            " It will also be permanently deleted from Home. POP3 accounts have no Trash, so no device or webmail can get "
            "it back. It will also be permanently deleted from Work on the server." },
        { { "ext-i1-k2", "ext-i3-k4", "ext-i2-k3" }, " It will also be permanently deleted from Work and Club on the server." },
        { { "ext-i2-k3", "plain" }, "" },
    };
    for (const auto& c : cases) {
        for (const QString& id : c.selected)
            list->toggleSelected(id);
        list->bulkRemove();
        ASSERT_TRUE(list->confirming());
        EXPECT_EQ(list->confirmationText(),
            QStringLiteral("%1 message(s) will be permanently deleted and cannot be recovered.").arg(c.selected.size())
                + c.warning);
        list->answerConfirmation(false);
        runTask(list->settled());
        EXPECT_EQ(list->selectedIds(), c.selected) << "cancelling keeps the selection";
        list->clearSelection();
    }
    EXPECT_TRUE(source.calls.filter("purge").isEmpty());
}

// Opening marks read at once (and back when the store refuses), follows the unfiltered
// list for newer/older, and goes to a subpage in the narrow layout; a message deleted
// while open closes its pane or subpage.
TEST_F(MessageListTest, OpeningNavigatingAndClosing)
{
    std::vector<Message> inbox = mails("a,b,c");
    inbox[1].read = false;
    inbox[2].read = false;
    source.folders["inbox"] = inbox;
    source.failingIds = { "c" };
    auto list = make("inbox");
    runTask(list->openMessage("b"));
    runTask(list->settled());
    EXPECT_TRUE(list->message("b")->read);
    EXPECT_EQ(list->paneIndex(), 1);
    EXPECT_TRUE(list->hasNewer());
    EXPECT_TRUE(list->hasOlder());
    list->setSearchText("subject a");
    list->openOlder();
    runTask(list->settled());
    EXPECT_EQ(list->paneMessageId(), "c");
    EXPECT_FALSE(list->hasOlder());
    EXPECT_FALSE(list->message("c")->read) << "the store refused: unread again";
    list->openNewer();
    list->openNewer();
    runTask(list->settled());
    EXPECT_EQ(list->paneMessageId(), "a");
    EXPECT_FALSE(list->hasNewer());

    list->setSearchText("");
    runTask(list->deleteOne("a"));
    EXPECT_EQ(list->paneMessageId(), QString());

    list->setWideLayout(false);
    runTask(list->openMessage("b"));
    EXPECT_EQ(subpagesOpened, 1);
    EXPECT_EQ(list->paneMessageId(), "b");
    runTask(list->deleteOne("b"));
    EXPECT_EQ(subpagesClosed, 1);
    EXPECT_EQ(list->paneMessageId(), QString());
}

// Reply all goes to the sender alone, with the user's WebID and claimed address for the
// compose side to leave out; a failed look-up only leaves that one out. Compose, reply
// and forward carry the folder's account.
TEST_F(MessageListTest, ComposeRequests)
{
    source.folders["account-w1"] = mails("a");
    auto list = make("account-w1", "Work");
    runTask(list->replyAllTo("a"));
    claimedFails = true;
    runTask(list->replyAllTo("a"));
    list->compose();
    list->forward("a");
    ASSERT_EQ(composed.size(), 4u);
    EXPECT_EQ(composed[0].intent, ComposeRequest::Intent::replyAll);
    EXPECT_EQ(composed[0].replyAllTo, QStringList { "Ann Lee <ann@example.org>" });
    EXPECT_EQ(composed[0].webId, "https://me.example/profile/card#me");
    EXPECT_EQ(composed[0].claimedAddress, "me@corvane.example");
    EXPECT_EQ(composed[1].claimedAddress, std::nullopt);
    EXPECT_EQ(composed[1].webId, "https://me.example/profile/card#me");
    EXPECT_EQ(composed[2].intent, ComposeRequest::Intent::newMessage);
    EXPECT_EQ(composed[3].intent, ComposeRequest::Intent::forward);
    for (const ComposeRequest& request : composed)
        EXPECT_EQ(request.accountId, "w1");
}

// Saving an attachment reports the path in green; cancelling says nothing.
TEST_F(MessageListTest, SavingAnAttachment)
{
    Message withFile = mail("a");
    withFile.attachments.push_back(Attachment { QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 5, {} });
    source.folders["inbox"] = { withFile };
    auto list = make("inbox");
    runTask(list->saveAttachmentOf("a", 0));
    EXPECT_TRUE(shown().empty());
    saveTo = QStringLiteral("/home/me/");
    runTask(list->saveAttachmentOf("a", 0));
    const Notice saved { "Saved to /home/me/notes.txt", SnackBar::Style::Green, 4000 };
    EXPECT_EQ(shown(), std::vector<Notice> { saved });
}

// The line under the subject, as both densities draw it: WebIDs shown as names, and no
// dangling arrow or dash when there is nothing to put after it.
TEST(MessageListModelTest, SubtitlesOfBothDensities)
{
    const QString friendly = QStringLiteral("GUI Friend <friend@example.test>");
    const struct {
        QString from;
        QStringList to;
        QString preview;
        QString normal;
        QString compact;
    } cases[] = {
        { friendly, { QStringLiteral("http://localhost:3000/alice/profile/card#me") }, QStringLiteral("Sent from another Pod."),
            QStringLiteral("GUI Friend → Alice"), QStringLiteral("GUI Friend - Sent from another Pod.") },
        { QStringLiteral("https://pod.example/jane-doe_smith/profile/card#me"),
            { QStringLiteral("\"Doe, Jane\" <jane@x.org>"), QStringLiteral("bob@x.org") }, QStringLiteral("Hi"),
            QStringLiteral("Jane Doe Smith → Doe, Jane, bob@x.org"), QStringLiteral("Jane Doe Smith - Hi") },
        // Sent to Bcc only, with an empty body.
        { friendly, {}, {}, QStringLiteral("GUI Friend"), QStringLiteral("GUI Friend") },
    };
    for (const auto& c : cases) {
        Message message = mail("a");
        message.from = c.from;
        message.to = c.to;
        MessageListModel model;
        model.update({ messageRow(message, c.preview) });
        EXPECT_EQ(model.index(0).data(MessageListModel::SubtitleRole).toString(), c.normal);
        EXPECT_EQ(model.index(0).data(MessageListModel::CompactSubtitleRole).toString(), c.compact);
    }
}

// The rows follow the new list by id whatever changed; nothing ever resets the model,
// and short dates move on when the day does.
TEST(MessageListModelTest, UpdatesById)
{
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        { "a,b,c", "n,a,b,c" }, { "a,b,c", "a,c" }, { "a,b,c", "c,a,b" }, { "a,b,c", "x,y" }, { "", "a,b" },
        { "a,b,c,d", "d,n,b,m" }, { "a,b", "" },
    };
    for (const auto& c : cases) {
        MessageListModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        const auto rows = [](const char* ids) {
            std::vector<MessageRow> out;
            for (const Message& m : mails(QString::fromLatin1(ids)))
                out.push_back(messageRow(m, m.body));
            return out;
        };
        model.update(rows(c.before));
        model.update(rows(c.after));
        QStringList got;
        for (const MessageRow& row : model.rows())
            got << row.id;
        EXPECT_EQ(got, QString::fromLatin1(c.after).split(',', Qt::SkipEmptyParts)) << c.before << " -> " << c.after;
        EXPECT_EQ(resets.count(), 0);
    }

    MessageListModel model;
    Message late = mail("a");
    late.date = DateTime::fromMicrosSinceEpoch(1'750'000'000'000'000LL, true);
    model.update({ messageRow(late, {}) });
    model.setNow(plusSeconds(late.date, 60));
    const QString sameDay = model.index(0).data(MessageListModel::DateRole).toString();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setNow(late.date.addDays(1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(model.index(0).data(MessageListModel::DateRole).toString(), sameDay);
    EXPECT_EQ(model.index(0).data(MessageListModel::DateRole).toString(), formatMessageDate(late.date, late.date.addDays(1)));
}
