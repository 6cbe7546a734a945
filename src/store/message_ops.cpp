// PodMailStore: listing plain folders, flags, moves, deletions, Trash and account folders.
#include "base/log.h"
#include "model/message_id.h"
#include "pod/client/pod_paths.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"
#include "store/map_concurrently.h"
#include "store/pod_mail_store.h"
#include "store/safe_file_names.h"
#include "store/store_reset.h"

#include <algorithm>
#include <exception>

namespace corvane {
namespace {

// 30 days in microseconds, 2,592,000,000,000. The LL on the first factor makes the whole product
// 64-bit; in int it would overflow.
constexpr qint64 kTrashKeptMicros = 30LL * 24 * 60 * 60 * 1000 * 1000;

void logStore(const QString& message)
{
    logLine(u"pod_mail_store", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Called before any Pod access, so that an invalid name never becomes part of a path.
void requireFolder(const QString& folder)
{
    if (!pod::isValidContainerName(folder))
        throw pod::PodError(QStringLiteral("Invalid folder name \"%1\"").arg(folder).toStdString());
}

// The copy that a move writes: the content, the Trash fields as given, the external
// location only into Trash, and no file name of its own yet.
Message moveCopy(const Message& message, const QString& to, std::optional<DateTime> deletedAt,
                 std::optional<QString> trashedFrom)
{
    // read and starred are not copied either: _moveMessage writes them to the target folder's
    // state file.
    Message copy;
    copy.id = message.id;
    copy.from = message.from;
    copy.to = message.to;
    copy.cc = message.cc;
    copy.subject = message.subject;
    copy.body = message.body;
    copy.date = message.date;
    copy.contentType = message.contentType;
    copy.attachments = message.attachments;
    copy.deletedAt = std::move(deletedAt);
    copy.trashedFrom = std::move(trashedFrom);
    if (to == QLatin1String("trash"))
        copy.externalLocation = message.externalLocation;
    return copy;
}

} // namespace

// Gives a decoded message the file name it was read from, which later moves and deletions use to
// find it. Files in "inbox" are written by other Pod users, so an external location in them is
// dropped and an external id gets the prefix "inbox-"; otherwise _homeInboxFor could take such
// mail for an imported message.
Message asReadFrom(const QString& folder, Message message, const QString& file)
{
    message.sourceFile = file;
    if (folder == QLatin1String("inbox")) {
        message.externalLocation.reset();
        if (parseExternalMessageId(message.id))
            message.id = QStringLiteral("inbox-") + message.id;
    }
    return message;
}

// Leaves out the file name, flags, Trash fields and external location. A deletion that is tried
// again carries a new deletedAt, and must still recognise the copy its first try wrote.
bool sameMessageContent(const Message& a, const Message& b)
{
    return a.id == b.id && a.from == b.from && a.to == b.to && a.cc == b.cc && a.subject == b.subject
        && a.body == b.body && a.date == b.date && a.contentType == b.contentType && a.attachments == b.attachments;
}

PodMailStore::PodMailStore(PodMailFiles& files, store::MailCrypto& crypto, store::MailCache& cache)
    : m_files(files), m_pod(files.pod()), m_crypto(crypto), m_cache(cache), m_state(files.pod())
{
    detail::trackMailStore(this, true);
}

PodMailStore::~PodMailStore()
{
    detail::trackMailStore(this, false);
}

void PodMailStore::reset()
{
    m_state.reset();
    m_files.reset();
    m_crypto.reset();
    m_cache.clearAll();
}

void PodMailStore::setClock(std::function<DateTime()> now)
{
    m_now = std::move(now);
}

DateTime PodMailStore::now() const
{
    return m_now ? m_now() : DateTime::currentUtc();
}

// Chooses the stored form by folder: an envelope in inbox folders, a plain message file elsewhere.
// A plain file in "inbox" would not parse as an envelope, which is the case checkInboxFile reports
// as the wrong format.
QCoro::Task<void> PodMailStore::writeFile(QString folder, QString file, Message message, bool overwrite)
{
    if (isInboxFolder(folder))
        co_await _writeInboxEnvelope(folder, std::move(message), file, overwrite);
    else
        co_await m_files._writeMessageFile(folder, file, std::move(message), overwrite);
}

// Fills in read and starred from the folder's state file, then sorts newest first.
QCoro::Task<QList<Message>> PodMailStore::_withFlags(QString folder, QList<Message> messages)
{
    QStringList ids;
    ids.reserve(messages.size());
    for (const Message& message : messages)
        ids.append(message.id);
    const QHash<QString, MessageFlags> flags = co_await m_state._loadFolderFlags(folder, ids);
    for (Message& message : messages) {
        const MessageFlags entry = flags.value(message.id, MessageFlags{false, false});
        message.read = entry.read;
        message.starred = entry.starred;
    }
    // The swapped operands give descending dates, and messages of equal date keep their order.
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return b.date < a.date; });
    co_return messages;
}

// Shows what the cache holds without listing the folder. It returns early when that is nothing, so
// _loadFolderFlags does not run and cannot create a state file that lists no message as read.
QCoro::Task<QList<Message>> PodMailStore::listCachedMessages(QString folder)
{
    const store::MessagesByFile cached = co_await m_cache.read(folder);
    if (cached.isEmpty())
        co_return QList<Message>{};
    co_return co_await _withFlags(folder, cached.messages());
}

// The counterpart of syncInboxMessages for files that hold message JSON directly. Files in the
// cache are not read again, so new content under an old name goes unnoticed here;
// setExternalLocation updates the cache itself for that reason.
QCoro::Task<QList<Message>> PodMailStore::syncMessages(QString folder)
{
    const store::MailCache::ListingMark mark = m_cache.listingMark();
    const QStringList names = co_await m_files._messageFileNames(folder);
    const store::MessagesByFile cached = co_await m_cache.read(folder);
    const QStringList toRead = cached.missingFrom(names);

    std::function<QCoro::Task<std::optional<Message>>(QString)> readOne =
        [this, folder](QString name) -> QCoro::Task<std::optional<Message>> {
        try {
            const QString text = co_await m_files._readMailFile(folder, name);
            co_return asReadFrom(folder, Message::fromJsonText(text.toUtf8()), name);
        } catch (const std::exception& error) {
            logStore(QStringLiteral("failed to read %1/%2: %3").arg(folder, name, errorText(error)));
        }
        co_return std::nullopt;
    };
    QList<std::optional<Message>> read = co_await _mapConcurrently(toRead, readOne, std::optional(folder));

    // Moved, not copied, from one holder to the next: a cold folder's messages are many.
    store::MessagesByFile next;
    for (const QString& name : names) {
        if (const Message* message = cached.find(name))
            next.insert(name, *message);
    }
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        if (read[i])
            next.insert(toRead[i], std::move(*read[i]));
    }
    read.clear();
    // Must be taken before next is moved into the cache write.
    QList<Message> listed = next.messages();
    co_await m_cache.write(folder, std::move(next), mark);
    co_return co_await _withFlags(folder, std::move(listed));
}

