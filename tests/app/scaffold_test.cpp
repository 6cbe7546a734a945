/*
 * Checks the main window's logic without a window: first the plain functions for menu layout,
 * titles, poll delays, status texts and versions, then the view model that ties them together. The
 * view model runs on a scripted backend, a snack bar, handles to the shown lists and a timer the
 * test fires by hand. A typical test sets backend values, starts the model or fires a tick, lets
 * the event loop settle, and reads notices, counters and recorded delays. The selected page,
 * density, preferences and some mail values are process-wide, so the fixture sets them anew before
 * it builds a model.
 */
#include "app/scaffold/menu_layout.h"
#include "app/scaffold/scaffold_view_model.h"
#include "app/scaffold/status_texts.h"
#include "app/scaffold/version_check.h"
#include "app/services/text_clipboard.h"
#include "app/services/ui_prefs.h"
#include "app/shell/invite_config.h"
#include "app/shell/process_state.h"
#include "base/preference_store.h"
#include "fake_scaffold_backend.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"
#include "support/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

MailAccount account(const QString& id, const QString& label, bool receiving, SyncFolderMap folders = {})
{
    MailAccount a;
    a.id = id;
    a.label = label;
    a.emailAddress = id + QStringLiteral("@example.org");
    if (receiving) {
        IncomingServerConfig incoming;
        // Names the server folders kept in step besides the inbox. Left empty, the account gets an
        // Inbox page and nothing else.
        incoming.syncFolders = folders;
        a.incoming = incoming;
    }
    return a;
}

// The parts of a menu entry that the layout tests compare, with each page flattened to
// "folder=label" so that a mismatch prints readably.
struct Row {
    QString id;
    MenuEntryKind kind;
    QStringList folders;
    bool secondary;
};

std::vector<Row> rows(const std::vector<MenuEntry>& entries)
{
    std::vector<Row> out;
    for (const MenuEntry& e : entries) {
        QStringList folders;
        for (const MenuPage& p : e.pages)
            folders << p.folder + u'=' + p.label;
        out.push_back({ e.id, e.kind, folders, e.secondary });
    }
    return out;
}

void expectRows(const std::vector<MenuEntry>& entries, const std::vector<Row>& expected)
{
    const auto got = rows(entries);
    // Sizes must match before the loop, which indexes both lists. A failed ASSERT leaves this
    // helper alone; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, expected[i].id) << i;
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].folders, expected[i].folders) << i;
        EXPECT_EQ(got[i].secondary, expected[i].secondary) << i;
    }
}

using K = MenuEntryKind;

} // namespace

// With no receiving account each Corvane folder is an entry of its own. That makes seven, and
// tests below select them by position: 0 is the inbox, 1 sent and 5 feedback.
TEST(Menu, LayoutWithoutReceivingAccounts)
{
    // A send-only account adds nothing.
    expectRows(menuLayout({ account(QStringLiteral("out"), QStringLiteral("Outgoing"), false) }),
        {
            { "inbox", K::folder, { "inbox=Inbox" }, false },
            { "sent", K::folder, { "sent=Sent" }, false },
            { "drafts", K::folder, { "drafts=Drafts" }, true },
            { "spam", K::folder, { "spam=Spam" }, true },
            { "trash", K::folder, { "trash=Trash" }, true },
            { "feedback", K::feedback, {}, false },
            { "settings", K::settings, {}, true },
        });
}

// One receiving account is enough to fold inbox, sent and drafts into a single Corvane mailbox
// entry, followed by one mailbox per receiving account. Accounts that only send are skipped. Spam
// and trash stay separate.
TEST(Menu, LayoutWithReceivingAccounts)
{
    const auto entries = menuLayout({
        account(QStringLiteral("a1"), QStringLiteral("Work"), true),
        account(QStringLiteral("out"), QStringLiteral("Outgoing"), false),
        account(QStringLiteral("b2"), QStringLiteral("Home"), true,
            SyncFolderMap { { QStringLiteral("drafts"), QStringLiteral("Drafts") },
                { QStringLiteral("sent"), QStringLiteral("Sent Items") } }),
    });
    // Synced pages carry the fixed label "Sent" and not the server's own name "Sent Items". The
    // secondary flags differ from the layout without accounts: here trash is not secondary and
    // feedback is.
    expectRows(entries,
        {
            { "corvane", K::mailbox, { "inbox=Inbox", "sent=Sent", "drafts=Drafts" }, false },
            { "account:a1", K::mailbox, { "account-a1=Inbox" }, false },
            { "account:b2", K::mailbox, { "account-b2=Inbox", "account-b2-sent=Sent", "account-b2-drafts=Drafts" },
                true },
            { "spam", K::folder, { "spam=Spam" }, true },
            { "trash", K::folder, { "trash=Trash" }, false },
            { "feedback", K::feedback, {}, true },
            { "settings", K::settings, {}, true },
        });
    EXPECT_EQ(entries[1].title, QStringLiteral("Work"));
    EXPECT_EQ(entries[1].account->id, QStringLiteral("a1"));

    // Owning, the page an entry opens, and the entry of a page.
    EXPECT_TRUE(entries[2].owns(QStringLiteral("account-b2-sent")));
    // A page must not belong to both account entries, even though their page ids share the same
    // beginning.
    EXPECT_FALSE(entries[2].owns(QStringLiteral("account-b2")) && entries[1].owns(QStringLiteral("account-b2")));
    // With no page remembered an entry opens its first one, the account's inbox.
    EXPECT_EQ(entries[2].pageFor(std::nullopt), QStringLiteral("account-b2"));
    EXPECT_EQ(entries[2].pageFor(QStringLiteral("account-b2-drafts")), QStringLiteral("account-b2-drafts"));
    EXPECT_EQ(entries[2].pageFor(QStringLiteral("inbox")), QStringLiteral("account-b2")) << "not its page";
    // Feedback has no pages, so its own id serves as the page it opens. Settings works the same
    // way.
    EXPECT_EQ(entries[5].pageFor(QStringLiteral("inbox")), QStringLiteral("feedback"));
    EXPECT_TRUE(entries[6].owns(QStringLiteral("settings")));
    EXPECT_EQ(menuIndexFor(entries, QStringLiteral("account-b2-drafts")), 2);
    EXPECT_EQ(menuIndexFor(entries, QStringLiteral("settings")), 6);
    EXPECT_EQ(menuIndexFor(entries, QStringLiteral("account-gone")), 0) << "falls back to the entry owning inbox";
}

