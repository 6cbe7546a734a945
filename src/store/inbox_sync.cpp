// PodMailStore: listing the receiving folders (with spam filing), delivery into other
// Pod users' inboxes, and the inbox files that cannot be shown.
#include "base/log.h"
#include "pod/client/pod_paths.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_envelope.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"
#include "store/map_concurrently.h"
#include "store/pod_mail_store.h"
#include "store/safe_file_names.h"

#include <stdexcept>

namespace corvane {
namespace {

// The subject prefix that makes syncInboxMessages move a newly read message to spam, matched with
// case and the trailing space.
const QString kSpamMark = QStringLiteral("[SPAM] ");

void logStore(const QString& message)
{
    logLine(u"pod_mail_store", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Lists a receiving folder by reading just the files that the cache lacks: they are fetched
// concurrently, decoded in one batch, joined with the cached ones and written back to the cache.
// The flags are added last, from the folder's state file, so the cached messages need not carry
// them.
QCoro::Task<QList<Message>> PodMailStore::syncInboxMessages(QString folder)
{
    if (!isReceivingFolder(folder))
        throw pod::PodError(QStringLiteral("%1 is not a receiving folder").arg(folder).toStdString());
    // Taken before the first co_await, so it stands for the moment before the listing. A sign-out
    // in between shows as a different generation, and the same mark goes along with the cache
    // write at the end.
    const store::MailCache::ListingMark mark = m_cache.listingMark();
    const QStringList names = co_await m_files._messageFileNames(folder);
    const store::MessagesByFile cached = co_await m_cache.read(folder);
    const QStringList toRead = cached.missingFrom(names);

    // Failures are caught for each file, because an exception leaving this action would make
    // _mapConcurrently fail the whole listing. A file that could not be read stays out of the
    // cache and is tried again next time.
    std::function<QCoro::Task<std::optional<QString>>(QString)> readOne =
        [this, folder](QString name) -> QCoro::Task<std::optional<QString>> {
        try {
            co_return co_await _readReceivedFile(folder, name);
        } catch (const std::exception& error) {
            logStore(QStringLiteral("failed to read %1/%2: %3").arg(folder, name, errorText(error)));
        }
        co_return std::nullopt;
    };
    const QList<std::optional<QString>> texts = co_await _mapConcurrently(toRead, readOne, std::optional(folder));

    // These two lists stay in step and replace toRead as the index for the decoded results. If a,
    // b and c are to be read and b fails, readNames is {a, c}, so decoded[1] belongs to c and not
    // to toRead[1].
    QStringList readNames;
    QStringList readTexts;
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        if (texts[i]) {
            readNames.append(toRead[i]);
            readTexts.append(*texts[i]);
        }
    }
    const QList<store::DecodedContent> decoded = co_await m_crypto.decodeReceivedContents(readTexts);

    store::MessagesByFile next;
    // Walks the server's names rather than the cache, so cached messages whose files are gone drop
    // out.
    for (const QString& name : names) {
        if (const Message* message = cached.find(name))
            next.insert(name, *message);
    }
    const bool filesSpam = isInboxFolder(folder);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QString& name = readNames[i];
        // Left out of the new cache content, so the file is decoded again at the next listing, and
        // in "inbox" findOrphanedInboxFiles can pick it up.
        if (!decoded[i].message) {
            logStore(QStringLiteral("failed to decrypt %1/%2: %3").arg(folder, name, decoded[i].error));
            continue;
        }
        const Message message = asReadFrom(folder, *decoded[i].message, name);
        // After a sign-out nothing is filed: the listing belongs to the user who left.
        if (filesSpam && message.subject.startsWith(kSpamMark) && m_cache.generation() == mark.generation) {
            try {
                // A message that was moved is not put into next, so neither the cache nor the
                // result shows it here. After any other failure than MessageGone the code falls
                // through to the insert, and the message stays visible in its folder.
                co_await _moveMessage(folder, QStringLiteral("spam"), message);
                continue;
            } catch (const MessageGone&) {
                continue;  // deleted since it was listed
            } catch (const std::exception& error) {
                logStore(QStringLiteral("failed to auto-file spam message %1: %2").arg(message.id, errorText(error)));
            }
        }
        next.insert(name, message);
    }
    co_await m_cache.write(folder, next, mark);
    co_return co_await _withFlags(folder, next.messages());
}

// Runs the complete listing, including the spam filing, so a message that was just moved to spam
// is not counted.
QCoro::Task<int> PodMailStore::unreadInboxCount(QString folder)
{
    const QList<Message> messages = co_await syncInboxMessages(folder);
    co_return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const Message& m) { return !m.read; }));
}

// Encrypts and delivers one recipient after the other, each with their own public key. The first
// failure goes to the caller and ends the loop: if the second of three fails, the first already
// has the message and the third gets nothing.
QCoro::Task<void> PodMailStore::sendMessage(QStringList recipients, Message message)
{
    const QString inboxPath = pod::dataDirectoryPath() + QStringLiteral("/inbox");
    const QString name = safeMailFileNameFor(QStringLiteral("inbox"), message.id);
    for (const QString& recipient : recipients) {
        const store::RsaPublicKey key = co_await m_crypto.fetchRecipientPublicKey(recipient);
        const store::MailEnvelope envelope = store::encryptForRecipient(message, key);
        const QUrl inbox = co_await m_pod.containerUrl(inboxPath, recipient);
        // POST with the name as Slug: the recipient's server never replaces a file.
        co_await m_pod.createResourceAt(QUrl(inbox.toString() + name), envelope.toTurtle().toUtf8(), false);
    }
}