// The empty starred value leaves that flag as it is. Just the flags counter is bumped, as the
// folder's contents have not changed.
QCoro::Task<void> PodMailStore::setMessageRead(QString folder, Message message, bool read)
{
    co_await m_state._updateFolderFlags(folder, message.id, read, std::nullopt);
    bumpMailFlagsVersion();
}

QCoro::Task<void> PodMailStore::setMessageStarred(QString folder, Message message, bool starred)
{
    co_await m_state._updateFolderFlags(folder, message.id, std::nullopt, starred);
    bumpMailFlagsVersion();
}

// One write for all the ids. Unlike setMessageRead, it does not bump mailFlagsVersion.
QCoro::Task<void> PodMailStore::markMessagesRead(QString folder, QStringList ids)
{
    co_await m_state.markMessagesRead(folder, ids);
}

// Stores a message as a plain file, create-only, and marks it read. It does not go through
// writeFile, so it is not for inbox folders, which hold envelopes.
QCoro::Task<void> PodMailStore::saveMessage(QString folder, Message message)
{
    co_await m_files._writeMessageFile(folder, safeMailFileName(folder, message), message, false);
    co_await m_state._updateFolderFlags(folder, message.id, true, std::nullopt);
    bumpMailStoreVersion();
}

// Tells three cases apart: no file gives nothing, a readable file gives its message, and a file
// with unreadable content gives a blank message that carries only the file name. If the status is
// unclear or the fetch fails it throws, since taking either for "no file" could mislead a move.
QCoro::Task<std::optional<Message>> PodMailStore::readExisting(QString folder, QString file)
{
    const pod::ResourceStatus status = co_await m_files._mailFileStatus(folder, file);
    if (status == pod::ResourceStatus::NotFound)
        co_return std::nullopt;
    if (status != pod::ResourceStatus::Exists)
        throw pod::PodError(QStringLiteral("Cannot tell whether %1/%2 exists").arg(folder, file).toStdString());
    try {
        co_return co_await readAndDecode(folder, file);
    } catch (const pod::PodError&) {
        throw;  // the file is there but could not be fetched: nothing can be decided
    } catch (const std::exception&) {
        // Unreadable content is a different message as far as a move is concerned.
        Message unreadable;
        unreadable.sourceFile = file;
        co_return unreadable;
    }
}