TEST(Menu, TitlesAreShortenedAndCountedAsShown)
{
    struct Case {
        const char* title;
        int count;
        const char* label;
    };
    // Titles of up to 12 characters stay whole. A longer one is cut to 11 plus the ellipsis, then
    // back to the last space unless that lies before the middle: "Personal Gmail account" becomes
    // "Personal Gm" and then "Personal…". The count is added after shortening, so it is never cut
    // off, and a count of zero is left out.
    for (const Case& c : {
             Case { "Twelve chars", 0, "Twelve chars" },
             Case { "Personal Gmail account", 3, "Personal… (3)" },
             Case { "Inbox", 0, "Inbox" },
             Case { "Inbox", 1, "Inbox (1)" },
             Case { "Thirteen char", 0, "Thirteen…" },
             Case { "Abcdefghijklmnop", 0, "Abcdefghijk…" }, // no space: cut at 11
             Case { "Ab cdefghijklmnop", 0, "Ab cdefghij…" }, // space before the middle: kept
             Case { "Work mail, personal", 2, "Work mail… (2)" }, // the comma is trimmed
             Case { "Hello world again", 0, "Hello world…" }, // the 12th character is a space
         }) {
        EXPECT_EQ(menuTitle(QString::fromUtf8(c.title), c.count).toStdString(), std::string(c.label)) << c.title;
    }
}

TEST(Menu, TooltipsNameWhatEachEntryHolds)
{
    const auto entries = menuLayout({ account(QStringLiteral("a1"), QStringLiteral("Work"), true) });
    // The first entry's text depends on the layout: with a receiving account it stands for inbox,
    // sent and drafts together, without one just for the inbox.
    EXPECT_EQ(menuTooltip(entries[0]),
        QStringLiteral("**Corvane**\n\nYour Corvane inbox, sent mail and drafts, kept in your POD."));
    EXPECT_EQ(menuTooltip(entries[1]), QStringLiteral("**Work**\n\nTap here to see mail received at a1@example.org."));
    EXPECT_EQ(menuTooltip(menuLayout({})[0]), QStringLiteral("**Inbox**\n\nTap here to see mail delivered to your POD."));
}

TEST(Polling, DelayDoublesWithFailuresUpTo240Seconds)
{
    struct Case {
        int failures;
        int jitter;
        int delay;
    };
    // The base of 15000 ms doubles per failure: 3 failures give 120000 and 4 give 240000, where it
    // stays, as 9 would otherwise mean 7680000. Jitter is held between 0 and 4999 before it is
    // added, so 7000 counts as 4999 and -5 as 0.
    for (const Case& c : { Case { 0, 0, 15000 }, Case { 0, 4999, 19999 }, Case { 1, 10, 30010 },
             Case { 2, 0, 60000 }, Case { 3, 0, 120000 }, Case { 4, 0, 240000 }, Case { 9, 0, 240000 },
             Case { 0, 7000, 19999 }, Case { 0, -5, 15000 } })
        EXPECT_EQ(pollDelayMs(c.failures, c.jitter), c.delay) << c.failures << " / " << c.jitter;
}

