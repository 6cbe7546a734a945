/*
 * Keeps mail current while the window is open. Timer ticks, pushed folder changes and changes of
 * observed values start coroutines that pull mail, refresh the shown list and recount unread
 * messages; the results surface as a signal, snack bars and desktop notifications. Starting takes
 * baselines, registers listeners and then begins the schedule; stopping undoes this and also runs
 * on destruction. The coroutines may outlive this object, so they hold its alive token and check
 * it after a co_await before touching members.
 */
#include "app/scaffold/mail_polling.h"

#include "app/scaffold/status_texts.h"
#include "app/services/ui_prefs.h"
#include "base/log.h"
#include "model/display.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"

#include <exception>

namespace corvane {
namespace {

constexpr QStringView kSource = u"AppScaffold";

QString textOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

MailPolling::MailPolling(ScaffoldBackend& backend, ScaffoldValues values, SnackBar& snackBar,
    MessageListHandles& lists, PollTimer& timer, JitterSource jitter,
    std::function<std::optional<QString>()> refreshableFolder, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_values(values)
    , m_snackBar(snackBar)
    , m_lists(lists)
    , m_schedule(timer, std::move(jitter), [this](quint64 generation) { tick(generation); })
    , m_refreshableFolder(std::move(refreshableFolder))
    , m_tasks(kSource.toString())
{
}

MailPolling::~MailPolling()
{
    stop();
}

void MailPolling::start()
{
    if (m_started)
        return;
    m_started = true;
    m_backend.beginSession();
    // These baselines are read before the listeners are registered, so a failure that already
    // holds at start is not announced as new; only a later change from good to failing shows a
    // notice.
    m_lastOffline = m_values.isOffline.value();
    m_lastCheckFailed = m_values.claimedAddressCheckFailed.value();
    m_lastPullFailing = m_values.accountsPullFailing.value();
    m_lastDeleteFailing = m_values.accountsDeleteFailing.value();

    m_listeners.listen(m_values.mailAccounts, [this] { onAccountsChanged(); });
    m_listeners.listen(m_values.isOffline, [this] { onOfflineChanged(); });
    m_listeners.listen(m_values.accountsNeedingReconnect, [this] { onReconnectChanged(); });
    m_listeners.listen(m_values.accountsDeleteFailing, [this] { onDeleteFailingChanged(); });
    m_listeners.listen(m_values.accountsPullFailing, [this] { onPullFailingChanged(); });
    m_listeners.listen(m_values.claimedAddressCheckFailed, [this] {
        const bool failed = m_values.claimedAddressCheckFailed.value();
        if (failed && !m_lastCheckFailed)
            showOrange(status_text::claimedAddressCheckFailed());
        m_lastCheckFailed = failed;
    });
    m_listeners.listen(m_values.accountFetchProgress, [this] { onProgressChanged(); });
    m_listeners.listen(folderLoadProgress(), [this] { onProgressChanged(); });
    m_listeners.listen(mailStoreVersion(), [this] { m_tasks.start(QStringLiteral("unread count"), countUnread()); });
    m_listeners.listen(mailFlagsVersion(), [this] { m_tasks.start(QStringLiteral("unread count"), countUnread()); });

    m_listeners.listen(selectedPageId(), [this] { updatePushWatch(); });
    updatePushWatch();

    m_schedule.start();
    // Being offline or needing a reconnect are lasting states, so unlike the failures above they
    // get their notice even when they already hold at start.
    if (m_values.isOffline.value())
        onOfflineChanged();
    onReconnectChanged();

    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the lambda object, which is gone once start()
    // returns, while the coroutine may still be suspended.
    auto startUp = [](MailPolling* self, std::shared_ptr<const bool> alive) -> QCoro::Task<void> {
        ScaffoldBackend& backend = self->m_backend;
        // Connectivity comes first because loadAccountsAndPage() skips loading the accounts while
        // offline.
        co_await backend.watchConnectivity();
        if (!*alive)
            co_return;
        co_await self->loadAccountsAndPage();
        if (!*alive)
            co_return;
        self->m_tasks.start(QStringLiteral("unread count"), self->countUnread());
        self->m_tasks.start(QStringLiteral("claimed address refresh"), backend.refreshClaimedAddress());
    };
    m_tasks.start(QStringLiteral("start-up"), startUp(this, m_tasks.aliveToken()));
}

void MailPolling::stop()
{
    if (m_started) {
        m_backend.watchFolders({}, {});
        m_backend.endSession();
    }
    // Without this, a later start() would find the same folder list in updatePushWatch() and
    // return without watching again. The announced ids are kept, so a restart does not notify
    // about the same mail twice.
    m_watched.clear();
    m_listeners.clear();
    m_schedule.stop();
    m_started = false;
}

void MailPolling::windowVisibilityChanged(QWindow::Visibility visibility)
{
    if (!m_started)
        return;
    // Only the timer stops while the window is away; listeners and the push watch go on. On return
    // a tick runs at once, but not when the schedule is already running, as when a visible window
    // is merely maximized.
    const bool away = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    if (away)
        m_schedule.stop();
    else if (!m_schedule.running())
        m_schedule.tickNow();
}

// Each path schedules the next tick exactly once: offline and without a list to refresh it happens
// here, otherwise refreshForTick() does it after the refresh ends. A path that skipped this would
// end the polling, and one that did it twice could overlap ticks.
void MailPolling::tick(quint64 generation)
{
    if (m_values.isOffline.value()) {
        // One failed probe must not keep the program offline for good: ask again. Coming
        // back online reloads through the offline reaction.
        m_tasks.start(QStringLiteral("reachability check"), m_backend.reconcileIfOffline());
        m_schedule.scheduleNext(generation);
        return;
    }
    const std::optional<QString> folder = m_refreshableFolder();
    updatePushWatch();
    m_tasks.start(QStringLiteral("account pull"), pullAccounts(folder));
    // The inbox is checked whatever is shown, so that its count and the desktop
    // notifications follow new mail while the user reads another folder.
    m_tasks.start(QStringLiteral("unread count"), countUnread());
    MessageListHandle* list = folder ? m_lists.find(*folder) : nullptr;
    if (list && list->shown() && !loadingFolders().value().contains(*folder))
        m_tasks.start(QStringLiteral("poll"), refreshForTick(generation, *folder));
    else
        m_schedule.scheduleNext(generation);
}

QCoro::Task<void> MailPolling::pullAccounts(std::optional<QString> visibleFolder)
{
    // A pull that brought nothing leaves the store version alone; a bump makes the listener from
    // start() count unread mail again.
    const int fetched = co_await m_backend.pullAllAccountsMail(std::move(visibleFolder));
    if (fetched > 0)
        bumpMailStoreVersion();
}

// `folder` is taken by value because it must survive the suspension during the refresh.
QCoro::Task<void> MailPolling::refreshForTick(quint64 generation, QString folder)
{
    const auto alive = m_tasks.aliveToken();
    std::optional<QString> failure;
    try {
        co_await m_lists.handle(folder).refresh();
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (!*alive)
        co_return;
    if (failure) {
        logLine(kSource, QStringLiteral("poll of %1 failed: %2").arg(folder, *failure));
        m_schedule.recordFailure();
        // One notice covers a whole run of failures: fail, fail, success, fail shows two. Failures
        // while offline are logged and recorded but not shown, since the offline bar already tells
        // the user.
        if (!m_values.isOffline.value() && !m_pollFailureShown) {
            m_pollFailureShown = true;
            showOrange(status_text::pollFailed());
        }
    } else {
        m_schedule.recordSuccess();
        m_pollFailureShown = false;
    }
    m_schedule.scheduleNext(generation);
}

// Pulls inbound mail unless offline, reads the unread inbox, counts each account's folder, and
// publishes the results together at the end. A failing step does not stop the others: after a
// failed pull the counts come from what the store holds. Many triggers start this, so runs can
// overlap; the number taken at the start lets only the newest one publish.
QCoro::Task<void> MailPolling::countUnread()
{
    const auto alive = m_tasks.aliveToken();
    const quint64 run = ++m_countRun;
    ScaffoldBackend& backend = m_backend;
    if (!m_values.isOffline.value()) {
        std::optional<QString> failure;
        try {
            co_await backend.pullInboundMail();
        } catch (const std::exception& error) {
            failure = textOf(error);
        }
        if (!*alive)
            co_return;
        if (failure) {
            logLine(kSource, QStringLiteral("inbound pull failed (non-fatal): ") + *failure);
            if (!m_pullFailureShown) {
                m_pullFailureShown = true;
                showOrange(status_text::pollFailed());
            }
        } else {
            m_pullFailureShown = false;
        }
    }

    std::optional<QList<Message>> inbox;
    try {
        inbox = co_await backend.unreadInboxMessages(QStringLiteral("inbox"));
    } catch (const std::exception& error) {
        logLine(kSource, QStringLiteral("failed to count unread inbox messages: ") + textOf(error));
    }
    if (!*alive)
        co_return;

    std::map<QString, int> perAccount;
    // A copy, because the account list may change while the loop is suspended in a co_await.
    const QList<MailAccount> accounts = m_values.mailAccounts.value();
    for (const MailAccount& account : accounts) {
        if (!account.incoming)
            continue;
        try {
            co_await backend.ensureAccountFolder(account.id);
            const int count = co_await backend.unreadInboxCount(accountFolder(account.id));
            perAccount[account.id] = count;
        } catch (const std::exception& error) {
            logLine(kSource, QStringLiteral("failed to count unread for %1: %2").arg(account.label, textOf(error)));
        }
        if (!*alive)
            co_return;
    }

    // An older run that ends after a newer one started would show counts already stale.
    if (run != m_countRun)
        co_return;
    // When the inbox could not be read, its previous count stays and nothing is announced. The
    // account counts are replaced as a whole, so an account whose count failed has no entry until
    // a later run succeeds.
    if (inbox) {
        m_inboxUnread = static_cast<int>(inbox->size());
        announceNewMail(*inbox);
    }
    m_accountUnread = std::move(perAccount);
    emit unreadChanged();
}

void MailPolling::announceNewMail(const QList<Message>& unread)
{
    QList<Message> fresh;
    for (const Message& message : unread) {
        if (m_announced.contains(message.id))
            continue;
        // The id is recorded before the spam check and before the notification setting is
        // consulted. So mail seen while notifications are off is not announced when they are
        // turned on later, nor is marked mail whose subject changes afterwards.
        m_announced.insert(message.id);
        // Mail the sync filed as spam has left the inbox; a subject still marked is not news.
        if (!message.subject.startsWith(QLatin1String("[SPAM] ")))
            fresh.append(message);
    }
    // What is unread when the window opens was there before: only later arrivals are new.
    const bool first = !m_announcedBaseline;
    m_announcedBaseline = true;
    if (first || fresh.isEmpty() || !newMailNotifications().value())
        return;
    // Above the limit a single notification stands for all of them, naming each sender once: mail
    // from A, B and A again lists "A, B" under a title with the full count.
    if (fresh.size() > kNotificationsAtOnce) {
        QStringList senders;
        for (const Message& message : fresh)
            if (const QString name = displayName(message.from); !senders.contains(name))
                senders.append(name);
        m_backend.showDesktopNotification(status_text::newMessagesTitle(static_cast<int>(fresh.size())),
            senders.join(QStringLiteral(", ")));
        return;
    }
    for (const Message& message : fresh)
        m_backend.showDesktopNotification(
            displayName(message.from), message.subject.isEmpty() ? status_text::noSubject() : message.subject);
}

// A failed account load is reported but does not keep the selected page from loading; offline,
// only the page is loaded.
QCoro::Task<void> MailPolling::loadAccountsAndPage()
{
    const auto alive = m_tasks.aliveToken();
    if (!m_values.isOffline.value()) {
        std::optional<QString> failure;
        try {
            co_await m_backend.loadMailAccounts();
        } catch (const std::exception& error) {
            failure = textOf(error);
        }
        if (!*alive)
            co_return;
        if (failure) {
            logLine(kSource, QStringLiteral("failed to load email accounts: ") + *failure);
            showOrange(status_text::accountsLoadFailed());
        }
    }
    co_await loadSelectedPage();
}

QCoro::Task<void> MailPolling::reload()
{
    const auto alive = m_tasks.aliveToken();
    co_await loadAccountsAndPage();
    if (!*alive)
        co_return;
    m_tasks.start(QStringLiteral("unread count"), countUnread());
    m_tasks.start(QStringLiteral("claimed address refresh"), m_backend.refreshClaimedAddress());
    // The folder is asked for after the load, so the one shown now is refreshed even if the user
    // switched meanwhile.
    if (const auto folder = m_refreshableFolder())
        m_tasks.start(QStringLiteral("refresh after reconnect"), m_lists.handle(*folder).refresh());
}

QCoro::Task<void> MailPolling::retry()
{
    const auto alive = m_tasks.aliveToken();
    m_offlineBar.reset(); // the action closed it
    co_await m_backend.reconcileIfOffline();
    if (!*alive || !m_values.isOffline.value())
        co_return; // back online: the offline reaction reloads
    // Still offline: the notice stays until the connection returns.
    onOfflineChanged();
    // Offline, this reloads the page and recounts from the store; the account load is skipped.
    co_await reload();
}

void MailPolling::onAccountsChanged()
{
    const auto entries = menuLayout(m_values.mailAccounts.value());
    const QString page = selectedPageId().value();
    // When the account that owned the selected page is gone, no menu entry owns that page any
    // more, so the selection falls back to the inbox.
    if (std::none_of(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.owns(page); }))
        m_tasks.start(QStringLiteral("page reset"), setSelectedPage(QStringLiteral("inbox")));
    m_tasks.start(QStringLiteral("unread count"), countUnread());
}

void MailPolling::onOfflineChanged()
{
    const bool offline = m_values.isOffline.value();
    if (offline) {
        if (m_offlineBar && m_snackBar.isOpen(*m_offlineBar))
            return;
        // The bar can outlive this object, so its action checks the alive token before using
        // `this`.
        m_offlineBar = m_snackBar.show({ status_text::noInternet(), SnackBar::Style::Orange, 0, status_text::retry(),
            [this, alive = m_tasks.aliveToken()] {
                if (*alive)
                    m_tasks.start(QStringLiteral("retry"), retry());
            } });
    } else if (m_lastOffline || m_offlineBar) {
        if (m_offlineBar)
            m_snackBar.close(*m_offlineBar);
        m_offlineBar.reset();
        // Changes queued while offline start going out before the reload is started.
        m_tasks.start(QStringLiteral("queue drain"), m_backend.drainPendingOps());
        m_tasks.start(QStringLiteral("reload"), reload());
    }
    m_lastOffline = offline;
}

// m_reconnectShown maps an account id to its bar. The first pass closes the bars of accounts that
// no longer need a sign-in, the second opens one for accounts that newly do. An entry stays even
// if the user closes the bar, so the notice does not return until the account has left the set and
// entered it again.
void MailPolling::onReconnectChanged()
{
    const QSet<QString> needing = m_values.accountsNeedingReconnect.value();
    for (auto it = m_reconnectShown.begin(); it != m_reconnectShown.end();) {
        if (needing.contains(it->first)) {
            ++it;
        } else {
            m_snackBar.close(it->second);
            it = m_reconnectShown.erase(it);
        }
    }
    for (const MailAccount& account : m_values.mailAccounts.value()) {
        if (!needing.contains(account.id) || m_reconnectShown.count(account.id))
            continue;
        m_reconnectShown[account.id] = m_snackBar.show({ status_text::reconnectNeeded(account.label),
            SnackBar::Style::Orange, 0, status_text::signIn(), [this, account, alive = m_tasks.aliveToken()] {
                if (*alive)
                    m_backend.reconnectAccount(account);
            } });
    }
}

// Only ids missing from the previous set get a notice: going from {a} to {a, b} reports b alone.
// An account that recovers and fails again is reported again.
void MailPolling::onDeleteFailingChanged()
{
    const QSet<QString> failing = m_values.accountsDeleteFailing.value();
    for (const QString& id : failing)
        if (!m_lastDeleteFailing.contains(id))
            showOrange(status_text::deleteFailing(status_text::accountLabel(m_values.mailAccounts.value(), id)));
    m_lastDeleteFailing = failing;
}

void MailPolling::onPullFailingChanged()
{
    const QSet<QString> failing = m_values.accountsPullFailing.value();
    for (const QString& id : failing)
        if (!m_lastPullFailing.contains(id))
            showOrange(status_text::pullFailing(status_text::accountLabel(m_values.mailAccounts.value(), id)));
    m_lastPullFailing = failing;
}

void MailPolling::onProgressChanged()
{
    const auto& fetch = m_values.accountFetchProgress.value();
    const auto& load = folderLoadProgress().value();
    const bool busy = !fetch.isEmpty() || !load.isEmpty();
    const QList<MailAccount>& accounts = m_values.mailAccounts.value();
    // Account fetches take precedence over folder loads when both are running.
    const QString text = (!fetch.isEmpty() || load.isEmpty()) ? status_text::fetchText(fetch, accounts)
                                                               : status_text::loadText(load, accounts);
    // The stored id may belong to a bar that has already closed, so it is checked with isOpen().
    // If work is still going on then, the next progress change opens a new bar.
    const bool open = m_progressBar && m_snackBar.isOpen(*m_progressBar);
    if (busy && !open)
        m_progressBar = m_snackBar.show({ text, SnackBar::Style::Green, kProgressMs, {}, {} });
    else if (busy)
        m_snackBar.setText(*m_progressBar, text);
    else if (open) {
        m_snackBar.close(*m_progressBar);
        m_progressBar.reset();
    }
}

void MailPolling::updatePushWatch()
{
    // The inbox is watched whatever is shown. With "work" shown the list is inbox, work; with the
    // inbox shown it is the inbox alone. The fixed order lets the comparison below skip a needless
    // new watch.
    QStringList folders { QStringLiteral("inbox") };
    if (const auto shown = m_refreshableFolder(); shown && !folders.contains(*shown))
        folders.append(*shown);
    if (folders == m_watched)
        return;
    m_watched = folders;
    m_backend.watchFolders(folders, [this, alive = m_tasks.aliveToken()](const QString& folder) {
        if (*alive)
            onPushed(folder);
    });
}

void MailPolling::onPushed(const QString& folder)
{
    if (!m_started || m_values.isOffline.value())
        return;
    // New inbox mail: the count, the menu and the desktop notifications follow at once.
    if (folder == QLatin1String("inbox"))
        m_tasks.start(QStringLiteral("unread count"), countUnread());
    if (m_refreshableFolder() != folder)
        return;
    // A push during a running refresh only leaves a mark, so three pushes in that time cause one
    // more round, not three refreshes side by side.
    if (m_pushRefreshing.contains(folder)) {
        m_pushAgain.insert(folder);
        return;
    }
    m_tasks.start(QStringLiteral("pushed change"), refreshPushed(folder));
}

QCoro::Task<void> MailPolling::refreshPushed(QString folder)
{
    const auto alive = m_tasks.aliveToken();
    m_pushRefreshing.insert(folder);
    do {
        // The mark is cleared before the refresh, not after it; otherwise a push that arrives
        // during the refresh would be lost.
        m_pushAgain.remove(folder);
        MessageListHandle* list = m_lists.find(folder);
        // Leaves by `break` rather than co_return, so that the cleanup after the loop runs; a
        // folder left in m_pushRefreshing would have its later pushes marked but not refreshed.
        if (!list || !list->shown() || loadingFolders().value().contains(folder))
            break;
        try {
            co_await list->refresh();
        } catch (const std::exception& error) {
            // The next poll tries again and counts its own failures.
            if (*alive)
                logLine(kSource, QStringLiteral("refresh of %1 after a pushed change failed: %2").arg(folder, textOf(error)));
        }
        if (!*alive)
            co_return;
    } while (m_pushAgain.contains(folder));
    m_pushRefreshing.remove(folder);
    m_pushAgain.remove(folder);
}

void MailPolling::showOrange(const QString& text)
{
    // The id of the bar is not kept, so these notices cannot be updated or closed from here.
    m_snackBar.show({ text, SnackBar::Style::Orange, kNoticeMs, {}, {} });
}

} // namespace corvane
