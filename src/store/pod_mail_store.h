#pragma once
// The mail store's operations on messages (module pod_mail_store): listing folders with
// their read/starred state, every change the user or the server-side queue asks for
// (marking, moving to Trash and back, spam, deleting, purging Trash, dropping an account's
// folders), reading and writing the envelope form of the inbox folders, the inbox sync
// with spam filing, Pod-to-Pod delivery and the repair of inbox files that cannot be shown.
//
// Observable values: mail_store_values.h. Sign-out: resetMailStore() (store_reset.h).

#include "model/message.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/folder_state.h"
#include "store/pod_mail_files.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

/// One inbox file that cannot be shown; fixable exactly when `message` is set.
struct OrphanedInboxFile {
    QString fileName;
    QString reason;
    std::optional<Message> message;
    /// The file was read and is no mail that can be opened (it failed to decrypt or to
    /// parse): only such a file may be offered for deletion. A file that could not be
    /// fetched just now (network, access, server error) may be good mail.
    bool deletable = false;
};

/// The failure of a move or rewrite of a message whose file is no longer in its folder.
class MessageGone : public pod::PodError {
public:
    MessageGone() : pod::PodError("The message has already been moved or deleted.") {}
};

class PodMailStore {
public:
    /// Everything passed must outlive the store.
    PodMailStore(PodMailFiles& files, store::MailCrypto& crypto, store::MailCache& cache);
    ~PodMailStore();
    PodMailStore(const PodMailStore&) = delete;
    PodMailStore& operator=(const PodMailStore&) = delete;

    PodMailFiles& files() { return m_files; }
    FolderStateFiles& folderState() { return m_state; }

    // --- Listing ---
    QCoro::Task<QList<Message>> listCachedMessages(QString folder);
    /// Lists a folder of plain message files ("sent", "drafts", "trash", "spam").
    QCoro::Task<QList<Message>> syncMessages(QString folder);
    /// Lists a receiving folder; files new messages marked "[SPAM] " in inbox folders.
    QCoro::Task<QList<Message>> syncInboxMessages(QString folder);
    QCoro::Task<int> unreadInboxCount(QString folder = QStringLiteral("inbox"));

    // --- Flags ---
    QCoro::Task<void> setMessageRead(QString folder, Message message, bool read);
    QCoro::Task<void> setMessageStarred(QString folder, Message message, bool starred);
    QCoro::Task<void> markMessagesRead(QString folder, QStringList ids);

    // --- Moves and deletions ---
    // Moves, restores, spam filing and the rewrites of a message in its folder fail with
    // `MessageGone`, writing nothing, when the message's file is no longer in its folder.
    QCoro::Task<void> saveMessage(QString folder, Message message);
    QCoro::Task<void> deleteMessage(QString folder, Message message);
    /// Returns the folder the message went to.
    QCoro::Task<QString> restoreMessage(Message message);
    QCoro::Task<void> markAsSpam(QString folder, Message message);
    QCoro::Task<QString> unmarkAsSpam(Message message);
    QCoro::Task<void> deleteMessagePermanently(QString folder, Message message);
    QCoro::Task<void> renameRestoredMessage(QString folder, Message message, QString newId);
    QCoro::Task<void> setExternalLocation(Message message, ExternalMessageLocation location);
    QCoro::Task<Message> hydrateAttachments(QString folder, Message message);
    /// Purges Trash messages deleted more than 30 days ago, after `onExpired` accepted them.
    QCoro::Task<QList<Message>> syncTrashMessages(std::function<QCoro::Task<void>(QList<Message>)> onExpired);
    QCoro::Task<void> deleteAccountMail(QString accountId,
                                        QStringList roles = {QStringLiteral("inbox"), QStringLiteral("sent"),
                                                             QStringLiteral("drafts")});

    // --- Received files and the envelope form ---
    QCoro::Task<std::optional<Message>> readMessage(QString folder, QString id);
    QCoro::Task<QString> _readReceivedFile(QString folder, QString file);
    /// Seals the message to the user's own key and writes it as `file` (its safe file
    /// name when none) in `folder`: create-only (pod::PreconditionFailed when the name is
    /// taken) unless `overwrite`. Refuses a message with attachment stubs.
    QCoro::Task<void> _writeInboxEnvelope(QString folder, Message message, std::optional<QString> file = std::nullopt,
                                          bool overwrite = false);

    // --- Delivery and repair ---
    QCoro::Task<void> sendMessage(QStringList recipients, Message message);
    QCoro::Task<QList<OrphanedInboxFile>> findOrphanedInboxFiles();
    QCoro::Task<void> fixOrphanedInboxFile(OrphanedInboxFile file);
    QCoro::Task<int> deleteOrphanedInboxFiles(QStringList names);

    // --- Shared inside the module ---
    QCoro::Task<QList<Message>> _withFlags(QString folder, QList<Message> messages);
    QCoro::Task<void> _moveMessage(QString from, QString to, Message message, std::optional<DateTime> deletedAt = std::nullopt,
                                   std::optional<QString> trashedFrom = std::nullopt);
    static QString _homeInboxFor(const Message& message);
    QCoro::Task<void> _deleteFolder(QString folder);

    /// Sign-out: forgets the folders' update queues, the files' memos, the own public key
    /// and this store's cache.
    void reset();

    /// The clock of Trash times (tests set their own); the system's UTC time by default.
    void setClock(std::function<DateTime()> now);

private:
    DateTime now() const;
    /// Writes `message` as `file` in `folder` in the folder's form (an envelope in inbox
    /// folders, encrypted JSON elsewhere).
    QCoro::Task<void> writeFile(QString folder, QString file, Message message, bool overwrite);
    QCoro::Task<std::optional<Message>> readExisting(QString folder, QString file);
    /// Fails with `MessageGone` unless `file` is still in `folder`. A message passes through
    /// listings and the local cache, so its file may have gone since (deleted for good or
    /// moved, here or on another device); writing the message anywhere then would bring it
    /// back. The folder's cache forgets the file and `mailStoreVersion` moves on, so the
    /// lists drop it.
    QCoro::Task<void> requireSourceFile(QString folder, QString file);
    QCoro::Task<Message> readAndDecode(QString folder, QString file);
    /// The message with its full content: as given when it carries no attachment stub,
    /// else as read from its file (with the flags given). Fails when the file cannot be
    /// read or now holds another message.
    QCoro::Task<Message> withFullContent(QString folder, Message message);
    /// Writes `message` into `folder` as a new file: create-only under its name, or the
    /// next numbered name while names are taken. A file that already holds the same
    /// message (an earlier try of the same move) counts as written. `avoid`: a name never
    /// to use. Returns the name written.
    QCoro::Task<QString> createMessageFile(QString folder, Message message, std::optional<QString> avoid = std::nullopt);
    QCoro::Task<std::optional<OrphanedInboxFile>> checkInboxFile(QString name, store::RsaPrivateKey key);

    PodMailFiles& m_files;
    pod::PodClient& m_pod;
    store::MailCrypto& m_crypto;
    store::MailCache& m_cache;
    FolderStateFiles m_state;
    std::function<DateTime()> m_now;
};

/// A message read from `folder`, as the store hands it out: carrying `sourceFile`. A
/// message read from "inbox" was written by someone else, so it carries neither an
/// external location (only Trash may hold one: it steers server-side deletions) nor an
/// external message id (that would name the account folder a restore writes into): such
/// an id gets "inbox-" put before it.
Message asReadFrom(const QString& folder, Message message, const QString& file);

/// True when two messages have the same content (all stored fields but the Trash ones).
bool sameMessageContent(const Message& a, const Message& b);

} // namespace corvane