TEST(StatusTexts, FetchAndLoadProgress)
{
    const QList<MailAccount> accounts
        = { account(QStringLiteral("a1"), QStringLiteral("Work"), true), account(QStringLiteral("b2"), QStringLiteral("Home"), true) };
    using status_text::fetchText;
    using status_text::loadText;
    // No folder being fetched means the fetch is over, so the empty case has the text of a
    // finished job.
    EXPECT_EQ(fetchText({}, accounts), QStringLiteral("Fetched new mail"));
    EXPECT_EQ(fetchText({ { QStringLiteral("account-a1"), 1 } }, accounts), QStringLiteral("Fetching from Work… 1 message"));
    // A count of zero is left out, so the text does not claim "0 messages" before the first one
    // arrives.
    EXPECT_EQ(fetchText({ { QStringLiteral("account-a1"), 0 } }, accounts), QStringLiteral("Fetching from Work…"));
    // Folders of one account are merged under its label, so Work appears once. An id that matches
    // no account reads "your account". The counts add up over all folders: 2 + 1 + 0 = 3.
    EXPECT_EQ(fetchText({ { QStringLiteral("account-a1"), 2 }, { QStringLiteral("account-a1-sent"), 1 },
                          { QStringLiteral("account-zz"), 0 } },
                  accounts),
        QStringLiteral("Fetching from Work, your account… 3 messages"));
    // Both numbers are summed over the folders: 2 + 1 loaded of 10 + 4. Unlike the fetch text,
    // this one names each folder, with the account's label in front where it has one.
    EXPECT_EQ(loadText({ { QStringLiteral("inbox"), { 2, 10 } }, { QStringLiteral("account-b2-sent"), { 1, 4 } } }, accounts),
        QStringLiteral("Loading Home Sent, Inbox… 3 of 14 messages"));
    EXPECT_EQ(status_text::folderDisplayName(QStringLiteral("account-b2-drafts"), accounts), QStringLiteral("Home Drafts"));
    EXPECT_EQ(status_text::folderDisplayName(QStringLiteral("trash"), accounts), QStringLiteral("Trash"));
}

namespace {

// The main window's view model over scripted services, with a poll timer the test fires
// and no jitter.
struct Scaffold : ::testing::Test {
    // The model works on these objects, so they are declared before it and have to outlive it.
    FakeScaffoldBackend backend;
    SnackBar snackBar;
    MessageListHandles lists;
    ManualPollTimer timer;
    // Read through a function each time a delay is worked out, so a test may change it at any
    // point; zero makes the delays exact.
    int jitter = 0;
    std::unique_ptr<ScaffoldViewModel> model;
    int refreshes = 0;
    // While set, a list bound with showList fails its refresh with this text, which is how tests
    // make a poll fail.
    std::optional<QString> refreshFailure;

    Scaffold()
    {
        // This store and the values below belong to the process and would carry over from one test
        // to the next. They are set before the model is built, so it starts from known values.
        setPreferenceStore(makeMemoryPreferenceStore());
        resetMailStoreValues();
        selectedPageId().set(QStringLiteral("inbox"));
        compactDensity().set(false);
        newMailNotifications().set(true);
        model = std::make_unique<ScaffoldViewModel>(ScaffoldViewModel::Services {
            backend, backend.values(), snackBar, lists, timer, [this] { return jitter; }, {}, QStringLiteral("me") });
    }
    // The model goes first, while the whole fixture is still alive. Left to the default order,
    // refreshes and refreshFailure, declared after it, would end before it.
    ~Scaffold() override { model.reset(); }

    // Registers a list as shown for the folder. Until this is called a tick has no list to refresh
    // and just pulls.
    void showList(const QString& folder)
    {
        lists.handle(folder).bind([this]() -> QCoro::Task<void> {
            // Counted before the possible throw, so failed refreshes are included.
            ++refreshes;
            if (refreshFailure)
                throw std::runtime_error(refreshFailure->toStdString());
            // This makes the body a coroutine, so the throw above ends up in the task and reaches
            // whoever awaits it.
            co_return;
        });
    }

    void startAndSettle()
    {
        model->start();
        settle();
    }
    // Runs the event loop until polling has no task left. The limit of 10 rounds matters for tests
    // that hold a task at a gate: that task cannot finish yet, and waiting for it without limit
    // would hang.
    void settle()
    {
        for (int i = 0; i < 10 && model->polling().runningTasks() > 0; ++i)
            QCoreApplication::processEvents();
    }
    // Lists the notices that are open now, in order; closed ones are gone, which lets tests check
    // that a notice was taken away.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto& notice : snackBar.openNotices())
            texts << notice.text;
        return texts;
    }
};

} // namespace

