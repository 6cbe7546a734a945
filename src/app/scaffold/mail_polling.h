#pragma once
// What keeps the main window current while it is shown: polling for new mail with jitter
// and back-off (stopped while the window is minimised or hidden), unread counts, loading
// the accounts and the page, and the status notices that the watched values turn into
// snack bars. Lives as long as the main window; stop() or destruction removes every
// listener and cancels the timer.

#include "app/scaffold/menu_layout.h"
#include "app/scaffold/message_list_handles.h"
#include "app/scaffold/poll_schedule.h"
#include "app/scaffold/scaffold_backend.h"
#include "app/shell/observable_property.h"
#include "app/shell/owned_tasks.h"
#include "app/shell/snack_bar.h"

#include <QObject>
#include <QWindow>

#include <functional>
#include <map>

namespace corvane {

class MailPolling : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoticeMs = 8000;
    static constexpr int kProgressMs = 600'000;
    /// More new messages than this at once make one notification instead of one each.
    static constexpr int kNotificationsAtOnce = 3;

    /// `refreshableFolder` tells which folder the window shows that polling may refresh.
    MailPolling(ScaffoldBackend& backend, ScaffoldValues values, SnackBar& snackBar, MessageListHandles& lists,
        PollTimer& timer, JitterSource jitter, std::function<std::optional<QString>()> refreshableFolder,
        QObject* parent = nullptr);
    ~MailPolling() override;

    /// Listens to the values, starts polling and watching connectivity, then loads the
    /// accounts and the page, counts unread mail and refreshes the claimed address.
    void start();
    void stop();

    /// The window became minimised or hidden (stop polling), or shown again (poll now).
    /// Losing the keyboard focus is not leaving the foreground.
    void windowVisibilityChanged(QWindow::Visibility visibility);

    int inboxUnread() const { return m_inboxUnread; }
    const std::map<QString, int>& accountUnread() const { return m_accountUnread; }
    const PollSchedule& schedule() const { return m_schedule; }
    bool foreground() const { return m_schedule.running(); }

    /// Counts unread mail (first pulling the service's inbound mail when online). Runs may
    /// overlap; only the newest run's result is kept.
    QCoro::Task<void> countUnread();
    /// Loads the accounts (when online), then the selected page.
    QCoro::Task<void> loadAccountsAndPage();
    /// After a lost connection came back, or "Retry": accounts, page, counts, claimed
    /// address, and the shown list.
    QCoro::Task<void> reload();
    /// The offline notice's "Retry": asks again whether the service can be reached; while
    /// still offline the notice comes back and the reload runs.
    QCoro::Task<void> retry();
    /// Running count of started background tasks (tests wait for 0).
    int runningTasks() const { return m_tasks.running(); }

signals:
    void unreadChanged();

private:
    void tick(quint64 generation);
    QCoro::Task<void> pullAccounts(std::optional<QString> visibleFolder);
    QCoro::Task<void> refreshForTick(quint64 generation, QString folder);
    void onAccountsChanged();
    void onOfflineChanged();
    void onReconnectChanged();
    void onDeleteFailingChanged();
    void onPullFailingChanged();
    void onProgressChanged();
    /// Watches the inbox and the shown folder for pushed changes.
    void updatePushWatch();
    void onPushed(const QString& folder);
    /// Refreshes a folder's shown list after a pushed change; changes that arrive meanwhile
    /// make one more refresh, not one each.
    QCoro::Task<void> refreshPushed(QString folder);
    void showOrange(const QString& text);
    /// Desktop notifications for unread inbox mail not seen before (after the first count).
    void announceNewMail(const QList<Message>& unread);

    ScaffoldBackend& m_backend;
    ScaffoldValues m_values;
    SnackBar& m_snackBar;
    MessageListHandles& m_lists;
    PollSchedule m_schedule;
    std::function<std::optional<QString>()> m_refreshableFolder;
    ObservableListeners m_listeners;
    OwnedTasks m_tasks;

    int m_inboxUnread = 0;
    std::map<QString, int> m_accountUnread;
    quint64 m_countRun = 0;
    QSet<QString> m_announced; // inbox messages already seen unread
    bool m_announcedBaseline = false;
    bool m_pollFailureShown = false;
    bool m_pullFailureShown = false;
    bool m_started = false;
    bool m_lastOffline = false;
    bool m_lastCheckFailed = false;
    QSet<QString> m_lastPullFailing;
    QSet<QString> m_lastDeleteFailing;
    std::map<QString, SnackBar::Id> m_reconnectShown;
    std::optional<SnackBar::Id> m_offlineBar;
    std::optional<SnackBar::Id> m_progressBar;
    QStringList m_watched;
    QSet<QString> m_pushRefreshing;
    QSet<QString> m_pushAgain;
};

} // namespace corvane
