#pragma once
// The four process-wide values through which the rest of the program learns that mail
// changed or is being loaded. Each replaces its whole value on change, so listeners can
// keep what they were handed.

#include "base/observable.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <utility>

namespace corvane {

/// (finished, total) files of one folder being read.
using FolderProgress = std::pair<int, int>;

/// Some folder's contents changed: listeners re-list and recount unread mail.
Observable<qint64>& mailStoreVersion();
/// Read or starred state changed.
Observable<qint64>& mailFlagsVersion();
/// Folders being loaded right now (the message list adds and removes them).
Observable<QSet<QString>>& loadingFolders();
/// Progress of reading the files of each folder being listed.
Observable<QMap<QString, FolderProgress>>& folderLoadProgress();

/// Adds 1 to `mailStoreVersion`.
void bumpMailStoreVersion();
/// Adds 1 to `mailFlagsVersion`.
void bumpMailFlagsVersion();

/// Back to the initial values (sign-out), notifying listeners of each change.
void resetMailStoreValues();

} // namespace corvane