TEST_F(Scaffold, StartLoadsAccountsAndPageThenCountsAndPolls)
{
    // Set before the start, because starting already counts the unread mail once.
    backend.unread[QStringLiteral("inbox")] = 4;
    startAndSettle();
    EXPECT_EQ(backend.connectivityWatches, 1);
    EXPECT_EQ(backend.accountLoads, 1);
    // The start pulls the Pod's incoming mail by itself, without waiting for the timer's first
    // tick.
    EXPECT_EQ(backend.inboundPulls, 1);
    EXPECT_EQ(backend.claimedAddressRefreshes, 1);
    EXPECT_EQ(model->polling().inboxUnread(), 4);
    EXPECT_EQ(model->menuItems().at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Inbox (4)"));
    EXPECT_EQ(timer.delays, QList<int> { 15000 }) << "the first poll waits one delay";
}

TEST_F(Scaffold, FailedPollsBackOffAndOneSuccessResets)
{
    showList(QStringLiteral("inbox"));
    refreshFailure = QStringLiteral("The Pod did not answer.");
    // A jitter other than zero shows that it is added after the doubling and is not doubled along.
    jitter = 7;
    startAndSettle();
    for (int i = 0; i < 3; ++i) {
        timer.fire();
        settle();
    }
    // The start schedules 15007; each failed tick then doubles the base before adding 7: 30007,
    // 60007, 120007.
    EXPECT_EQ(timer.delays, (QList<int> { 15007, 30007, 60007, 120007 }));
    EXPECT_EQ(shownTexts(), QStringList { status_text::pollFailed() }) << "one notice until the next success";
    // The accounts are pulled on all three ticks, although the refresh of the shown list fails
    // each time.
    EXPECT_EQ(backend.accountPulls, 3);
    EXPECT_EQ(backend.pulledFolders.last(), QStringLiteral("inbox"));

    refreshFailure.reset();
    timer.fire();
    settle();
    EXPECT_EQ(timer.delays.last(), 15007);
    // Three failed refreshes and the one that worked.
    EXPECT_EQ(refreshes, 4);
}

TEST_F(Scaffold, TickWithoutShownListOnlyPullsAndWhileOfflineNothing)
{
    startAndSettle();
    timer.fire();
    settle();
    EXPECT_EQ(backend.accountPulls, 1);
    EXPECT_EQ(refreshes, 0);
    // One delay from the start and one from the tick: a tick without a shown list still schedules
    // the next.
    EXPECT_EQ(timer.delays.size(), 2);

    // Offline: no pull, the persistent notice stays until the connection returns.
    backend.isOffline.set(true);
    showList(QStringLiteral("inbox"));
    timer.fire();
    settle();
    EXPECT_EQ(backend.accountPulls, 1);
    EXPECT_EQ(refreshes, 0);
    // An offline tick does no mail work but must arm the timer again, or polling would end for
    // good with the first lost connection.
    EXPECT_TRUE(timer.armed());
    EXPECT_EQ(backend.reconciles, 1) << "each offline tick asks again whether the service answers";
    ASSERT_EQ(snackBar.openNotices().size(), 1u);
    const auto offline = snackBar.openNotices().front();
    EXPECT_EQ(offline.text, QStringLiteral("No internet connection."));
    // Zero means no time limit: the notice stays until something closes it.
    EXPECT_EQ(offline.durationMs, 0);
    EXPECT_EQ(offline.actionLabel, QStringLiteral("Retry"));
    EXPECT_EQ(offline.style, SnackBar::Style::Orange);
    // Going online alone sets off the whole recovery, with no tick fired: the notice closes, the
    // backend drains once, accounts load again and the shown list refreshes.
    backend.isOffline.set(false);
    settle();
    EXPECT_TRUE(snackBar.openNotices().empty());
    EXPECT_EQ(backend.drains, 1);
    EXPECT_EQ(backend.accountLoads, 2) << "reload after the connection came back";
    EXPECT_EQ(refreshes, 1) << "the shown list is refreshed";
}

// "Retry" asks again whether the service answers: still offline, the notice comes back
// (it stays until the connection returns); back online, the reload runs once.
TEST_F(Scaffold, RetryWhileOfflineAsksAgainAndKeepsTheNoticeUntilOnline)
{
    // Offline before the start, so the account load is held back from the beginning and the count
    // below can be zero.
    backend.isOffline.set(true);
    startAndSettle();
    ASSERT_EQ(shownTexts(), QStringList { status_text::noInternet() });
    // Presses the action of the single open notice. The id is read anew on each call, as the
    // notice that comes back need not be the same bar.
    const auto retry = [&] {
        const QVariantList bars = snackBar.bars();
        ASSERT_EQ(bars.size(), 1);
        snackBar.trigger(bars.front().toMap().value(QStringLiteral("id")).toULongLong());
        settle();
    };
    retry();
    EXPECT_EQ(backend.reconciles, 1);
    EXPECT_EQ(shownTexts(), QStringList { status_text::noInternet() });
    EXPECT_EQ(backend.accountLoads, 0) << "no account load while offline";

    // Decides what the next check finds: false means no longer offline, so this retry ends in the
    // online state.
    backend.reconcileFinds = false;
    retry();
    EXPECT_EQ(backend.reconciles, 2);
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_EQ(backend.accountLoads, 1) << "one reload once online";
    EXPECT_EQ(backend.drains, 1);
}

// A tick whose list refresh ends after the window was hidden and shown again (which ticks
// at once and starts a new schedule) must not schedule a second chain of polls.
TEST_F(Scaffold, ALateTickDoesNotStartASecondChainOfPolls)
{
    // Holds a coroutine at a chosen point: it waits for the opened signal, which the test emits
    // when it wants the work to go on.
    Gate gate;
    lists.handle(QStringLiteral("inbox")).bind([&]() -> QCoro::Task<void> {
        ++refreshes;
        // The second refresh passes straight through, so it can finish while the first is still
        // waiting.
        if (refreshes == 1)
            co_await qCoro(&gate, &Gate::opened);
    });
    startAndSettle();
    timer.fire(); // first refresh waits at the gate
    // The next poll is scheduled at the end of a tick, so while this one waits at the gate the
    // timer must be idle.
    EXPECT_FALSE(timer.armed());
    model->windowVisibilityChanged(QWindow::Minimized);
    model->windowVisibilityChanged(QWindow::Windowed); // ticks now: second refresh ends at once
    // The first refresh is still waiting, so this returns through the round limit and not because
    // the work is done.
    settle();
    EXPECT_EQ(refreshes, 2);
    // Remembers how many delays were asked for before the late tick ends; a second chain would
    // show up as one more.
    const int scheduled = timer.delays.size();
    EXPECT_TRUE(timer.armed());
    emit gate.opened();
    settle();
    EXPECT_EQ(timer.delays.size(), scheduled) << "the late tick scheduled nothing";

    // Losing focus is not leaving the foreground; minimising stops polling.
    model->windowVisibilityChanged(QWindow::Minimized);
    EXPECT_FALSE(timer.armed());
    EXPECT_FALSE(model->polling().foreground());
}

TEST_F(Scaffold, OverlappingUnreadCountsKeepTheNewestRun)
{
    // Lets the count made at the start finish first, so that the gate set next holds just the two
    // runs under test.
    startAndSettle();
    Gate gate;
    backend.countGate = &gate;
    backend.unread[QStringLiteral("inbox")] = 1;
    bumpMailStoreVersion(); // run 1 reads 1, then waits
    backend.unread[QStringLiteral("inbox")] = 2;
    bumpMailFlagsVersion(); // run 2 reads 2, then waits
    // Attached once both runs have read their numbers, so it sees the signals of their endings
    // alone.
    QSignalSpy changed(&model->polling(), &MailPolling::unreadChanged);
    emit gate.opened(); // both end; run 1 resumes first
    settle();
    // Run 1 ends first with the stale value 1. If it were accepted, the menu would briefly show 1
    // and the signal would come twice.
    EXPECT_EQ(model->polling().inboxUnread(), 2);
    EXPECT_EQ(changed.count(), 1) << "the older run's result is dropped";
}

TEST_F(Scaffold, AccountsChangeTheMenuThePageAndTheCounts)
{
    backend.unread[QStringLiteral("account-a1")] = 2;
    // Counting this account's folder fails, to show that one broken account does not spoil the
    // other's count.
    backend.countFailures[QStringLiteral("account-b2")] = QStringLiteral("no such folder");
    startAndSettle();
    backend.mailAccounts.set({ account(QStringLiteral("a1"), QStringLiteral("Personal Gmail account"), true),
        account(QStringLiteral("b2"), QStringLiteral("Home"), true) });
    settle();
    // Each new receiving account is prepared once, in list order, before it is used.
    EXPECT_EQ(backend.ensured, (QStringList { "a1", "b2" }));
    // The failed account is absent and not listed as zero, since its number is unknown.
    EXPECT_EQ(model->polling().accountUnread(), (std::map<QString, int> { { QStringLiteral("a1"), 2 } }));
    const QVariantList items = model->menuItems();
    // With accounts present, position 0 is the Corvane mailbox and position 1 the first account.
    // The label shows the title shortened as in the menu and then the count.
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Personal… (2)"));
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("icon")).toString(), QStringLiteral("at"));

    model->selectEntry(1);
    settle();
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("account-a1"));
    EXPECT_EQ(model->page(), ScaffoldViewModel::Page::Mailbox);
    // The page title uses the same shortened name but leaves the count out.
    EXPECT_EQ(model->pageTitle(), QStringLiteral("Personal…"));

    // The account whose folder is shown goes: the inbox is shown instead.
    backend.mailAccounts.set({ account(QStringLiteral("b2"), QStringLiteral("Home"), true) });
    settle();
    // The selected page id points at a folder that no longer exists, so the model has to move it;
    // otherwise the window would stay on a page no menu entry owns.
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("inbox"));
    EXPECT_EQ(model->selectedIndex(), 0);
}