// Makes sure the source is there before a move or rewrite starts. If the server says it is gone,
// the cached entry is removed, listeners are told to list again, and MessageGone is thrown; an
// unclear status throws without touching the cache.
QCoro::Task<void> PodMailStore::requireSourceFile(QString folder, QString file)
{
    const pod::ResourceStatus status = co_await m_files._mailFileStatus(folder, file);
    if (status == pod::ResourceStatus::Exists)
        co_return;
    if (status != pod::ResourceStatus::NotFound)
        throw pod::PodError(QStringLiteral("Cannot tell whether %1/%2 exists").arg(folder, file).toStdString());
    store::MessagesByFile cached = co_await m_cache.read(folder);
    if (cached.find(file)) {
        cached.remove(file);
        co_await m_cache.write(folder, std::move(cached));
    }
    // Bumped even if the cache did not have the file, because the caller's message came from a
    // list that still shows it.
    bumpMailStoreVersion();
    throw MessageGone();
}

// Replaces stub attachments by their content, reading the file only if there are stubs. Callers
// need this because they write the message out whole and may then delete the source, which would
// lose the attachments.
QCoro::Task<Message> PodMailStore::withFullContent(QString folder, Message message)
{
    const bool hasStub = std::any_of(message.attachments.begin(), message.attachments.end(),
                                     [](const Attachment& attachment) { return attachment.isStub(); });
    if (!hasStub)
        co_return message;
    const Message full = co_await hydrateAttachments(folder, message);
    // The file may have been replaced since it was listed; without this check another message
    // would be moved or rewritten in its place.
    if (full.id != message.id) {
        throw pod::PodError(
            QStringLiteral("%1/%2 no longer holds message %3").arg(folder, full.sourceFile.value_or(QString()), message.id).toStdString());
    }
    co_return full;
}

// Writes the message under the first free name and returns that name. It tries the plain name
// first, then numbered ones, up to n = 100.
QCoro::Task<QString> PodMailStore::createMessageFile(QString folder, Message message, std::optional<QString> avoid)
{
    // Create-only: the server refuses a taken name in the same request, so two moves that
    // overlap can never both take one name. A name is given up only when it holds other mail.
    constexpr int kMaxNames = 100;
    const QString name = safeMailFileName(folder, message);
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString candidate = n == 1 ? name : numberedFileName(name, n);
        // Compares with an optional: when avoid is empty, no name is skipped. A skipped name still
        // uses up one of the numbers.
        if (candidate == avoid)
            continue;
        bool taken = false;
        try {
            // Just the refusal of a taken name is handled here; other errors end the attempt and
            // reach the caller.
            co_await writeFile(folder, candidate, message, false);
        } catch (const pod::PreconditionFailed&) {
            taken = true;
        }
        if (!taken)
            co_return candidate;
        // Empty if the file vanished after the refusal; the loop then goes on to the next number.
        const std::optional<Message> existing = co_await readExisting(folder, candidate);
        if (existing && sameMessageContent(*existing, message))
            co_return candidate;  // an earlier try of this write got this far
    }
    throw pod::PodError(QStringLiteral("No free file name for message %1 in %2").arg(message.id, folder).toStdString());
}

