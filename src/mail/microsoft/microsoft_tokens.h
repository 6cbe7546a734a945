#pragma once
// The token holder of Microsoft accounts (`microsoftTokens`): access tokens cached in
// memory only, refreshed from the refresh token stored in the Pod when they come within
// 120 seconds of expiry, one refresh at a time per account, refresh tokens rotated as the
// platform hands out new ones. Accounts whose sign-in the user must renew are published
// in `accountsNeedingReconnect`.

#include "base/observable.h"
#include "mail/microsoft/microsoft_oauth.h"
#include "model/mail_account.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class SharedRun;

/// Where refresh tokens are kept ("external-oauth.ttl" through the account store).
class OAuthRefreshTokenStore {
public:
    virtual ~OAuthRefreshTokenStore() = default;
    virtual QCoro::Task<std::optional<QString>> readOAuthRefreshToken(QString accountId) = 0;
    /// None removes the token.
    virtual QCoro::Task<void> writeOAuthRefreshToken(QString accountId, std::optional<QString> token) = 0;
};

/// Ids of the accounts whose Microsoft sign-in must be renewed by the user.
Observable<QSet<QString>>& accountsNeedingReconnect();

class MicrosoftTokens {
public:
    /// Both must outlive the holder.
    MicrosoftTokens(MicrosoftIdentity& identity, OAuthRefreshTokenStore& store);
    ~MicrosoftTokens();
    MicrosoftTokens(const MicrosoftTokens&) = delete;
    MicrosoftTokens& operator=(const MicrosoftTokens&) = delete;

    /// A valid access token for the account, refreshed when needed; callers that arrive
    /// during a refresh share it. Throws MicrosoftReconnectNeeded (the user must sign in
    /// again; the account is then in `accountsNeedingReconnect`) or MicrosoftSignInException.
    QCoro::Task<QString> accessToken(MailAccount account);
    /// Stores the set's refresh token and caches the set (after an interactive sign-in).
    /// Throws MicrosoftSignInException when the set has no refresh token.
    QCoro::Task<void> remember(QString accountId, MicrosoftTokenSet set);
    /// Drops the cached access token (a server rejected it); the next use refreshes.
    void invalidate(const QString& accountId);
    /// Forgets every cached token and refresh in progress (sign-out).
    void reset();

    /// Refresh tokens this process got but could not store yet (the Pod write failed):
    /// kept so the next refresh uses the live one instead of the spent one in the Pod.
    bool hasUnsavedRefreshToken(const QString& accountId) const { return m_unsaved.contains(accountId); }

private:
    struct Refresh;
    QCoro::Task<QString> _refresh(MailAccount account);
    QCoro::Task<void> storeRefreshToken(QString accountId, QString token);

    MicrosoftIdentity& m_identity;
    OAuthRefreshTokenStore& m_store;
    QHash<QString, MicrosoftTokenSet> m_cache;
    QHash<QString, std::shared_ptr<Refresh>> m_refreshes;
    QHash<QString, QString> m_unsaved;
};

/// The signed-in user's token holder, which the shared mail transport asks for Microsoft
/// accounts' access tokens; none while nobody is signed in.
MicrosoftTokens* microsoftTokens();

/// Makes a holder the process's `microsoftTokens()` for as long as it lives (whoever owns
/// the signed-in user's account store keeps one; the program has one user at a time).
class MicrosoftTokensInUse {
public:
    explicit MicrosoftTokensInUse(MicrosoftTokens& holder);
    ~MicrosoftTokensInUse();
    MicrosoftTokensInUse(const MicrosoftTokensInUse&) = delete;
    MicrosoftTokensInUse& operator=(const MicrosoftTokensInUse&) = delete;

private:
    MicrosoftTokens* m_previous;
};

/// Marks or unmarks an account; publishes only when membership changes.
void _setNeedsReconnect(const QString& accountId, bool flag);

} // namespace corvane
