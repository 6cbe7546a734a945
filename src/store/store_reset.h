#pragma once
// Sign-out for the whole mail store: the next user of the process starts clean.

namespace corvane {

class PodMailStore;

/// Forgets every process-wide value of the store: the own public key, the memo of
/// `ensureMailFolders` and the known account folders of every live store, the folders'
/// update queues, the local caches (in memory and stored) and the four observable values.
void resetMailStore();

namespace detail {
/// Live stores register themselves so that `resetMailStore` reaches them.
void trackMailStore(PodMailStore* store, bool alive);
} // namespace detail

} // namespace corvane
