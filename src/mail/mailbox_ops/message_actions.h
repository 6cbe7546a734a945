#pragma once
// The moves that may have to be repeated on an account's mail server: moving messages to
// Trash, deleting them for good, restoring them from Trash, and the Trash listing that
// purges what has been there longer than 30 days. The screens (message list, reading
// pane) call these and nothing else for those four actions, in every folder.
//
// `PodMessageActions` does them in the Pod only. The queue of server-side mailbox
// operations takes this interface over: it does the same in the Pod first and then queues
// the matching server-side operation for messages imported from an account.

#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

class PodMailStore;

class MessageActions {
public:
    virtual ~MessageActions() = default;

    /// Moves `messages` of `folderId` to Trash, one after another. Fails with the first
    /// failure; the messages before it stay moved.
    virtual QCoro::Task<void> deleteMessagesExternally(QString folderId, QList<Message> messages) = 0;
    /// Deletes `messages` of `folderId` for good, one after another; fails part-way like
    /// the move.
    virtual QCoro::Task<void> deleteMessagesPermanentlyExternally(QString folderId, QList<Message> messages) = 0;
    /// Restores `messages` from Trash; gives the folder each one went back to, in order.
    /// Fails part-way like the move.
    virtual QCoro::Task<QStringList> restoreMessages(QList<Message> messages) = 0;
    /// The Trash folder's messages after the ones kept longer than 30 days were purged.
    virtual QCoro::Task<QList<Message>> syncTrashAndQueuePurges() = 0;
};

/// The four actions on the Pod alone (no account's server is told).
class PodMessageActions final : public MessageActions {
public:
    /// `store` must outlive the actions.
    explicit PodMessageActions(PodMailStore& store) : m_store(store) {}

    QCoro::Task<void> deleteMessagesExternally(QString folderId, QList<Message> messages) override;
    QCoro::Task<void> deleteMessagesPermanentlyExternally(QString folderId, QList<Message> messages) override;
    QCoro::Task<QStringList> restoreMessages(QList<Message> messages) override;
    QCoro::Task<QList<Message>> syncTrashAndQueuePurges() override;

private:
    PodMailStore& m_store;
};

} // namespace corvane
