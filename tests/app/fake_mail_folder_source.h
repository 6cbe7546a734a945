/*
 * Serves both as folder source and as message actions from one in-memory map, so a move made
 * through the actions shows in the next listing. Most calls first write a line to `calls`, then
 * throw if the test scripted a failure, and only then change the folders. Listings also wait at
 * `listingGate`, which lets a test look at the state while a load is under way. `homeOf` links
 * deleting with restoring: the first records where a message came from, the second reads it.
 */
#pragma once
// Folders held in memory for the message lists' tests, with scripted failures and calls
// that wait until the test lets them go on.

#include "app/mailview/mail_folder_source.h"
#include "mail/mailbox_ops/message_actions.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane::test {

/// A gate a fake call waits at while it is closed.
class HoldGate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    void open()
    {
        // Cleared before the signal, so a call made by a waiter as it resumes passes straight
        // through.
        closed = false;
        emit opened();
    }
    QCoro::Task<void> pass()
    {
        // Tested once and not in a loop: one opening releases all current waiters, even if the
        // gate is closed again straight afterwards.
        if (closed)
            co_await qCoro(this, &HoldGate::opened);
    }
signals:
    void opened();
};

class FakeMailFolderSource final : public MailFolderSource, public MessageActions {
public:
    QHash<QString, std::vector<Message>> folders;
    QHash<QString, std::vector<Message>> cached;
    QHash<QString, QString> failures; // folder id -> error text of its listing
    int listingFailuresLeft = -1;     // with a failure set: how many listings still fail (-1: all)
    QSet<QString> failingIds;         // messages whose flag changes and moves fail
    QStringList calls;                // "list inbox", "pull inbox", "read a true", "trash a,b", ...
    std::optional<QString> pullFailure;
    HoldGate listingGate;
    int cacheClears = 0;
    bool clearFails = false;

    QCoro::Task<void> ensureMailFolders() override { co_return; }

    // Neither logged, gated nor failing, so a test can show cached messages while the real listing
    // is held or broken.
    QCoro::Task<std::vector<Message>> listCachedMessages(QString folderId) override
    {
        co_return cached.value(folderId);
    }

    QCoro::Task<std::vector<Message>> listFolder(QString folderId) override
    {
        calls << QStringLiteral("list ") + folderId;
        // The call is logged before the wait, and failure and contents are decided after it. What
        // a test changes while the gate is closed therefore counts for this listing.
        co_await listingGate.pass();
        co_return listing(folderId);
    }

    QCoro::Task<void> pullNewMail(QString folderId) override
    {
        calls << QStringLiteral("pull ") + folderId;
        if (pullFailure)
            throw std::runtime_error(pullFailure->toStdString());
        co_return;
    }

    QCoro::Task<void> setMessageRead(QString folderId, Message message, bool read) override
    {
        calls << QStringLiteral("read %1 %2").arg(message.id, read ? "true" : "false");
        // Throws before the update, so a refused change leaves the stored message as it was.
        fail(message.id, "The state file is locked");
        update(folderId, message.id, [&](Message& m) { m.read = read; });
        co_return;
    }

    QCoro::Task<void> setMessageStarred(QString folderId, Message message, bool starred) override
    {
        calls << QStringLiteral("star %1 %2").arg(message.id, starred ? "true" : "false");
        fail(message.id, "The state file is locked");
        update(folderId, message.id, [&](Message& m) { m.starred = starred; });
        co_return;
    }

    QCoro::Task<Message> hydrateAttachments(QString, Message message) override
    {
        // Works on the by-value copy: the message held in `folders` keeps its attachments
        // unchanged.
        for (Attachment& attachment : message.attachments)
            attachment.content = QStringLiteral("aGVsbG8=");
        co_return message;
    }

    QCoro::Task<void> markAsSpam(QString folderId, Message message) override
    {
        calls << QStringLiteral("spam ") + message.id;
        fail(message.id, "Pod refused the move");
        // Does not record a home, so `unmarkAsSpam` sends the message to the inbox unless `homeOf`
        // already has an entry for it.
        move(folderId, QStringLiteral("spam"), message.id);
        co_return;
    }

