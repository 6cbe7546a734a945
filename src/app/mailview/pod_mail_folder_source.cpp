/*
 * Answers the message list's requests by passing them on to the Pod mail store, adding little of
 * its own. Listing a folder prepares the mail folders and then picks one of two syncs, while
 * pulling new mail is a separate step that runs a function handed in after construction. Read,
 * starred and spam changes go straight to the store.
 */
#include "app/mailview/pod_mail_folder_source.h"

#include "store/cache/mail_cache.h"
#include "store/mail_folders.h"

namespace corvane {
namespace {

std::vector<Message> toVector(const QList<Message>& list)
{
    return std::vector<Message>(list.begin(), list.end());
}

} // namespace

// m_files is declared before m_store in the class, so it is already built when m_store's
// constructor receives it; keep that order.
PodMailFolderSource::PodMailFolderSource(pod::PodClient& pod, store::MailCrypto& crypto, store::MailCache& cache)
    : m_cache(cache)
    , m_files(pod)
    , m_store(m_files, crypto, cache)
{
}

QCoro::Task<void> PodMailFolderSource::ensureMailFolders()
{
    co_await m_files.ensureMailFolders();
}

QCoro::Task<std::vector<Message>> PodMailFolderSource::listCachedMessages(QString folderId)
{
    co_return toVector(co_await m_store.listCachedMessages(folderId));
}

QCoro::Task<std::vector<Message>> PodMailFolderSource::listFolder(QString folderId)
{
    co_await m_files.ensureMailFolders();
    if (isReceivingFolder(folderId))
        co_return toVector(co_await m_store.syncInboxMessages(folderId));
    co_return toVector(co_await m_store.syncMessages(folderId));
}

QCoro::Task<void> PodMailFolderSource::pullNewMail(QString folderId)
{
    // An empty std::function throws when called, so a source without a pull finishes here having
    // done nothing.
    if (m_pull)
        co_await m_pull(folderId);
}

QCoro::Task<void> PodMailFolderSource::setMessageRead(QString folderId, Message message, bool read)
{
    co_await m_store.setMessageRead(folderId, std::move(message), read);
}

QCoro::Task<void> PodMailFolderSource::setMessageStarred(QString folderId, Message message, bool starred)
{
    co_await m_store.setMessageStarred(folderId, std::move(message), starred);
}

QCoro::Task<Message> PodMailFolderSource::hydrateAttachments(QString folderId, Message message)
{
    co_return co_await m_store.hydrateAttachments(folderId, std::move(message));
}

QCoro::Task<void> PodMailFolderSource::markAsSpam(QString folderId, Message message)
{
    co_await m_store.markAsSpam(folderId, std::move(message));
}

QCoro::Task<QString> PodMailFolderSource::unmarkAsSpam(Message message)
{
    co_return co_await m_store.unmarkAsSpam(std::move(message));
}

QCoro::Task<void> PodMailFolderSource::clearLocalCaches()
{
    // Nothing is awaited here; the co_return below is what makes this function a coroutine.
    m_cache.clearAll();
    co_return;
}

} // namespace corvane
