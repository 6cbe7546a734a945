/*
 * Stands in for the services behind the main window: a test sets the observables, counts and
 * failures, runs the view model, then reads the counters and lists to see what was called. The
 * fake changes observables itself only when reconciling and when clearing accounts. Together with
 * the manual timer this lets a test walk through polling step by step without real time passing.
 */
#pragma once
// What the main window calls, scripted for its view-model tests: the watched values held
// here, unread counts and failures set by the test, calls counted; and a poll timer that
// fires only when the test says so.

#include "app/scaffold/poll_schedule.h"
#include "app/scaffold/scaffold_backend.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::test {

// Has no open or closed state: whoever waits is released by the next `opened`, and one emitted
// earlier does not count.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class FakeScaffoldBackend final : public ScaffoldBackend {
public:
    Observable<QList<MailAccount>> mailAccounts;
    Observable<bool> isOffline { false };
    Observable<std::optional<QString>> claimedAddress;
    Observable<bool> claimedAddressCheckFailed { false };
    Observable<QSet<QString>> accountsNeedingReconnect;
    Observable<QSet<QString>> accountsPullFailing;
    Observable<QSet<QString>> accountsDeleteFailing;
    Observable<QMap<QString, int>> accountFetchProgress;

    ScaffoldValues values()
    {
        // The order has to follow the fields of `ScaffoldValues`. Several entries have the same
        // type, so swapping two of them would still compile and feed the wrong value to the view
        // model.
        return { mailAccounts, isOffline, claimedAddress, claimedAddressCheckFailed, accountsNeedingReconnect,
            accountsPullFailing, accountsDeleteFailing, accountFetchProgress };
    }

    QHash<QString, int> unread; // folder -> count
    /// When set for a folder, its unread messages (else `unread` made-up ones).
    QHash<QString, QList<Message>> unreadMessages;
    QStringList notifications; // "title | body"
    std::optional<QString> changelog; // none: it cannot be read
    int changelogFetches = 0;
    QHash<QString, QString> countFailures; // folder -> error text
    std::optional<QString> inboundFailure;
    std::optional<QString> accountsFailure;
    /// When set, unread counts wait for it to open (overlapping runs).
    Gate* countGate = nullptr;
    int pulledNew = 0;

    int connectivityWatches = 0;
    int reconciles = 0;
    /// What a reconcile finds: the offline value it sets (none: leaves it).
    std::optional<bool> reconcileFinds;
    int accountLoads = 0;
    int inboundPulls = 0;
    int claimedAddressRefreshes = 0;
    int accountPulls = 0;
    int drains = 0;
    int accountClears = 0;
    QStringList counted;
    QStringList ensured;
    QList<std::optional<QString>> pulledFolders;
    QStringList reconnected;

    QCoro::Task<void> watchConnectivity() override
    {
        ++connectivityWatches;
        co_return;
    }
    QCoro::Task<void> reconcileIfOffline() override
    {
        ++reconciles;
        // Acts only while offline, so a scripted result cannot change the value of a shell that is
        // already online.
        if (reconcileFinds && isOffline.value())
            isOffline.set(*reconcileFinds);
        co_return;
    }
    QCoro::Task<void> loadMailAccounts() override
    {
        // Only counts the call; the accounts are whatever the test put into `mailAccounts`.
        ++accountLoads;
        if (accountsFailure)
            throw std::runtime_error(accountsFailure->toStdString());
        co_return;
    }
    QCoro::Task<void> pullInboundMail() override
    {
        ++inboundPulls;
        if (inboundFailure)
            throw std::runtime_error(inboundFailure->toStdString());
        co_return;
    }
    QCoro::Task<void> refreshClaimedAddress() override
    {
        ++claimedAddressRefreshes;
        co_return;
    }
    QCoro::Task<int> unreadInboxCount(QString folder) override
    {
        counted << folder;
        // Count and failure are read before the wait, so each of several overlapping runs keeps
        // the values from its own start. A run begun with 3 unread still returns 3 if the test
        // sets 5 before opening the gate.
        const int count = unread.value(folder);
        const QString failure = countFailures.value(folder);
        if (countGate)
            co_await qCoro(countGate, &Gate::opened);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        co_return count;
    }
    QCoro::Task<QList<Message>> unreadInboxMessages(QString folder) override
    {
        // Goes through the count, so this call is also entered in `counted`, waits at the gate and
        // throws the folder's scripted failure.
        const int count = co_await unreadInboxCount(folder);
        // Messages set by the test are returned as they are, even if their number differs from
        // `unread`.
        if (unreadMessages.contains(folder))
            co_return unreadMessages.value(folder);
        QList<Message> made;
        // Ids are built from folder and index, so a count of 2 for "inbox" gives "inbox-0" and
        // "inbox-1", the same on each call.
        for (int i = 0; i < count; ++i) {
            Message message;
            message.id = QStringLiteral("%1-%2").arg(folder).arg(i);
            made.append(message);
        }
        co_return made;
    }
    QCoro::Task<QString> fetchChangelog() override
    {
        ++changelogFetches;
        if (!changelog)
            throw std::runtime_error("offline");
        co_return *changelog;
    }
    void showDesktopNotification(const QString& title, const QString& body) override
    {
        notifications << title + QStringLiteral(" | ") + body;
    }
    QCoro::Task<void> ensureAccountFolder(QString accountId) override
    {
        ensured << accountId;
        co_return;
    }
    QStringList watched;
    std::function<void(const QString&)> pushed; // the server reports a change
    void watchFolders(QStringList folders, std::function<void(const QString&)> changed) override
    {
        // A later call replaces both the folders and the callback. Nothing is reported until the
        // test calls `pushed` itself.
        watched = std::move(folders);
        pushed = std::move(changed);
    }
    QCoro::Task<int> pullAllAccountsMail(std::optional<QString> visibleFolder) override
    {
        ++accountPulls;
        // An empty value is recorded too, so tests can tell a pull without a visible folder from
        // no pull at all.
        pulledFolders << visibleFolder;
        co_return pulledNew;
    }
    QCoro::Task<void> drainPendingOps() override
    {
        ++drains;
        co_return;
    }
    void reconnectAccount(const MailAccount& account) override { reconnected << account.id; }
    QCoro::Task<void> clearMailAccounts() override
    {
        ++accountClears;
        // Setting the observable, and not just counting, lets the view model see the accounts
        // disappear as it would on sign-out.
        mailAccounts.set({});
        co_return;
    }
};

/// Fires only through fire(); remembers the delays it was started with.
class ManualPollTimer final : public PollTimer {
public:
    QList<int> delays;
    // Empty means not armed; at most one callback is held at a time.
    std::function<void()> pending;

    void start(int delayMs, std::function<void()> fire) override
    {
        delays << delayMs;
        // Starting again replaces the waiting callback without running it, while `delays` keeps
        // the whole history.
        pending = std::move(fire);
    }
    void cancel() override { pending = nullptr; }
    bool armed() const { return static_cast<bool>(pending); }
    void fire()
    {
        // Emptied before the callback runs, because a poll may start the timer again from inside
        // it; clearing afterwards would throw away that new callback. With nothing pending the
        // call does nothing.
        auto run = std::exchange(pending, nullptr);
        if (run)
            run();
    }
};

} // namespace corvane::test
