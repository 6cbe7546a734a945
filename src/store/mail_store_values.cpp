/*
 * Holds the process-wide values as function-local statics, each built at the first call of its
 * accessor, so the order of static initialisation does not matter.
 */
#include "store/mail_store_values.h"

namespace corvane {

Observable<qint64>& mailStoreVersion()
{
    static Observable<qint64> value{0};
    return value;
}

Observable<qint64>& mailFlagsVersion()
{
    static Observable<qint64> value{0};
    return value;
}

Observable<QSet<QString>>& loadingFolders()
{
    static Observable<QSet<QString>> value;
    return value;
}

Observable<QMap<QString, FolderProgress>>& folderLoadProgress()
{
    static Observable<QMap<QString, FolderProgress>> value;
    return value;
}

void bumpMailStoreVersion()
{
    mailStoreVersion().set(mailStoreVersion().value() + 1);
}

void bumpMailFlagsVersion()
{
    mailFlagsVersion().set(mailFlagsVersion().value() + 1);
}

void resetMailStoreValues()
{
    // The counters start again from 0, so listeners cannot take a larger number as newer.
    mailStoreVersion().set(0);
    mailFlagsVersion().set(0);
    loadingFolders().set({});
    folderLoadProgress().set({});
}

} // namespace corvane
