#pragma once
// Where the message lists read mail from and what they change in it: the messages of one
// folder of the user's Pod (from the device's cache first, then from the Pod), the pull
// of new mail into a receiving folder, the per-message flags and moves, and the local
// caches that sign-out clears. The Pod mail store implements it; the screens know nothing
// of Pod files or caches.

#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace corvane {

class MessageActions;

class MailFolderSource {
public:
    virtual ~MailFolderSource() = default;
    /// Makes sure the mail folders exist (a new Pod has none yet).
    virtual QCoro::Task<void> ensureMailFolders() = 0;
    /// The folder's messages as this device last listed them; empty when none are cached.
    virtual QCoro::Task<std::vector<Message>> listCachedMessages(QString folderId) = 0;
    /// The messages of the folder `folderId` ("inbox", "sent", "account-...") from the Pod,
    /// with their read and starred flags; a receiving folder takes in delivered mail first.
    /// Throws with a text for the user when the folder cannot be read. (Trash is listed
    /// through `actions().syncTrashAndQueuePurges()`.)
    virtual QCoro::Task<std::vector<Message>> listFolder(QString folderId) = 0;
    /// Moves mail waiting elsewhere for the folder into the Pod before it is listed (for
    /// the inbox, what the mail service holds for the claimed address; for an account
    /// folder, that account's server). Throws with a text for the user.
    virtual QCoro::Task<void> pullNewMail(QString folderId) = 0;
    virtual QCoro::Task<void> setMessageRead(QString folderId, Message message, bool read) = 0;
    virtual QCoro::Task<void> setMessageStarred(QString folderId, Message message, bool starred) = 0;
    /// The message with its attachments' contents filled in.
    virtual QCoro::Task<Message> hydrateAttachments(QString folderId, Message message) = 0;
    virtual QCoro::Task<void> markAsSpam(QString folderId, Message message) = 0;
    /// Moves a message out of Spam; gives the folder it went back to.
    virtual QCoro::Task<QString> unmarkAsSpam(Message message) = 0;
    /// Moving to Trash, deleting for good, restoring, and the Trash listing.
    virtual MessageActions& actions() = 0;
    /// Clears everything of the signed-in user kept on this device (sign-out).
    virtual QCoro::Task<void> clearLocalCaches() = 0;
};

} // namespace corvane