// Returns nothing for a file that opens, else the reason why it cannot be shown. The steps go from
// the outside in: fetch, parse as an envelope, try as plain message JSON, decrypt. The last field
// of the result tells whether the file may be offered for deletion.
QCoro::Task<std::optional<OrphanedInboxFile>> PodMailStore::checkInboxFile(QString name, store::RsaPrivateKey key)
{
    const QString inbox = QStringLiteral("inbox");
    QString text;
    try {
        text = co_await m_files._readMailFile(inbox, name);
    } catch (const pod::UnreadableContent& error) {
        // Fetched, but its Pod encryption does not open: no mail can come out of it.
        co_return OrphanedInboxFile{name, QStringLiteral("Could not read this file: ") + errorText(error), std::nullopt, true};
    } catch (const std::exception& error) {
        // Not fetched (network, access, server): it may be good mail, so it is never offered for deletion.
        co_return OrphanedInboxFile{name, QStringLiteral("Could not read this file: ") + errorText(error), std::nullopt, false};
    }
    const std::optional<store::MailEnvelope> envelope = store::MailEnvelope::fromTurtle(text);
    if (!envelope) {
        try {
            // The recovered message travels in the result, and fixOrphanedInboxFile later writes
            // it out again. It passes through asReadFrom so that it gets the same id as a listing
            // would give it.
            const Message message = asReadFrom(inbox, Message::fromJsonText(text.toUtf8()), name);
            co_return OrphanedInboxFile{
                name, QStringLiteral("Saved in the wrong format by a bug moving it out of Spam (now fixed) — this can be repaired"),
                message, false};
        } catch (const std::exception&) {
            co_return OrphanedInboxFile{name, QStringLiteral("Unrecognised file format"), std::nullopt, true};
        }
    }
    try {
        // The decrypted message is dropped; what counts is whether this throws.
        store::decryptEnvelope(*envelope, key);
    } catch (const std::exception& error) {
        co_return OrphanedInboxFile{name, QStringLiteral("Could not decrypt this message: ") + errorText(error), std::nullopt, true};
    }
    co_return std::nullopt;  // it opens: the next listing shows it
}

// Checks the files that the cache lacks, since a cached file has been decoded before. The private
// key is fetched once and shared by all checks, and no progress is reported for them.
QCoro::Task<QList<OrphanedInboxFile>> PodMailStore::findOrphanedInboxFiles()
{
    const QString inbox = QStringLiteral("inbox");
    const QStringList names = co_await m_files._messageFileNames(inbox);
    const store::MessagesByFile cached = co_await m_cache.read(inbox);
    const QStringList candidates = cached.missingFrom(names);
    const store::RsaPrivateKey key = co_await m_crypto.ownPrivateKey();
    std::function<QCoro::Task<std::optional<OrphanedInboxFile>>(QString)> check =
        [this, key](QString name) { return checkInboxFile(std::move(name), key); };
    const QList<std::optional<OrphanedInboxFile>> checked = co_await _mapConcurrently(candidates, check);
    QList<OrphanedInboxFile> orphans;
    for (const auto& orphan : checked) {
        if (orphan)
            orphans.append(*orphan);
    }
    co_return orphans;
}

// Writes the recovered message as a new inbox file, marks it unread, and deletes the broken file
// last, so a failure on the way leaves the original in place.
QCoro::Task<void> PodMailStore::fixOrphanedInboxFile(OrphanedInboxFile file)
{
    if (!file.message)
        throw std::logic_error((file.fileName + QStringLiteral(" has no recovered content to fix (not fixable)")).toStdString());
    const QString inbox = QStringLiteral("inbox");
    Message message = *file.message;
    message.sourceFile.reset();
    // A new file, never over another one: the name comes from JSON that someone else wrote.
    co_await createMessageFile(inbox, message, file.fileName);
    co_await m_state._updateFolderFlags(inbox, message.id, false, std::nullopt);
    // The broken file would otherwise show the message a second time; listeners re-list
    // once it is gone.
    std::exception_ptr failure;
    // The new file exists by now, so listeners must be told even if this deletion fails. The
    // exception is therefore held back until after the bump and then passed on.
    try {
        co_await m_files._deleteMailFile(inbox, file.fileName);
    } catch (...) {
        failure = std::current_exception();
    }
    bumpMailStoreVersion();
    if (failure)
        std::rethrow_exception(failure);
}

// Returns how many files were really deleted: with three names and one failure it is 2. Failures
// are logged and do not stop the rest, and listeners are told once, if anything was deleted.
QCoro::Task<int> PodMailStore::deleteOrphanedInboxFiles(QStringList names)
{
    int deleted = 0;
    for (const QString& name : names) {
        try {
            co_await m_files._deleteMailFile(QStringLiteral("inbox"), name);
            ++deleted;
        } catch (const std::exception& error) {
            logStore(QStringLiteral("failed to delete orphaned %1: %2").arg(name, errorText(error)));
        }
    }
    if (deleted > 0)
        bumpMailStoreVersion();
    co_return deleted;
}

} // namespace corvane