// Copies first and deletes last, so a failure at any step leaves the source in place. If the
// deletion fails, the message is in both folders, and a second try finds the copy through
// createMessageFile, writes the flags again and deletes the source. The version is not bumped
// here; callers do that.
QCoro::Task<void> PodMailStore::_moveMessage(QString from, QString to, Message message, std::optional<DateTime> deletedAt,
                                             std::optional<QString> trashedFrom)
{
    requireFolder(from);
    requireFolder(to);
    // The only copy would be found as "already written" and then deleted.
    if (from == to)
        co_return;
    const QString source = message.sourceFile.value_or(safeMailFileName(from, message));
    co_await requireSourceFile(from, source);
    const Message full = co_await withFullContent(from, message);
    const Message copy = moveCopy(full, to, std::move(deletedAt), std::move(trashedFrom));
    co_await createMessageFile(to, copy);
    co_await m_state._updateFolderFlags(to, message.id, message.read, message.starred);
    co_await m_files._deleteMailFile(from, source);
}

// An external id names its account, so the message goes to that account's inbox folder, "account-"
// plus the id; others go to "inbox".
QString PodMailStore::_homeInboxFor(const Message& message)
{
    if (const auto parts = parseExternalMessageId(message.id))
        return accountFolder(parts->accountId);
    return QStringLiteral("inbox");
}

// The time given here starts the 30 days that syncTrashMessages counts, and the folder is kept so
// that restoreMessage can find the way back. For a message already in Trash the move returns at
// once, and its old time stays.
QCoro::Task<void> PodMailStore::deleteMessage(QString folder, Message message)
{
    co_await _moveMessage(folder, QStringLiteral("trash"), message, now(), folder);
    bumpMailStoreVersion();
}

// Falls back to the home inbox if the message does not say where it was deleted from.
QCoro::Task<QString> PodMailStore::restoreMessage(Message message)
{
    const QString target = message.trashedFrom.value_or(_homeInboxFor(message));
    co_await _moveMessage(QStringLiteral("trash"), target, message);
    bumpMailStoreVersion();
    co_return target;
}

QCoro::Task<void> PodMailStore::markAsSpam(QString folder, Message message)
{
    co_await _moveMessage(folder, QStringLiteral("spam"), message);
    bumpMailStoreVersion();
}

// markAsSpam does not record the folder a message came from, so the target is worked out from its
// id.
QCoro::Task<QString> PodMailStore::unmarkAsSpam(Message message)
{
    const QString target = _homeInboxFor(message);
    co_await _moveMessage(QStringLiteral("spam"), target, message);
    bumpMailStoreVersion();
    co_return target;
}

// Deletes without a copy in Trash, so there is nothing to restore afterwards.
QCoro::Task<void> PodMailStore::deleteMessagePermanently(QString folder, Message message)
{
    co_await m_files._deleteMailFile(folder, message.sourceFile.value_or(safeMailFileName(folder, message)));
    bumpMailStoreVersion();
}

// Stores the message under a new id. If the file name changes with it, the new file is created
// before the old one is deleted.
QCoro::Task<void> PodMailStore::renameRestoredMessage(QString folder, Message message, QString newId)
{
    requireFolder(folder);
    const QString oldName = message.sourceFile.value_or(safeMailFileName(folder, message));
    co_await requireSourceFile(folder, oldName);
    const Message renamed = (co_await withFullContent(folder, message))._copy(newId);
    const QString newName = safeMailFileName(folder, renamed);
    if (oldName == newName) {
        co_await writeFile(folder, newName, renamed, true);  // the same file, rewritten
    } else {
        // The old name is passed as one to avoid, because that file is deleted next and the
        // renamed message must not end up in it.
        co_await createMessageFile(folder, renamed, oldName);
        co_await m_files._deleteMailFile(folder, oldName);
    }
    bumpMailStoreVersion();
}

