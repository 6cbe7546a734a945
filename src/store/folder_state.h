#pragma once
// Each folder's read/starred state: the file ".state.ttl" holding the compact JSON of an
// object from message id to {"read": ..., "starred": ...}, encrypted by the Pod client and
// always written whole. Every change to one folder's file goes through that folder's
// queue (read, change, write, then the next), so two updates of this process that overlap
// in time never lose each other's change. Another program (corvane-cli next to the
// desktop program) has its own queue, so each write is conditional as well: under
// If-Match with the ETag of the content it changed, or create-only for a new file; when
// the file changed meanwhile (412), it is read again and the change made again.
//
// A file that exists but cannot be fetched is never replaced. One whose content cannot be
// opened (damaged, encrypted under a key that is gone, not a JSON object) is logged and
// started afresh, or its folder could never be marked or moved into again.

#include "model/message.h"
#include "pod/client/pod_client.h"
#include "pod/keys/async_mutex.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class FolderStateFiles {
public:
    /// `pod` must outlive this object.
    explicit FolderStateFiles(pod::PodClient& pod);
    ~FolderStateFiles();
    FolderStateFiles(const FolderStateFiles&) = delete;
    FolderStateFiles& operator=(const FolderStateFiles&) = delete;

    /// The folder's state object; an empty object on any failure.
    QCoro::Task<Json> _readFolderStateRaw(QString folder);
    /// Writes the object whole (encrypted, over the old file). Failures go to the caller.
    QCoro::Task<void> _writeFolderStateRaw(QString folder, Json object);

    /// Sets the given flags of `id`, keeping the other one (an id without entry starts
    /// from read false, starred false).
    QCoro::Task<void> _updateFolderFlags(QString folder, QString id, std::optional<bool> read,
                                         std::optional<bool> starred = std::nullopt);
    /// Sets read for every id in one write, keeping starred.
    QCoro::Task<void> markMessagesRead(QString folder, QStringList ids);

    /// The flags of each id. A folder without state file yet gets one in which every id
    /// is read; an existing file's missing entries count as unread; a file whose status
    /// cannot be told is left alone and counts as empty.
    QCoro::Task<QHash<QString, MessageFlags>> _loadFolderFlags(QString folder, QStringList ids);

    /// Sign-out: forgets the queues (updates still running keep theirs until done).
    void reset();

private:
    struct StateRead {
        Json object;
        std::optional<QString> etag;  // none: there is no file; empty: the server gave none
    };
    QCoro::Task<StateRead> readForUpdate(QString folder);
    QCoro::Task<void> writeChecked(QString folder, const Json& object, const StateRead& read);
    /// Applies `change` to the folder's state and writes it, in the folder's queue.
    QCoro::Task<void> update(QString folder, std::function<void(Json&)> change);
    QCoro::Task<QUrl> stateFileUrl(const QString& folder);
    std::shared_ptr<pod::AsyncMutex> queueOf(const QString& folder);

    pod::PodClient& m_pod;
    QObject m_context;
    QHash<QString, std::shared_ptr<pod::AsyncMutex>> m_queues;
};

} // namespace corvane