TEST_F(Scaffold, SelectingTheShownEntryRefreshesItsListAndSubpagesStopRefreshes)
{
    startAndSettle();
    // Bound after the start, so the start itself adds nothing to refreshes.
    showList(QStringLiteral("inbox"));
    // The inbox is shown already, so choosing it again changes no page and is taken as a wish to
    // refresh.
    model->selectEntry(0);
    settle();
    EXPECT_EQ(refreshes, 1);
    model->selectEntry(1); // sent: a new list lists by itself
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(model->refreshableFolder(), QStringLiteral("sent"));

    model->openSubpage(ScaffoldViewModel::Subpage::Files);
    // A subpage covers the list, so there is no folder to refresh and the sync button is hidden
    // until it closes.
    EXPECT_EQ(model->refreshableFolder(), std::nullopt);
    EXPECT_FALSE(model->syncVisible());
    model->selectEntry(5); // feedback; closes the subpage
    EXPECT_EQ(model->subpage(), ScaffoldViewModel::Subpage::None);
    settle();
    // Still nothing to refresh after the subpage closes, because the feedback page holds no list.
    EXPECT_EQ(model->refreshableFolder(), std::nullopt);
    EXPECT_EQ(model->page(), ScaffoldViewModel::Page::Feedback);
}

TEST_F(Scaffold, AccountNoticesOncePerEntryIntoTheFailingSet)
{
    backend.mailAccounts.set({ account(QStringLiteral("a1"), QStringLiteral("Work"), true) });
    startAndSettle();
    // A notice is shown for each id that is new in the set. The next line adds "gone" and keeps
    // "a1", so it brings one notice and not two.
    backend.accountsPullFailing.set({ QStringLiteral("a1") });
    backend.accountsPullFailing.set({ QStringLiteral("a1"), QStringLiteral("gone") });
    backend.accountsDeleteFailing.set({ QStringLiteral("gone") });
    backend.claimedAddressCheckFailed.set(true);
    backend.accountsNeedingReconnect.set({ QStringLiteral("a1"), QStringLiteral("gone") });
    // An id without a matching account is called "An account" when fetching or deleting fails. For
    // an expired sign-in it gets no notice at all, so the last set adds one text, for Work.
    EXPECT_EQ(shownTexts(),
        (QStringList { "Couldn't fetch new mail for Work. Check its connection or credentials in Settings.",
            "Couldn't fetch new mail for An account. Check its connection or credentials in Settings.",
            "Corvane couldn't delete on an account's server, so some mail deleted here is still there. Check its "
            "connection or credentials in Settings.",
            "Couldn't check your claimed address. Check your internet connection.",
            "Your sign-in to Work has expired, so new mail isn't arriving." }));
    const auto notices = snackBar.openNotices();
    // Fetch failures go away after 8 seconds. The expired sign-in stays, with a duration of 0,
    // because mail stops until the user acts on it.
    EXPECT_EQ(notices.front().durationMs, 8000);
    EXPECT_EQ(notices.back().durationMs, 0);
    EXPECT_EQ(notices.back().actionLabel, QStringLiteral("Sign in"));
    // The bar's button must start the sign-in for the account the notice was about, here a1.
    snackBar.trigger(snackBar.bars().last().toMap().value(QStringLiteral("id")).toULongLong());
    EXPECT_EQ(backend.reconnected, QStringList { QStringLiteral("a1") });

    // Left the set and came back: shown again.
    backend.accountsNeedingReconnect.set({});
    backend.accountsNeedingReconnect.set({ QStringLiteral("a1") });
    // Only open notices are counted, so exactly one means that the earlier one is gone and that
    // coming back into the set raised a new one.
    EXPECT_EQ(shownTexts().count(QStringLiteral("Your sign-in to Work has expired, so new mail isn't arriving.")), 1);
}

