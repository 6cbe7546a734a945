#pragma once
// What the main window calls in the rest of the program, and the values it watches. The
// program passes the real services; view-model tests pass scripted ones.

#include "base/observable.h"
#include "model/mail_account.h"
#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>

namespace corvane {

class ScaffoldBackend {
public:
    virtual ~ScaffoldBackend() = default;

    /// The main window's machinery starts (after unlock) and stops (sign-out): what lives
    /// exactly that long on the backend's side (the Microsoft token holder) comes and goes.
    virtual void beginSession() { }
    virtual void endSession() { }
    /// Starts watching whether the mail service can be reached (`isOffline`).
    virtual QCoro::Task<void> watchConnectivity() = 0;
    /// While offline, asks again whether the service can be reached (poll tick, "Retry").
    virtual QCoro::Task<void> reconcileIfOffline() = 0;
    /// Reads the external accounts into `mailAccounts`.
    virtual QCoro::Task<void> loadMailAccounts() = 0;
    /// Moves mail the service holds for the claimed address into the Pod inbox.
    virtual QCoro::Task<void> pullInboundMail() = 0;
    virtual QCoro::Task<void> refreshClaimedAddress() = 0;
    virtual QCoro::Task<int> unreadInboxCount(QString folder) = 0;
    /// The unread messages of a receiving folder (synced as for the count).
    virtual QCoro::Task<QList<Message>> unreadInboxMessages(QString folder) = 0;
    /// The text of the product's changelog (the version check); throws when it cannot be read.
    virtual QCoro::Task<QString> fetchChangelog() = 0;
    /// A notification through the platform's notification service; nothing where there is none.
    virtual void showDesktopNotification(const QString& title, const QString& body) = 0;
    virtual QCoro::Task<void> ensureAccountFolder(QString accountId) = 0;
    /// Watches exactly these folders for the changes the Pod's server pushes, calling
    /// `changed` with the folder id of each; an empty list stops watching. Where the server
    /// pushes nothing, or while its channel is down, nothing is called: polling goes on.
    virtual void watchFolders(QStringList folders, std::function<void(const QString& folder)> changed) = 0;

    // Pulling the external accounts' mail and carrying queued deletions out on their
    // servers: the poll tick, the reconnect reload and the account notices meet them
    // here and nowhere else.
    /// Pulls every receiving account; the number of new messages.
    virtual QCoro::Task<int> pullAllAccountsMail(std::optional<QString> visibleFolder) = 0;
    virtual QCoro::Task<void> drainPendingOps() = 0;
    /// Signs an account whose Microsoft sign-in expired in again.
    virtual void reconnectAccount(const MailAccount& account) = 0;
    /// Sign-out: forgets the account list held in memory.
    virtual QCoro::Task<void> clearMailAccounts() = 0;
};

/// The process-wide values the main window watches.
struct ScaffoldValues {
    Observable<QList<MailAccount>>& mailAccounts;
    Observable<bool>& isOffline;
    Observable<std::optional<QString>>& claimedAddress;
    Observable<bool>& claimedAddressCheckFailed;
    Observable<QSet<QString>>& accountsNeedingReconnect;
    Observable<QSet<QString>>& accountsPullFailing;
    Observable<QSet<QString>>& accountsDeleteFailing;
    /// Account folder id to messages fetched so far.
    Observable<QMap<QString, int>>& accountFetchProgress;
};

} // namespace corvane
