#pragma once
// The main screen's mail, read through the Pod mail store: the inbox through the inbox
// sync (which opens newly delivered envelopes and files "[SPAM] " mail), the other folders
// through their listing; both with the read and starred flags of the folder's state file.

#include "app/mailview/mail_folder_source.h"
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

    /// Makes sure the mail folders exist (a new Pod has none yet), then lists `folderId`.
    QCoro::Task<std::vector<Message>> listFolder(QString folderId) override;
    /// Runs the inbox's pull (set by the program; none: nothing to pull).
    QCoro::Task<void> pullNewMail(QString folderId) override;
    /// What moves the mail service's mail into the inbox.
    void setInboxPull(std::function<QCoro::Task<void>()> pull) { m_inboxPull = std::move(pull); }
    /// Removes the cached folder listings from memory and from the device.
    QCoro::Task<void> clearLocalCaches() override;

    PodMailStore& store() { return m_store; }

private:
    store::MailCache& m_cache;
    PodMailFiles m_files;
    PodMailStore m_store;
    std::function<QCoro::Task<void>()> m_inboxPull;
};

} // namespace corvane