TEST_F(Scaffold, ProgressNoticeFollowsFetchAndLoadLive)
{
    backend.mailAccounts.set({ account(QStringLiteral("a1"), QStringLiteral("Work"), true) });
    startAndSettle();
    folderLoadProgress().set({ { QStringLiteral("inbox"), { 1, 3 } } });
    ASSERT_EQ(snackBar.openNotices().size(), 1u);
    EXPECT_EQ(snackBar.openNotices().front().style, SnackBar::Style::Green);
    // Ten minutes, far longer than the other timed notice: progress is meant to stay until it
    // ends, and the empty values below close it sooner.
    EXPECT_EQ(snackBar.openNotices().front().durationMs, 600000);
    EXPECT_EQ(shownTexts(), QStringList { QStringLiteral("Loading Inbox… 1 of 3 messages") });
    backend.accountFetchProgress.set({ { QStringLiteral("account-a1"), 1 } });
    // Loading is still under way here. The fetch text takes over the same notice, so there is one
    // progress notice and not two.
    EXPECT_EQ(shownTexts(), QStringList { QStringLiteral("Fetching from Work… 1 message") });
    backend.accountFetchProgress.set({});
    // The notice closes once neither fetching nor loading has anything to report.
    folderLoadProgress().set({});
    EXPECT_TRUE(snackBar.openNotices().empty());
}

TEST_F(Scaffold, AppBarTextsAndDensity)
{
    startAndSettle();
    EXPECT_EQ(model->title(), QStringLiteral("Corvane"));
    EXPECT_EQ(model->syncTooltip(), QStringLiteral("**Refresh**\nCheck for new mail in this folder."));
    // Marks the shown folder as loading, which turns the refresh button into a busy sign and makes
    // sync do nothing.
    loadingFolders().set({ QStringLiteral("inbox") });
    EXPECT_TRUE(model->syncLoading());
    EXPECT_EQ(model->syncTooltip(), QStringLiteral("**Loading**\nPlease wait."));
    showList(QStringLiteral("inbox"));
    model->sync();
    EXPECT_EQ(refreshes, 0) << "no refresh while the folder loads";
    loadingFolders().set({});

    // The tooltip names the view a press would switch to, not the current one; the fixture starts
    // with compact turned off.
    EXPECT_EQ(model->densityTooltip(), QStringLiteral("Switch to compact view"));
    model->toggleDensity();
    settle();
    EXPECT_TRUE(compactDensity().value());
    EXPECT_EQ(model->densityTooltip(), QStringLiteral("Switch to comfortable view"));
    QStringList overflow;
    for (const QVariant& item : model->overflowItems())
        overflow << item.toMap().value(QStringLiteral("id")).toString();
    // The order counts: the desktop notification test reads the notifications entry as the last of
    // this list.
    EXPECT_EQ(overflow, (QStringList { "theme_toggle", "files", "about", "density_overflow", "notifications" }));

    backend.claimedAddress.set(QStringLiteral("me@corvane.app"));
    EXPECT_EQ(model->statusItems().last().toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("me@corvane.app"));

    model->donate(); // no browser to open
    EXPECT_EQ(shownTexts().last(), QStringLiteral("Could not open the donation webpage."));
    EXPECT_EQ(snackBar.openNotices().back().style, SnackBar::Style::Red);
}

