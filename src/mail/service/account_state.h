#pragma once
// Whether the user has claimed an address at the mail service (module account_state): the
// process-wide values the screens watch, and their refresh.

#include "base/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class CorvaneServerApi;

Observable<std::optional<QString>>& claimedAddress();
/// True once a check of the claimed address has finished, with or without success.
Observable<bool>& claimedAddressChecked();
/// True when the last check failed, false when it succeeded.
Observable<bool>& claimedAddressCheckFailed();
/// Set only by the claim-address banner.
Observable<bool>& claimBannerDismissed();

/// Looks the claimed address up (nothing while offline) and sets the values above. Never throws.
QCoro::Task<void> refreshClaimedAddress(CorvaneServerApi& api);

/// Back to the initial values (sign-out).
void resetAccountState();

} // namespace corvane
