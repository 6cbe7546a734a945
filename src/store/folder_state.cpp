#include "store/folder_state.h"

#include "base/log.h"
#include "pod/client/pod_paths.h"
#include "store/mail_folders.h"

namespace corvane {
namespace {

QString statePath(const QString& folder)
{
    if (!pod::isValidContainerName(folder))
        throw pod::PodError(QStringLiteral("Invalid folder name \"%1\"").arg(folder).toStdString());
    return folder + QLatin1Char('/') + QLatin1String(kFolderStateFileName);
}

std::optional<Json> decodeObject(const QString& text)
{
    Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

MessageFlags entryOf(const Json& state, const QString& id, MessageFlags missing)
{
    const auto found = state.find(id.toStdString());
    if (found == state.end())
        return missing;
    return MessageFlags::fromJson(found->is_object() ? *found : Json::object());
}

bool isMissingFileError(const pod::PodError& error)
{
    return QString::fromUtf8(error.what()).endsWith(QLatin1String(" does not exist"));
}

} // namespace

FolderStateFiles::FolderStateFiles(pod::PodClient& pod) : m_pod(pod) {}

FolderStateFiles::~FolderStateFiles() = default;

void FolderStateFiles::reset()
{
    m_queues.clear();
}

std::shared_ptr<pod::AsyncMutex> FolderStateFiles::queueOf(const QString& folder)
{
    auto& queue = m_queues[folder];
    if (!queue)
        queue = std::make_shared<pod::AsyncMutex>(&m_context);
    return queue;
}

QCoro::Task<QUrl> FolderStateFiles::stateFileUrl(const QString& folder)
{
    co_return co_await m_pod.fileUrl(pod::dataDirectoryPath() + QLatin1Char('/') + statePath(folder));
}

QCoro::Task<Json> FolderStateFiles::_readFolderStateRaw(QString folder)
{
    try {
        const QString text = co_await m_pod.readResource(statePath(folder));
        if (auto object = decodeObject(text))
            co_return std::move(*object);
    } catch (const std::exception&) {
    }
    co_return Json::object();
}

QCoro::Task<void> FolderStateFiles::_writeFolderStateRaw(QString folder, Json object)
{
    pod::WriteOptions options;
    options.encrypted = true;
    options.overwrite = true;
    co_await m_pod.writeResource(statePath(folder), QString::fromStdString(object.dump()), options);
}

QCoro::Task<Json> FolderStateFiles::readForUpdate(const QString& folder)
{
    // Only a file that is not there, or whose content is unreadable anyway, may be started
    // afresh; a passing failure must not turn the folder's state into a single entry.
    QString text;
    try {
        text = co_await m_pod.readResource(statePath(folder));
    } catch (const pod::PodError& error) {
        if (!isMissingFileError(error))
            throw;
        co_return Json::object();
    } catch (const std::exception& error) {
        logLine(u"pod_mail_store",
                QStringLiteral("state of %1 cannot be decrypted, starting afresh: %2").arg(folder, QString::fromUtf8(error.what())));
        co_return Json::object();
    }
    co_return decodeObject(text).value_or(Json::object());
}

QCoro::Task<void> FolderStateFiles::_updateFolderFlags(QString folder, QString id, std::optional<bool> read,
                                                       std::optional<bool> starred)
{
    const auto queue = queueOf(folder);
    const auto guard = co_await queue->lock();
    Json state = co_await readForUpdate(folder);
    const MessageFlags current = entryOf(state, id, MessageFlags{false, false});
    const MessageFlags next{read.value_or(current.read), starred.value_or(current.starred)};
    state[id.toStdString()] = next.toJson();
    co_await _writeFolderStateRaw(folder, std::move(state));
}

QCoro::Task<void> FolderStateFiles::markMessagesRead(QString folder, QStringList ids)
{
    const auto queue = queueOf(folder);
    const auto guard = co_await queue->lock();
    Json state = co_await readForUpdate(folder);
    for (const QString& id : ids) {
        const MessageFlags current = entryOf(state, id, MessageFlags{false, false});
        state[id.toStdString()] = MessageFlags{true, current.starred}.toJson();
    }
    co_await _writeFolderStateRaw(folder, std::move(state));
}

QCoro::Task<QHash<QString, MessageFlags>> FolderStateFiles::_loadFolderFlags(QString folder, QStringList ids)
{
    QHash<QString, MessageFlags> flags;
    const QUrl url = co_await stateFileUrl(folder);
    pod::ResourceStatus status = co_await m_pod.status(url);
    if (status == pod::ResourceStatus::NotFound && !ids.isEmpty()) {
        // Created in the folder's queue, and only if still missing there: an update that
        // got in first has made the file, and its entries must stay.
        const auto queue = queueOf(folder);
        const auto guard = co_await queue->lock();
        status = co_await m_pod.status(url);
        if (status == pod::ResourceStatus::NotFound) {
            Json state = Json::object();
            for (const QString& id : ids) {
                flags.insert(id, MessageFlags{true, false});
                state[id.toStdString()] = MessageFlags{true, false}.toJson();
            }
            co_await _writeFolderStateRaw(folder, std::move(state));
            co_return flags;
        }
    }
    if (status == pod::ResourceStatus::NotFound) {
        for (const QString& id : ids)
            flags.insert(id, MessageFlags{true, false});
        co_return flags;
    }
    if (status != pod::ResourceStatus::Exists) {
        logLine(u"pod_mail_store",
                QStringLiteral("state of %1 cannot be told, showing its messages as unread").arg(folder));
    }
    const Json state = status == pod::ResourceStatus::Exists ? co_await _readFolderStateRaw(folder) : Json::object();
    for (const QString& id : ids)
        flags.insert(id, entryOf(state, id, MessageFlags{false, false}));
    co_return flags;
}

} // namespace corvane