// Works on Trash only, and rewrites the file in place under its current name.
QCoro::Task<void> PodMailStore::setExternalLocation(Message message, ExternalMessageLocation location)
{
    const QString trash = QStringLiteral("trash");
    const QString file = message.sourceFile.value_or(safeMailFileName(trash, message));
    co_await requireSourceFile(trash, file);
    const Message located = (co_await withFullContent(trash, message))._copy(std::nullopt, location);
    co_await m_files._writeMessageFile(trash, file, located, true);
    // Same file name, new content: the cache only notices new names, so tell it.
    co_await m_cache.updateMessage(trash, file, asReadFrom(trash, located, file).withState(true, false));
}

// Lists Trash and purges messages older than 30 days. onExpired is awaited before the first
// deletion, so if it throws, nothing is purged and the caller gets the exception.
QCoro::Task<QList<Message>> PodMailStore::syncTrashMessages(std::function<QCoro::Task<void>(QList<Message>)> onExpired)
{
    const QString trash = QStringLiteral("trash");
    const QList<Message> messages = co_await syncMessages(trash);
    // Read once, so that both passes below agree on which messages have expired, however long
    // onExpired takes.
    const qint64 nowMicros = now().toMicrosSinceEpoch();
    const auto isExpired = [nowMicros](const Message& message) {
        // A message of exactly 30 days is still kept, and one without deletedAt never expires.
        return message.deletedAt && nowMicros - message.deletedAt->toMicrosSinceEpoch() > kTrashKeptMicros;
    };
    QList<Message> expired;
    for (const Message& message : messages) {
        if (isExpired(message))
            expired.append(message);
    }
    if (expired.isEmpty())
        co_return messages;
    co_await onExpired(expired);

    QList<Message> kept;
    QStringList deleted;
    for (const Message& message : messages) {
        if (!isExpired(message)) {
            kept.append(message);
            continue;
        }
        const QString file = message.sourceFile.value_or(safeMailFileNameFor(trash, message.id));
        try {
            co_await m_files._deleteMailFile(trash, file);
            deleted.append(file);
        } catch (const std::exception& error) {
            logStore(QStringLiteral("failed to purge expired trash message %1: %2").arg(message.id, errorText(error)));
            // Stays in the result, as its file may still exist; the next call tries again.
            kept.append(message);
        }
    }
    // syncMessages has just cached the purged messages too, so they are taken out here, or
    // listCachedMessages would still show them.
    if (!deleted.isEmpty()) {
        store::MessagesByFile cached = co_await m_cache.read(trash);
        for (const QString& file : deleted)
            cached.remove(file);
        co_await m_cache.write(trash, cached);
    }
    co_return kept;
}

// Deletes the files one by one before the container, since a Solid server refuses to delete a
// container that is not empty. Failed deletions are logged and the rest goes on, while a failure
// to get the status or the listing goes to the caller.
QCoro::Task<void> PodMailStore::_deleteFolder(QString folder)
{
    requireFolder(folder);
    const QUrl url = co_await m_pod.containerUrl(pod::dataDirectoryPath() + QLatin1Char('/') + folder);
    if (co_await m_pod.status(url) == pod::ResourceStatus::NotFound)
        co_return;
    const pod::ContainerListing listing = co_await m_pod.listContainer(url);
    // Takes every listed file, not just those that isMessageFileName accepts, so the state file
    // goes too.
    for (const QString& name : listing.fileNames()) {
        try {
            co_await m_files._deleteMailFile(folder, name);
        } catch (const std::exception& error) {
            logStore(QStringLiteral("failed to delete %1/%2: %3").arg(folder, name, errorText(error)));
        }
    }
    try {
        co_await m_pod.deleteContainer(QString(), folder);
    } catch (const std::exception& error) {
        logStore(QStringLiteral("failed to delete folder %1: %2").arg(folder, errorText(error)));
    }
    // Runs even if deletions failed, so the cache no longer shows the folder's mail.
    co_await m_cache.write(folder, store::MessagesByFile{});
    m_files._forgetEnsuredAccountFolder(folder);
}

// The roles must include "inbox" for the account's main folder to go: "ab1" with "inbox" and
// "sent" deletes "account-ab1" and "account-ab1-sent". Listeners are told once, after the last
// folder.
QCoro::Task<void> PodMailStore::deleteAccountMail(QString accountId, QStringList roles)
{
    for (const QString& role : roles)
        co_await _deleteFolder(accountFolder(accountId, role));
    bumpMailStoreVersion();
}

} // namespace corvane
