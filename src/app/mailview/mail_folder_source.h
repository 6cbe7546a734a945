#pragma once
// Where the main screen reads mail from: the messages of one folder of the user's Pod,
// and the local caches that sign-out clears. The Pod mail store implements it; the screen
// knows nothing of Pod files or caches.

#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace corvane {

class MailFolderSource {
public:
    virtual ~MailFolderSource() = default;
    /// The messages of the folder `folderId` ("inbox", "sent", ...), with their read and
    /// starred flags. Throws with a text for the user when the folder cannot be read.
    virtual QCoro::Task<std::vector<Message>> listFolder(QString folderId) = 0;
    /// Moves mail waiting elsewhere for the folder into the Pod before it is listed (for
    /// the inbox, what the mail service holds for the claimed address). Throws with a text
    /// for the user; the listing goes on without it.
    virtual QCoro::Task<void> pullNewMail(QString folderId) = 0;
    /// Clears everything of the signed-in user kept on this device (sign-out).
    virtual QCoro::Task<void> clearLocalCaches() = 0;
};

} // namespace corvane
