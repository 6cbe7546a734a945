/*
 * Serves access tokens from a per-account cache and, on a miss, runs one refresh whose result
 * concurrent callers wait for. A refresh prefers a token in m_unsaved over the stored one, sends
 * it to the token endpoint, caches the answer and then writes a rotated refresh token back. An
 * account with no usable refresh token enters the observable reconnect set, and a successful
 * refresh or remember() takes it out again.
 */
#include "mail/microsoft/microsoft_tokens.h"

#include "base/log.h"
#include "store/shared_run.h"

namespace corvane {
namespace {

constexpr qint64 kExpiryMarginSeconds = 120;

MicrosoftTokens*& holderInUse()
{
    static MicrosoftTokens* holder = nullptr;
    return holder;
}

} // namespace

MicrosoftTokens* microsoftTokens()
{
    return holderInUse();
}

// The previous holder is saved in the initialiser, before the body replaces it. Nested instances
// must therefore be destroyed in reverse order, or an older holder is put back too early.
MicrosoftTokensInUse::MicrosoftTokensInUse(MicrosoftTokens& holder) : m_previous(holderInUse())
{
    holderInUse() = &holder;
}

MicrosoftTokensInUse::~MicrosoftTokensInUse()
{
    holderInUse() = m_previous;
}

// Shared between the coroutine that refreshes and those waiting for it. The token is written
// before the run finishes, so a waiter finds it filled in after a success.
struct MicrosoftTokens::Refresh {
    std::shared_ptr<SharedRun> run = std::make_shared<SharedRun>();
    QString accessToken;
};

Observable<QSet<QString>>& accountsNeedingReconnect()
{
    static Observable<QSet<QString>> value;
    return value;
}

void _setNeedsReconnect(const QString& accountId, bool flag)
{
    accountsNeedingReconnect().update([&](QSet<QString>& ids) {
        if (flag)
            ids.insert(accountId);
        else
            ids.remove(accountId);
    });
}

MicrosoftTokens::MicrosoftTokens(MicrosoftIdentity& identity, OAuthRefreshTokenStore& store)
    : m_identity(identity), m_store(store)
{
}

MicrosoftTokens::~MicrosoftTokens() = default;

void MicrosoftTokens::invalidate(const QString& accountId)
{
    m_cache.remove(accountId);
}

void MicrosoftTokens::reset()
{
    // Dropping the entries does not stop a refresh under way: its coroutine holds its own pointer
    // and still finishes the run for its waiters.
    m_cache.clear();
    m_refreshes.clear();
    m_unsaved.clear();
}

QCoro::Task<QString> MicrosoftTokens::accessToken(MailAccount account)
{
    const QString id = account.id;
    // With the margin of 120 seconds, a token expiring at 12:10:00 is served up to 12:07:59; at
    // 12:08:00 the strict comparison fails and a refresh starts.
    if (const auto cached = m_cache.constFind(id); cached != m_cache.constEnd()
        && cached->expiresAt > QDateTime::currentDateTimeUtc().addSecs(kExpiryMarginSeconds)) {
        co_return QString(cached->accessToken);
    }
    if (const std::shared_ptr<Refresh> running = m_refreshes.value(id)) {
        co_await SharedRun::wait(running->run);
        co_return QString(running->accessToken);
    }

    const auto refresh = std::make_shared<Refresh>();
    // Registered before the first suspension, so a caller arriving while the request is pending
    // joins this run instead of spending the refresh token a second time.
    m_refreshes.insert(id, refresh);
    std::exception_ptr failure;
    try {
        refresh->accessToken = co_await _refresh(account);
    } catch (...) {
        // Held rather than thrown at once, so that the entry is removed and the waiters are
        // released after a failure too.
        failure = std::current_exception();
    }
    // After reset() the entry may be gone or belong to a newer refresh, which must stay. Removal
    // comes before finish(), so a caller that asks again once the run has ended does not join it.
    if (m_refreshes.value(id) == refresh)
        m_refreshes.remove(id);
    refresh->run->finish(failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return QString(refresh->accessToken);
}

QCoro::Task<QString> MicrosoftTokens::_refresh(MailAccount account)
{
    std::optional<QString> stored = m_unsaved.value(account.id);
    // value() gives an empty string for an account without an entry, so it is the emptiness test
    // that sends the lookup on to the store.
    if (!stored || stored->isEmpty())
        stored = co_await m_store.readOAuthRefreshToken(account.id);
    if (!stored || stored->isEmpty()) {
        _setNeedsReconnect(account.id, true);
        throw MicrosoftReconnectNeeded(QStringLiteral("Sign in to %1 again on this device.").arg(account.label));
    }

    const MicrosoftIdentitySettings& settings = m_identity.settings();
    MicrosoftTokenSet set;
    try {
        set = co_await m_identity._tokenRequest({
            {QStringLiteral("client_id"), settings.clientId},
            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("refresh_token"), *stored},
            {QStringLiteral("scope"), settings.scopeText()},
        });
    } catch (const MicrosoftReconnectNeeded& error) {
        logLine(u"MicrosoftTokens", QStringLiteral("%1 needs Reconnect: %2").arg(account.label, error.message()));
        _setNeedsReconnect(account.id, true);
        throw MicrosoftReconnectNeeded(
            QStringLiteral("Your sign-in to %1 has expired. Reconnect it to keep sending and receiving.").arg(account.label));
    }

    // Cached first: the access token is good even if storing the rotated refresh token fails.
    m_cache.insert(account.id, set);
    if (set.refreshToken && *set.refreshToken != *stored)
        co_await storeRefreshToken(account.id, *set.refreshToken);
    _setNeedsReconnect(account.id, false);
    co_return QString(set.accessToken);
}

QCoro::Task<void> MicrosoftTokens::storeRefreshToken(QString accountId, QString token)
{
    // The platform has already spent the old token: keep the new one in memory until it is
    // stored, so that this process does not lock itself out after a passing Pod failure.
    m_unsaved.insert(accountId, token);
    try {
        co_await m_store.writeOAuthRefreshToken(accountId, token);
        // A newer token may have replaced this one while the write was suspended; that one has to
        // stay until its own write succeeds.
        if (m_unsaved.value(accountId) == token)
            m_unsaved.remove(accountId);
    } catch (const std::exception& error) {
        logLine(u"MicrosoftTokens",
                QStringLiteral("could not store the renewed sign-in of account %1 yet: %2").arg(accountId, QString::fromUtf8(error.what())));
    }
}

QCoro::Task<void> MicrosoftTokens::remember(QString accountId, MicrosoftTokenSet set)
{
    if (!set.refreshToken || set.refreshToken->isEmpty())
        throw MicrosoftSignInException(QStringLiteral("Microsoft returned no refresh token (is offline_access granted?)."));
    // Unlike in storeRefreshToken, a failed write reaches the caller, and the cache and the
    // reconnect mark stay unchanged.
    co_await m_store.writeOAuthRefreshToken(accountId, *set.refreshToken);
    // A leftover unsaved token would otherwise be preferred by _refresh over the one just stored.
    m_unsaved.remove(accountId);
    m_cache.insert(accountId, set);
    _setNeedsReconnect(accountId, false);
}

} // namespace corvane