    QCoro::Task<QString> unmarkAsSpam(Message message) override
    {
        calls << QStringLiteral("unspam ") + message.id;
        fail(message.id, "Pod refused the move");
        const QString home = homeOf.value(message.id, QStringLiteral("inbox"));
        move(QStringLiteral("spam"), home, message.id);
        co_return home;
    }

    MessageActions& actions() override { return *this; }

    QCoro::Task<void> deleteMessagesExternally(QString folderId, QList<Message> messages) override
    {
        calls << QStringLiteral("trash ") + ids(messages);
        // Messages are handled one by one, with no rollback. If "b" of "a,b" is set to fail, "a"
        // is already in the trash when the error is thrown, while "b" and those after it stay.
        for (const Message& message : messages) {
            fail(message.id, "Pod refused the move");
            homeOf[message.id] = folderId;
            move(folderId, QStringLiteral("trash"), message.id);
        }
        co_return;
    }

    QCoro::Task<void> deleteMessagesPermanentlyExternally(QString folderId, QList<Message> messages) override
    {
        calls << QStringLiteral("purge ") + ids(messages);
        for (const Message& message : messages) {
            fail(message.id, "Pod refused the deletion");
            auto& list = folders[folderId];
            std::erase_if(list, [&](const Message& m) { return m.id == message.id; });
        }
        co_return;
    }

    QCoro::Task<QStringList> restoreMessages(QList<Message> messages) override
    {
        calls << QStringLiteral("restore ") + ids(messages);
        QStringList to;
        for (const Message& message : messages) {
            fail(message.id, "Pod refused the move");
            // Returns one folder per message in the order given, with the inbox for a message
            // whose origin was never recorded.
            to << homeOf.value(message.id, QStringLiteral("inbox"));
            move(QStringLiteral("trash"), to.last(), message.id);
        }
        co_return to;
    }

    QCoro::Task<QList<Message>> syncTrashAndQueuePurges() override
    {
        calls << QStringLiteral("list trash");
        co_await listingGate.pass();
        // The trash shares `listing` with ordinary folders, so a failure set for "trash" and the
        // count of failures left apply here too.
        const std::vector<Message> trash = listing(QStringLiteral("trash"));
        co_return QList<Message>(trash.begin(), trash.end());
    }

    QCoro::Task<void> clearLocalCaches() override
    {
        // Counted before the failure, so tests can see that a failing clear was attempted. The
        // `cached` map itself is not emptied.
        ++cacheClears;
        if (clearFails)
            throw std::runtime_error("cache folder is read-only");
        co_return;
    }

    QHash<QString, QString> homeOf; // message id -> folder it came from

private:
    std::vector<Message> listing(const QString& folderId)
    {
        // With `listingFailuresLeft` at 2, two listings throw and bring it to 0, and the third
        // succeeds. The default of -1 is not counted down, so a failure lasts until the test
        // removes it. The counter is shared by all folders that have a failure set.
        if (failures.contains(folderId) && listingFailuresLeft != 0) {
            if (listingFailuresLeft > 0)
                --listingFailuresLeft;
            throw std::runtime_error(failures.value(folderId).toStdString());
        }
        return folders.value(folderId);
    }
    void fail(const QString& id, const char* text)
    {
        if (failingIds.contains(id))
            throw std::runtime_error(text);
    }
    template <typename F>
    void update(const QString& folderId, const QString& id, F change)
    {
        // An id the folder does not hold changes nothing and raises no error.
        for (Message& m : folders[folderId])
            if (m.id == id)
                change(m);
    }
    void move(const QString& from, const QString& to, const QString& id)
    {
        auto& source = folders[from];
        for (auto it = source.begin(); it != source.end(); ++it) {
            if (it->id == id) {
                folders[to].push_back(*it);
                source.erase(it);
                return;
            }
        }
    }
    static QString ids(const QList<Message>& messages)
    {
        QStringList list;
        for (const Message& m : messages)
            list << m.id;
        return list.join(QLatin1Char(','));
    }
};

} // namespace corvane::test
