/*
 * Keeps a process-wide set of the mail stores alive now, so that sign-out can reset each one
 * before the shared crypto, caches and observable values.
 */
#include "store/store_reset.h"

#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/mail_store_values.h"
#include "store/pod_mail_store.h"

#include <set>

namespace corvane {
namespace {

std::set<PodMailStore*>& liveStores()
{
    // Built on first use, so it exists before the first store registers.
    static std::set<PodMailStore*> stores;
    return stores;
}

} // namespace

void detail::trackMailStore(PodMailStore* store, bool alive)
{
    if (alive)
        liveStores().insert(store);
    else
        liveStores().erase(store);
}

void resetMailStore()
{
    for (PodMailStore* store : liveStores())
        store->reset();
    store::mailCrypto().reset();
    store::clearAllMailCaches();
    resetMailStoreValues();
}

} // namespace corvane
