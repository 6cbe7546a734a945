#pragma once
// The mail store's files in the Pod (module pod_mail_store): the mail folders and the
// inbox's access-control document, and writing, reading, deleting and listing message
// files. Messages outside the inboxes are stored as the JSON text of `Message`, encrypted
// by the Pod client.
//
// One object per process holds the process-wide state: whether the base folders are known
// to exist (`ensureMailFolders` runs once successfully) and which account folders are.
// `reset()` forgets both (sign-out).

#include "model/message.h"
#include "pod/client/pod_client.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {

class SharedRun;

/// Throws unless every attachment of `message` has its content: a message handed out by a
/// listing may carry stubs (the cache keeps no attachment contents), and writing one would
/// lose the attachments for good.
void requireFullContent(const Message& message);

class PodMailFiles {
public:
    /// `pod` must outlive this object.
    explicit PodMailFiles(pod::PodClient& pod);
    ~PodMailFiles();
    PodMailFiles(const PodMailFiles&) = delete;
    PodMailFiles& operator=(const PodMailFiles&) = delete;

    pod::PodClient& pod() { return m_pod; }

    /// Makes sure the five base folders and the inbox's access-control document exist.
    /// The first successful run is remembered; callers that arrive while it runs share it;
    /// after a failure the next call runs it again.
    QCoro::Task<void> ensureMailFolders();
    /// Makes sure the account folder exists (created only when the Pod says "not found").
    QCoro::Task<void> ensureAccountFolder(QString accountId, QString role = QStringLiteral("inbox"));

    /// Writes the message's JSON into its file in `folder`, encrypted; never over an
    /// existing file unless `overwrite`.
    QCoro::Task<void> _writeMessage(QString folder, Message message, bool overwrite = false);
    /// As `_writeMessage`, as `file` in `folder` (or at `file` when it is an absolute URL).
    /// Without `overwrite` the write is create-only: an existing file makes it fail with
    /// pod::PreconditionFailed. Refuses a message with attachment stubs.
    QCoro::Task<void> _writeMessageFile(QString folder, QString file, Message message, bool overwrite);
    /// The plain text of `file` in `folder` (or of `file` when it is an absolute URL).
    QCoro::Task<QString> _readMailFile(QString folder, QString file);
    /// Deletes `file` in `folder` (or `file` itself when it is an absolute URL). A file that
    /// is already gone is no error.
    QCoro::Task<void> _deleteMailFile(QString folder, QString file);
    /// Whether `file` in `folder` (or `file` itself when it is an absolute URL) exists, as the
    /// Pod reports it.
    QCoro::Task<pod::ResourceStatus> _mailFileStatus(QString folder, QString file);
    /// The message files of `folder` ("*.ttl" but not the state file, and in receiving
    /// folders also the names without ending that a server gives a delivery whose name was
    /// taken), in the server's order.
    QCoro::Task<QStringList> _messageFileNames(QString folder);

    /// The account folders known to exist.
    const QSet<QString>& _ensuredAccountFolders() const { return m_ensuredAccountFolders; }
    /// A deleted account folder must be created again by the next `ensureAccountFolder`.
    void _forgetEnsuredAccountFolder(const QString& folder) { m_ensuredAccountFolders.remove(folder); }

    /// Forgets the process-wide state (sign-out).
    void reset();

private:
    /// False when the work could not be finished yet (the inbox has no access-control
    /// document to write): the next call tries again.
    QCoro::Task<bool> ensureMailFoldersWork();
    QCoro::Task<bool> writeInboxAccessControl();
    QCoro::Task<QUrl> folderUrl(const QString& folder);

    pod::PodClient& m_pod;
    bool m_mailFoldersReady = false;
    std::shared_ptr<SharedRun> m_mailFoldersRun;
    quint64 m_generation = 0;  // bumped by reset(), so a run started before it cannot mark the new state ready
    QSet<QString> m_ensuredAccountFolders;
};

} // namespace corvane
