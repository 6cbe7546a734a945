/*
 * Keeps four process-wide values about the user's claimed address, each created on first use and
 * living until the program ends. refreshClaimedAddress() fills three of them from the server;
 * resetAccountState() puts all four back.
 */
#include "mail/service/account_state.h"

#include "base/log.h"
#include "mail/service/connectivity_state.h"
#include "mail/service/corvane_server_api.h"

namespace corvane {

Observable<std::optional<QString>>& claimedAddress()
{
    static Observable<std::optional<QString>> value;
    return value;
}

Observable<bool>& claimedAddressChecked()
{
    static Observable<bool> value(false);
    return value;
}

Observable<bool>& claimedAddressCheckFailed()
{
    static Observable<bool> value(false);
    return value;
}

Observable<bool>& claimBannerDismissed()
{
    static Observable<bool> value(false);
    return value;
}

QCoro::Task<void> refreshClaimedAddress(CorvaneServerApi& api)
{
    if (isOffline().value())
        co_return;
    try {
        const std::optional<QString> address = co_await api.getMyClaimedAddress();
        claimedAddress().set(address);
        claimedAddressCheckFailed().set(false);
    } catch (const std::exception& error) {
        logLine(u"account_state", QStringLiteral("failed to check claimed address: %1").arg(QString::fromUtf8(error.what())));
        // The address found by an earlier check is kept; a failed lookup doesn't mean there is
        // none.
        claimedAddressCheckFailed().set(true);
    }
    // Set last, so whoever sees true finds the result of the check already in the other values.
    claimedAddressChecked().set(true);
}

void resetAccountState()
{
    claimedAddress().set(std::nullopt);
    claimedAddressChecked().set(false);
    claimedAddressCheckFailed().set(false);
    claimBannerDismissed().set(false);
}

} // namespace corvane
