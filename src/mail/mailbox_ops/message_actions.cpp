/*
 * Carries out the four actions directly on the Pod store. The loops await each message before
 * starting the next, so a failure leaves the earlier ones done and the later ones untouched.
 */
#include "mail/mailbox_ops/message_actions.h"

#include "store/pod_mail_store.h"

namespace corvane {

QCoro::Task<void> PodMessageActions::deleteMessagesExternally(QString folderId, QList<Message> messages)
{
    for (const Message& message : messages)
        co_await m_store.deleteMessage(folderId, message);
}

QCoro::Task<void> PodMessageActions::deleteMessagesPermanentlyExternally(QString folderId, QList<Message> messages)
{
    for (const Message& message : messages)
        co_await m_store.deleteMessagePermanently(folderId, message);
}

QCoro::Task<QStringList> PodMessageActions::restoreMessages(QList<Message> messages)
{
    // Gets one entry for each message, in order; if a restore throws, the names gathered so far
    // are lost to the caller.
    QStringList folders;
    for (const Message& message : messages)
        folders << co_await m_store.restoreMessage(message);
    co_return folders;
}

QCoro::Task<QList<Message>> PodMessageActions::syncTrashAndQueuePurges()
{
    // Nothing to queue yet: expired messages are purged from the Pod alone.
    co_return co_await m_store.syncTrashMessages([](QList<Message>) -> QCoro::Task<void> { co_return; });
}

} // namespace corvane
