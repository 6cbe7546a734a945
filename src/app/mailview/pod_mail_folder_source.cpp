#include "app/mailview/pod_mail_folder_source.h"

#include "store/cache/mail_cache.h"
#include "store/mail_folders.h"

namespace corvane {

PodMailFolderSource::PodMailFolderSource(pod::PodClient& pod, store::MailCrypto& crypto, store::MailCache& cache)
    : m_cache(cache)
    , m_files(pod)
    , m_store(m_files, crypto, cache)
{
}

QCoro::Task<std::vector<Message>> PodMailFolderSource::listFolder(QString folderId)
{
    co_await m_files.ensureMailFolders();
    QList<Message> listed;
    if (isReceivingFolder(folderId))
        listed = co_await m_store.syncInboxMessages(folderId);
    else
        listed = co_await m_store.syncMessages(folderId);
    co_return std::vector<Message>(listed.begin(), listed.end());
}

QCoro::Task<void> PodMailFolderSource::pullNewMail(QString folderId)
{
    if (folderId == u"inbox" && m_inboxPull)
        co_await m_inboxPull();
}

QCoro::Task<void> PodMailFolderSource::clearLocalCaches()
{
    m_cache.clearAll();
    co_return;
}

} // namespace corvane
