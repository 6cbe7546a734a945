#pragma once
// The external account store (module external_accounts): the accounts, their OAuth refresh
// tokens and the sync cursors of their folders, in three small JSON files in the Pod's data
// folder, each encrypted by the Pod client:
//   "external-accounts.ttl"    {"version": 1, "accounts": [MailAccount JSON, in the order added]}
//   "external-oauth.ttl"       {accountId: {"native": refresh token}}
//   "external-sync-state.ttl"  {syncCursorKey: cursor object}
// Nothing of it is kept on the device. The observable `mailAccounts` holds the last list
// loaded or written.
//
// Every change of a file goes through that file's queue and starts from a fresh read, so
// changes that overlap in time never lose each other. Only a file the Pod reports as not
// found reads as empty; any other failure (access, network, a file that cannot be
// decrypted or is not a JSON object) fails the operation and nothing is written after it.

#include "base/observable.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "model/mail_account.h"
#include "pod/client/pod_client.h"
#include "pod/keys/async_mutex.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class PodMailStore;

/// The accounts last loaded or written; empty after sign-out until the next load.
Observable<QList<MailAccount>>& mailAccounts();

/// The account id alone for "inbox"; "{accountId}/{role}" for the other roles.
QString syncCursorKey(const QString& accountId, const QString& role);

/// 6 lowercase hexadecimal digits from the system's secure random source.
QString newAccountId();

inline constexpr char kAccountsFileName[] = "external-accounts.ttl";
inline constexpr char kOAuthFileName[] = "external-oauth.ttl";
inline constexpr char kSyncStateFileName[] = "external-sync-state.ttl";

class ExternalAccounts final : public OAuthRefreshTokenStore {
public:
    /// Both must outlive the store. `mail` deletes the accounts' Pod folders.
    ExternalAccounts(pod::PodClient& pod, PodMailStore& mail);
    ~ExternalAccounts() override;
    ExternalAccounts(const ExternalAccounts&) = delete;
    ExternalAccounts& operator=(const ExternalAccounts&) = delete;

    // --- Accounts ---

    /// The stored accounts (published in `mailAccounts`). An account of the wrong shape
    /// fails the whole load; none is ever dropped silently.
    QCoro::Task<QList<MailAccount>> loadMailAccounts();
    /// Adds the account, or replaces the one with its id. A changed incoming server resets
    /// the sync cursors of every role, a changed folder path that role's; the Pod folders of
    /// reset roles other than the inbox are deleted once the new list is written.
    QCoro::Task<void> saveMailAccount(MailAccount account);
    /// Writes the list whole and publishes it.
    QCoro::Task<void> _writeAccounts(QList<MailAccount> list);
    /// Removes the account with everything of it: the list entry, cursors, tokens, whatever
    /// the removal listeners hold (cached access tokens, queued operations), and its Pod
    /// folders. Throws when some of its folders could not be deleted (run it again).
    QCoro::Task<void> removeMailAccount(MailAccount account);
    /// Sign-out: `mailAccounts` becomes empty; no file is touched.
    void clearMailAccounts();
    /// Called with the id of every account removed (after its tokens and cursors are gone).
    void addRemovalListener(std::function<void(const QString& accountId)> listener);

    // --- Refresh tokens ---

    QCoro::Task<std::optional<QString>> readOAuthRefreshToken(QString accountId) override;
    QCoro::Task<void> writeOAuthRefreshToken(QString accountId, std::optional<QString> token) override;
    QCoro::Task<void> forgetOAuthTokens(QString accountId);

    // --- Sync cursors ---

    QCoro::Task<std::optional<Json>> readSyncCursor(QString key);
    QCoro::Task<void> writeSyncCursor(QString key, std::optional<Json> cursor);
    QCoro::Task<void> _clearSyncCursors(QString accountId, QStringList roles);

    /// The file's object; an empty object only when the Pod reports it as not found.
    QCoro::Task<Json> _readJsonFile(QString name);
    QCoro::Task<void> _writeJsonFile(QString name, Json object);

private:
    std::shared_ptr<pod::AsyncMutex> queueOf(const QString& name);
    QCoro::Task<QList<MailAccount>> readAccounts();
    QCoro::Task<void> writeAccountsUnlocked(QList<MailAccount> list);
    QCoro::Task<void> forgetEverythingOf(MailAccount account);

    pod::PodClient& m_pod;
    PodMailStore& m_mail;
    QObject m_context;
    QHash<QString, std::shared_ptr<pod::AsyncMutex>> m_queues;
    std::vector<std::function<void(const QString&)>> m_removalListeners;
};

} // namespace corvane