// The invite action copies the whole invitation, download link in place of its
// placeholder, to the clipboard; the feedback action opens its subpage, which stops
// refreshes like any subpage.
TEST_F(Scaffold, InviteCopiesTheInvitationAndFeedbackOpensItsSubpage)
{
    struct Clipboard final : TextClipboard {
        QStringList copied;
        void setText(const QString& text) override { copied << text; }
    } clipboard;
    // The setter is given the address of a local object, so it is taken back with nullptr at the
    // end, before the object goes out of scope.
    setTextClipboard(&clipboard);
    resetProcessState(); // the invitation made again from the default settings
    startAndSettle();

    EXPECT_EQ(model->invitationSubject(), QStringLiteral("Try the Corvane app on your Solid POD"));
    EXPECT_EQ(model->inviteTooltip(), inviteOthersConfig().tooltip);
    model->copyInvitation();
    EXPECT_EQ(clipboard.copied,
        QStringList { QStringLiteral("You might like to try the Corvane app, available online here:\n\n"
                                     "https://corvane.app#download\n\n"
                                     "Signing into Corvane will provide you a personal email address and set up "
                                     "your data vault for your email storage. Only you can read your private and "
                                     "encrypted emails in your data vault.\n\n") });
    EXPECT_EQ(shownTexts(), QStringList { QStringLiteral("Invitation copied to the clipboard.") });

    EXPECT_EQ(model->feedbackTooltip(), QStringLiteral("**Feedback**\nSend feedback or a support request to the Corvane team."));
    model->openSubpage(ScaffoldViewModel::Subpage::Feedback);
    EXPECT_EQ(model->subpageTitle(), QStringLiteral("Feedback"));
    EXPECT_FALSE(model->syncVisible());
    // Opening another subpage replaces the open one; they do not stack, so a single clear
    // afterwards returns to the folder.
    model->openSubpage(ScaffoldViewModel::Subpage::Settings);
    EXPECT_EQ(model->subpageTitle(), QStringLiteral("Settings"));
    model->clearSubpage();
    EXPECT_EQ(model->subpageTitle(), QString());
    EXPECT_TRUE(model->syncVisible());

    setTextClipboard(nullptr);
}

// New unread inbox mail after the first count makes a desktop notification with its sender
// and subject; what was unread when the window opened, mail marked as spam and anything
// while the setting is off do not. Many at once make one notification.
TEST_F(Scaffold, NewInboxMailIsAnnouncedOnTheDesktopUnlessTurnedOff)
{
    const auto unreadMail = [](const char* id, const char* from, const char* subject) {
        Message message;
        message.id = QString::fromUtf8(id);
        message.from = QString::fromUtf8(from);
        message.subject = QString::fromUtf8(subject);
        return message;
    };
    const QString inbox = QStringLiteral("inbox");
    backend.unreadMessages[inbox] = { unreadMail("a", "Old Friend <old@example.org>", "Before you looked") };
    startAndSettle();
    EXPECT_TRUE(backend.notifications.isEmpty()) << "mail already there is not news";

    // Two arrivals at once, of which one carries the [SPAM] mark in its subject: this must give
    // one notification, for the other.
    backend.unreadMessages[inbox] << unreadMail("b", "Ann Lee <ann@example.org>", "Lunch?")
                                  << unreadMail("s", "Spammer <s@example.org>", "[SPAM] Win");
    timer.fire(); // each tick counts, whatever folder is shown
    settle();
    EXPECT_EQ(backend.notifications, QStringList { "Ann Lee | Lunch?" });
    // Mail marked as spam is not announced but still counts as unread, so a, b and s make 3.
    EXPECT_EQ(model->polling().inboxUnread(), 3);

    timer.fire();
    settle();
    EXPECT_EQ(backend.notifications.size(), 1) << "each message once";

    // Four new messages found by one count are reported together: the title gives their number and
    // the text names the sender once, not four times.
    for (const char* id : { "c", "d", "e", "f" })
        backend.unreadMessages[inbox] << unreadMail(id, "Ann Lee <ann@example.org>", "More");
    // A change of the mail store starts a count as a tick does, so new mail is announced without
    // waiting for the timer.
    bumpMailStoreVersion();
    settle();
    EXPECT_EQ(backend.notifications.last(), QStringLiteral("4 new messages in your inbox | Ann Lee"));

    model->toggleNewMailNotifications();
    settle();
    EXPECT_FALSE(newMailNotifications().value());
    backend.unreadMessages[inbox] << unreadMail("g", "Ann Lee <ann@example.org>", "Quiet");
    bumpMailStoreVersion();
    settle();
    // Still the two from before, one for b and one for the group of four; g arrived while the
    // setting was off.
    EXPECT_EQ(backend.notifications.size(), 2);
    EXPECT_EQ(model->overflowItems().last().toMap().value(QStringLiteral("label")).toString(),
        QStringLiteral("New mail notifications: Off"));
}

