#pragma once
// The message lists' mail, read through the Pod mail store: the inbox through the inbox
// sync (which opens newly delivered envelopes and files "[SPAM] " mail), the other folders
// through their listing; both with the read and starred flags of the folder's state file.
// Moves to Trash and back go through the message actions, which the server-side queue
// takes over for account folders.

#include "app/mailview/mail_folder_source.h"
#include "mail/mailbox_ops/message_actions.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"

#include <functional>

namespace corvane::pod {
class PodClient;
}

namespace corvane::store {
class MailCache;
class MailCrypto;
} // namespace corvane::store

namespace corvane {

class PodMailFolderSource final : public MailFolderSource {
public:
    /// `pod`, `crypto` and `cache` must outlive the source; the program passes the
    /// process's own (store::mailCrypto(), store::mailCache()).
    PodMailFolderSource(pod::PodClient& pod, store::MailCrypto& crypto, store::MailCache& cache);

    QCoro::Task<void> ensureMailFolders() override;
    QCoro::Task<std::vector<Message>> listCachedMessages(QString folderId) override;
    /// Makes sure the mail folders exist (a new Pod has none yet), then lists `folderId`.
    QCoro::Task<std::vector<Message>> listFolder(QString folderId) override;
    /// Runs the folder's pull (set by the program; none: nothing to pull).
    QCoro::Task<void> pullNewMail(QString folderId) override;
    QCoro::Task<void> setMessageRead(QString folderId, Message message, bool read) override;
    QCoro::Task<void> setMessageStarred(QString folderId, Message message, bool starred) override;
    QCoro::Task<Message> hydrateAttachments(QString folderId, Message message) override;
    QCoro::Task<void> markAsSpam(QString folderId, Message message) override;
    QCoro::Task<QString> unmarkAsSpam(Message message) override;
    MessageActions& actions() override { return m_actions; }
    /// What moves new mail into a receiving folder: the mail service's pull for "inbox",
    /// the account's pull for an account folder.
    void setPull(std::function<QCoro::Task<void>(QString folderId)> pull) { m_pull = std::move(pull); }
    /// Removes the cached folder listings from memory and from the device.
    QCoro::Task<void> clearLocalCaches() override;

    PodMailStore& store() { return m_store; }

private:
    store::MailCache& m_cache;
    PodMailFiles m_files;
    PodMailStore m_store;
    PodMessageActions m_actions { m_store };
    std::function<QCoro::Task<void>(QString)> m_pull;
};

} // namespace corvane
