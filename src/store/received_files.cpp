// PodMailStore: the envelope form of the receiving folders: reading received files,
// sealing messages into inbox folders, reading one message and filling attachment stubs.
#include "pod/client/pod_paths.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_crypto_error.h"
#include "store/envelope/mail_envelope.h"
#include "store/mail_folders.h"
#include "store/pod_mail_store.h"
#include "store/safe_file_names.h"

#include <algorithm>

namespace corvane {

// Looks at the raw bytes first, since the text alone tells which of two forms a received file has.
// An envelope is returned still sealed, for the caller to decode; anything else is fetched again
// through the Pod client, which decrypts it.
QCoro::Task<QString> PodMailStore::_readReceivedFile(QString folder, QString file)
{
    QUrl url;
    if (pod::isAbsoluteUrl(file)) {
        url = QUrl(file);
    } else {
        if (!pod::isValidContainerName(folder) || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')))
            throw pod::PodError(QStringLiteral("Invalid message file name \"%1\"").arg(file).toStdString());
        url = co_await m_pod.resolve(folder + QLatin1Char('/') + file);
    }
    const QString text = QString::fromUtf8(co_await m_pod.fetchRaw(url));
    if (store::MailEnvelope::fromTurtle(text))
        co_return text;
    // Not an envelope: a JSON file that the Pod client encrypted.
    co_return co_await m_files._readMailFile(folder, file);
}

// Checks the login, the attachments and the name before asking for the key, so a refused call
// seals and writes nothing.
QCoro::Task<void> PodMailStore::_writeInboxEnvelope(QString folder, Message message, std::optional<QString> file,
                                                     bool overwrite)
{
    if (!m_pod.webId())
        throw pod::PodError("Not logged in");
    requireFullContent(message);
    const QString name = file.value_or(safeMailFileName(folder, message));
    if (!pod::isValidContainerName(folder) || !isSafeFileNameSegment(name))
        throw pod::PodError(QStringLiteral("Invalid message file name \"%1\"").arg(name).toStdString());
    const store::RsaPublicKey key = co_await m_crypto.ownPublicKey();
    const store::MailEnvelope envelope = store::encryptForRecipient(message, key);
    pod::WriteOptions options;
    // The envelope is already sealed. Encrypting it once more would hide its Turtle text from the
    // raw read in `_readReceivedFile`, which would then not recognise it as an envelope.
    options.encrypted = false;
    options.overwrite = overwrite;
    co_await m_pod.writeResource(folder + QLatin1Char('/') + name, envelope.toTurtle(), options);
}

QCoro::Task<Message> PodMailStore::readAndDecode(QString folder, QString file)
{
    if (!isReceivingFolder(folder)) {
        const QString text = co_await m_files._readMailFile(folder, file);
        co_return asReadFrom(folder, Message::fromJsonText(text.toUtf8()), file);
    }
    const QString text = co_await _readReceivedFile(folder, file);
    // The decoder works on lists, so one text goes in and at most one result is used. A text it
    // cannot open is reported inside that result, and is turned into an exception here.
    const QList<store::DecodedContent> decoded = co_await m_crypto.decodeReceivedContents({text});
    if (decoded.isEmpty() || !decoded.first().message)
        throw store::MailCryptoError(decoded.isEmpty() ? "Nothing to decode" : decoded.first().error.toStdString());
    co_return asReadFrom(folder, *decoded.first().message, file);
}

// Tries the name derived from the id first and lists the folder only when the Pod does not report
// that file as existing. No match gives an empty result, while a file that fails to decode throws.
QCoro::Task<std::optional<Message>> PodMailStore::readMessage(QString folder, QString id)
{
    const QString name = safeMailFileNameFor(folder, id);
    if (!pod::isValidContainerName(folder))
        throw pod::PodError(QStringLiteral("Invalid folder name \"%1\"").arg(folder).toStdString());
    const QUrl url = co_await m_pod.fileUrl(pod::dataDirectoryPath() + QLatin1Char('/') + folder + QLatin1Char('/') + name);
    if (co_await m_pod.status(url) == pod::ResourceStatus::Exists)
        co_return co_await readAndDecode(folder, name);
    // A move that found the name taken wrote the message under a numbered name.
    const QString stem = name.chopped(4) + QLatin1Char('-');
    for (const QString& file : co_await m_files._messageFileNames(folder)) {
        if (!file.startsWith(stem) || !file.endsWith(QLatin1String(".ttl")))
            continue;
        // For the name "m1.ttl" the stem is "m1-", so "m1-2.ttl" leaves "2" and is a candidate,
        // while "m1-x.ttl" leaves "x" and "m1-.ttl" leaves nothing; both are skipped without being
        // read.
        bool isNumber = false;
        file.mid(stem.size()).chopped(4).toInt(&isNumber);
        if (!isNumber)
            continue;
        const Message message = co_await readAndDecode(folder, file);
        // The number alone proves nothing: "m1-2.ttl" may just as well be the own file of a
        // message whose id is "m1-2".
        if (message.id == id)
            co_return message;
    }
    co_return std::nullopt;
}

QCoro::Task<Message> PodMailStore::hydrateAttachments(QString folder, Message message)
{
    const bool hasStub = std::any_of(message.attachments.begin(), message.attachments.end(),
                                     [](const Attachment& attachment) { return attachment.isStub(); });
    if (!hasStub)
        co_return message;
    // The file the message was read from goes first, because a numbered file's name cannot be
    // derived from the id.
    const QString name = message.sourceFile.value_or(safeMailFileName(folder, message));
    const Message full = co_await readAndDecode(folder, name);
    // Content comes from the file, but the read and starred flags stay those of the message passed
    // in.
    co_return full.withState(message.read, message.starred, name);
}

} // namespace corvane
