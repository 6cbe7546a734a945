/*
 * Turns folder ids and file names into checked Pod paths, and creates, reads, writes, deletes and
 * lists what lies there through the Pod client. Setting up the base folders is shared: the first
 * caller does the work, later ones wait on the same run, and a ready flag ends the matter once it
 * succeeds. Account folders are remembered one by one instead. Both memories hang on a generation
 * number that is read before a coroutine suspends and compared afterwards, so that work begun
 * before a reset leaves the new state alone.
 */
#include "store/pod_mail_files.h"

#include "base/log.h"
#include "pod/client/access_control.h"
#include "store/mail_folders.h"
#include "store/safe_file_names.h"
#include "store/shared_run.h"

namespace corvane {
namespace {

void logStore(const QString& message)
{
    logLine(u"pod_mail_store", message);
}

QString folderPath(const QString& folder)
{
    return pod::dataDirectoryPath() + QLatin1Char('/') + folder;
}

// Folder ids and file names become URL path segments. Message ids can come from other
// people's mail, so a name must stay one segment inside its folder.
void requireFolder(const QString& folder)
{
    if (!pod::isValidContainerName(folder))
        throw pod::PodError(QStringLiteral("Invalid folder name \"%1\"").arg(folder).toStdString());
}

// Guards reading, deleting and status checks before any request is made: "a/b.ttl" would reach one
// level deeper, and ".." would name the parent folder. Writing uses the stricter-looking segment
// check of the safe file names instead.
void requireFileName(const QString& file)
{
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..") || file.contains(QLatin1Char('/'))
        || file.contains(QLatin1Char('\\')))
        throw pod::PodError(QStringLiteral("Invalid message file name \"%1\"").arg(file).toStdString());
}

} // namespace

// Stops at the first stub and names the message in the error. A message without attachments
// passes.
void requireFullContent(const Message& message)
{
    for (const Attachment& attachment : message.attachments) {
        if (attachment.isStub()) {
            throw pod::PodError(QStringLiteral("The attachments of message %1 were not read; it is not written without them")
                                    .arg(message.id)
                                    .toStdString());
        }
    }
}

PodMailFiles::PodMailFiles(pod::PodClient& pod) : m_pod(pod) {}

PodMailFiles::~PodMailFiles() = default;

// Does not stop a run in progress: that coroutine holds its own pointer to the run and still
// finishes it for those waiting. Dropping the pointer here lets the next call start a fresh run at
// once, and the raised generation keeps the old one from clearing it.
void PodMailFiles::reset()
{
    ++m_generation;
    m_mailFoldersReady = false;
    m_mailFoldersRun.reset();
    m_ensuredAccountFolders.clear();
}

QCoro::Task<QUrl> PodMailFiles::folderUrl(const QString& folder)
{
    co_return co_await m_pod.containerUrl(folderPath(folder));
}