TEST(VersionCheck, NewestVersionOfTheChangelogAndItsComparison)
{
    // Only version headings count, so the 9.9.9 in the introduction is passed over. Brackets, a
    // leading "v" and the date behind the number are dropped.
    EXPECT_EQ(newestVersionIn(QStringLiteral("# Changelog\n\nIntro 9.9.9\n## [0.3.1] - 2026-12-01\n- fix\n## 0.2.0\n")),
        QStringLiteral("0.3.1"));
    EXPECT_EQ(newestVersionIn(QStringLiteral("## v1.10\n")), QStringLiteral("1.10"));
    EXPECT_FALSE(newestVersionIn(QStringLiteral("## Unreleased\nnothing yet")).has_value());
    // Parts are compared as numbers from the left, so 0.10.0 is newer than 0.9.9, where comparing
    // text would say otherwise. A missing part counts as zero, which makes 0.1 equal to 0.1.0.
    // Text that is no number, or a part too large for a 32-bit integer, is not newer.
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        { "0.1.1", "0.1.0", true }, { "0.10.0", "0.9.9", true }, { "1.0", "0.99.99", true },
        { "0.1.0", "0.1.0", false }, { "0.1", "0.1.0", false }, { "0.0.9", "0.1.0", false },
        { "x.y", "0.1.0", false }, { "99999999999.0", "0.1.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.candidate), QString::fromUtf8(c.current)), c.newer)
            << c.candidate << " vs " << c.current;
}

// The window offers the changelog's newer version; none when the changelog names the
// running one or cannot be read.
TEST_F(Scaffold, ANewerVersionInTheChangelogIsOffered)
{
    // Taken from the model, so the test holds whatever version is being built.
    const QString current = model->appVersion();
    backend.changelog = QStringLiteral("## [%1]\n").arg(current);
    runTask(model->checkVersion());
    EXPECT_TRUE(model->newerVersion().isEmpty());
    backend.changelog = QStringLiteral("# Changelog\n## 99.0.0 - soon\n## [%1]\n").arg(current);
    runTask(model->checkVersion());
    EXPECT_EQ(model->newerVersion(), QStringLiteral("99.0.0"));
    EXPECT_EQ(model->updateTooltip(), QStringLiteral("Version 99.0.0 is available."));
    // An unset changelog stands for one that could not be read. The version found earlier must
    // stay on offer.
    backend.changelog.reset();
    runTask(model->checkVersion());
    EXPECT_EQ(model->newerVersion(), QStringLiteral("99.0.0")) << "a failed check changes nothing";
}

// Pushed changes: the inbox and the shown folder are watched; a change in the inbox counts
// unread mail at once (menu, desktop notification) and refreshes its shown list; changes
// that arrive during a refresh make one more, not one each; polling goes on regardless.
TEST_F(Scaffold, PushedChangesShowNewMailAtOnce)
{
    startAndSettle();
    // The inbox is also the shown folder here, and it is listed once, not twice.
    EXPECT_EQ(backend.watched, QStringList { QStringLiteral("inbox") });
    // The model has to have handed over its callback; calling an empty one below would end the
    // test with an exception.
    ASSERT_TRUE(backend.pushed);

    // The shown inbox refreshes only when the test opens the gate.
    Gate gate;
    lists.handle(QStringLiteral("inbox")).bind([this, &gate]() -> QCoro::Task<void> {
        ++refreshes;
        co_await qCoro(&gate, &Gate::opened);
    });
    Message arrived;
    arrived.id = QStringLiteral("m1");
    arrived.from = QStringLiteral("Ann Lee <ann@example.org>");
    arrived.subject = QStringLiteral("Lunch?");
    backend.unreadMessages[QStringLiteral("inbox")] = { arrived };
    backend.unread[QStringLiteral("inbox")] = 1;
    // The first push starts a refresh, which waits at the gate. The second and third arrive
    // meanwhile and together ask for a single further one.
    backend.pushed(QStringLiteral("inbox"));
    backend.pushed(QStringLiteral("inbox"));
    backend.pushed(QStringLiteral("inbox"));
    settle();
    // Ends the first refresh, after which the follow-up starts and waits in its turn; that is why
    // the gate has to be opened a second time.
    emit gate.opened();
    settle();
    emit gate.opened();
    settle();
    EXPECT_EQ(model->polling().inboxUnread(), 1);
    EXPECT_EQ(model->menuItems().at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Inbox (1)"));
    EXPECT_EQ(backend.notifications, QStringList { QStringLiteral("Ann Lee | Lunch?") });
    EXPECT_EQ(refreshes, 2) << "one refresh, and one more for what arrived meanwhile";
    EXPECT_TRUE(timer.armed()) << "polling goes on";

    // The shown folder is watched too; a change elsewhere refreshes nothing shown.
    model->selectEntry(1);
    settle();
    EXPECT_EQ(backend.watched, (QStringList { QStringLiteral("inbox"), QStringLiteral("sent") }));
    showList(QStringLiteral("sent"));
    // Starts the count again, so that the numbers below belong to the sent folder alone.
    refreshes = 0;
    backend.pushed(QStringLiteral("sent"));
    settle();
    EXPECT_EQ(refreshes, 1);
    backend.pushed(QStringLiteral("trash"));
    settle();
    EXPECT_EQ(refreshes, 1);

    // Offline: pushed changes wait for the connection like polls do.
    const int pulls = backend.inboundPulls;
    backend.isOffline.set(true);
    backend.pushed(QStringLiteral("sent"));
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(backend.inboundPulls, pulls);

    // Stopping also gives up the watches, so no folder is left watched.
    model->polling().stop();
    EXPECT_TRUE(backend.watched.isEmpty());
}
