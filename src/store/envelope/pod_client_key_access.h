#pragma once
// Envelopes' and the local cache's view of the signed-in user's Pod client.

#include "pod/client/pod_client.h"
#include "store/envelope/mail_key_access.h"

#include <memory>

namespace corvane::store {

/// Access through `pod`, which must outlive the returned object (install it with
/// `setMailKeyAccess` after sign-in and replace it before the Pod client goes away).
std::shared_ptr<MailKeyAccess> makePodClientKeyAccess(pod::PodClient& pod);

} // namespace corvane::store