QCoro::Task<void> PodMailFiles::ensureMailFolders()
{
    if (m_mailFoldersReady)
        co_return;
    if (m_mailFoldersRun) {
        co_await SharedRun::wait(m_mailFoldersRun);
        co_return;
    }
    // Nothing suspends between the checks above and storing the run, so a second caller on the
    // same thread finds it and waits instead of creating the folders twice.
    const auto run = std::make_shared<SharedRun>();
    const quint64 generation = m_generation;
    m_mailFoldersRun = run;
    // The exception is kept rather than left to escape, because the shared state must be settled
    // and the run finished on failure too; it is rethrown at the end.
    std::exception_ptr failure;
    bool done = false;
    try {
        done = co_await ensureMailFoldersWork();
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation == m_generation) {
        // No exception is not enough: the work also returns false when the inbox has no
        // access-control document, and then the flag stays false so that a later call tries again.
        m_mailFoldersReady = done && !failure;
        m_mailFoldersRun.reset();  // after a failure the next call starts again
    }
    // Comes after the state is updated, so a caller resumed from waiting no longer finds this run
    // stored as the current one. It happens even when the generation has changed, since callers
    // may still be waiting on this run.
    run->finish(failure);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> PodMailFiles::ensureMailFoldersWork()
{
    for (const char* folderId : kBaseMailFolders) {
        const QString folder = QString::fromLatin1(folderId);
        // Only "not found" creates: a forbidden or unknown answer must not be papered over.
        if (co_await m_pod.status(co_await folderUrl(folder)) == pod::ResourceStatus::NotFound)
            co_await m_pod.createContainer(QString(), folder);
    }
    // Comes after the loop because the inbox must exist before its access-control document can be
    // looked up. It also runs when no folder had to be created.
    co_return co_await writeInboxAccessControl();
}

QCoro::Task<bool> PodMailFiles::writeInboxAccessControl()
{
    const QUrl inbox = co_await folderUrl(QStringLiteral("inbox"));
    const std::optional<QUrl> acl = co_await m_pod.aclUrlOf(inbox);
    if (!acl) {
        logStore(QStringLiteral("the Pod names no access-control document for %1; other Pod users cannot deliver into it")
                     .arg(inbox.toString()));
        co_return false;
    }
    const std::optional<QString> owner = m_pod.webId();
    const pod::AccessGrant grant{inbox, *acl, owner.value_or(QString()), pod::AclScope::Container, true};
    co_await m_pod.createResourceAt(*acl, pod::accessControlDocument(grant).toUtf8(), true);
    co_return true;
}

// The arguments are taken by value because the coroutine may outlive the caller's strings across
// its suspensions.
QCoro::Task<void> PodMailFiles::ensureAccountFolder(QString accountId, QString role)
{
    const QString folder = accountFolder(accountId, role);
    if (m_ensuredAccountFolders.contains(folder))
        co_return;
    requireFolder(folder);
    const quint64 generation = m_generation;
    const pod::ResourceStatus status = co_await m_pod.status(co_await folderUrl(folder));
    if (status == pod::ResourceStatus::NotFound)
        co_await m_pod.createContainer(QString(), folder);
    // This is the answer from before the creation, so "not found" here means the folder has just
    // been created; a failed creation would have thrown and remembered nothing.
    if (status != pod::ResourceStatus::NotFound && status != pod::ResourceStatus::Exists) {
        // Remembering it would skip the check for the rest of the process.
        logStore(QStringLiteral("cannot tell whether folder %1 exists").arg(folder));
        co_return;
    }
    // After a reset during the requests the folder may belong to the former session, so it is not
    // added to the emptied set.
    if (generation == m_generation)
        m_ensuredAccountFolders.insert(folder);
}

QCoro::Task<void> PodMailFiles::_writeMessage(QString folder, Message message, bool overwrite)
{
    // The name is worked out in its own statement since the next one moves both the folder and the
    // message away.
    const QString file = mailFileName(folder, message);
    co_await _writeMessageFile(std::move(folder), file, std::move(message), overwrite);
}

// The stub check comes first, so a refused message never reaches the Pod. An absolute URL is used
// as the path as it stands and the folder is then ignored; otherwise "sent" and "m1.ttl" give
// "sent/m1.ttl".
QCoro::Task<void> PodMailFiles::_writeMessageFile(QString folder, QString file, Message message, bool overwrite)
{
    requireFullContent(message);
    QString path = file;
    if (!pod::isAbsoluteUrl(file)) {
        requireFolder(folder);
        if (!isSafeFileNameSegment(file))
            throw pod::PodError(QStringLiteral("Invalid message file name \"%1\"").arg(file).toStdString());
        path = folder + QLatin1Char('/') + file;
    }
    pod::WriteOptions options;
    options.encrypted = true;
    options.overwrite = overwrite;
    co_await m_pod.writeResource(path, QString::fromUtf8(message.toJsonText()), options);
}

QCoro::Task<QString> PodMailFiles::_readMailFile(QString folder, QString file)
{
    if (pod::isAbsoluteUrl(file))
        co_return co_await m_pod.readResource(file);
    requireFolder(folder);
    requireFileName(file);
    co_return co_await m_pod.readResource(folder + QLatin1Char('/') + file);
}

QCoro::Task<void> PodMailFiles::_deleteMailFile(QString folder, QString file)
{
    if (pod::isAbsoluteUrl(file)) {
        co_await m_pod.deleteFile(QUrl(file));
        co_return;
    }
    requireFolder(folder);
    requireFileName(file);
    // Deletion needs a URL, built from the data directory path, while reading and writing hand the
    // client just the folder and file name.
    co_await m_pod.deleteFile(co_await m_pod.fileUrl(folderPath(folder) + QLatin1Char('/') + file));
}

QCoro::Task<pod::ResourceStatus> PodMailFiles::_mailFileStatus(QString folder, QString file)
{
    if (pod::isAbsoluteUrl(file))
        co_return co_await m_pod.status(QUrl(file));
    requireFolder(folder);
    requireFileName(file);
    co_return co_await m_pod.status(co_await m_pod.fileUrl(folderPath(folder) + QLatin1Char('/') + file));
}

QCoro::Task<QStringList> PodMailFiles::_messageFileNames(QString folder)
{
    requireFolder(folder);
    const pod::ContainerListing listing = co_await m_pod.listContainer(co_await folderUrl(folder));
    QStringList names;
    for (const QString& name : listing.fileNames()) {
        if (isMessageFileName(folder, name))
            names.append(name);
    }
    co_return names;
}

} // namespace corvane
