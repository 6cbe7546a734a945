#include "app/mailview/main_view_model.h"

#include "app/mailview/mail_folder_source.h"
#include "base/log.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace corvane {

const std::vector<MainViewModel::Folder>& MainViewModel::mailFolders()
{
    static const std::vector<Folder> folders = {
        { QStringLiteral("inbox"), QStringLiteral("Inbox") },
        { QStringLiteral("sent"), QStringLiteral("Sent") },
        { QStringLiteral("drafts"), QStringLiteral("Drafts") },
        { QStringLiteral("trash"), QStringLiteral("Trash") },
        { QStringLiteral("spam"), QStringLiteral("Spam") },
    };
    return folders;
}

MainViewModel::MainViewModel(MailFolderSource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_messages(this)
{
}

QVariantList MainViewModel::folders() const
{
    QVariantList list;
    for (const Folder& folder : mailFolders())
        list.append(QVariantMap { { QStringLiteral("id"), folder.id }, { QStringLiteral("title"), folder.title } });
    return list;
}

QString MainViewModel::selectedTitle() const
{
    const auto& folders = mailFolders();
    const auto it = std::find_if(
        folders.begin(), folders.end(), [this](const Folder& folder) { return folder.id == m_selectedFolder; });
    return it == folders.end() ? QString() : it->title;
}

QCoro::Task<void> MainViewModel::start(QString webId)
{
    if (m_webId != webId) {
        m_webId = std::move(webId);
        emit webIdChanged();
    }
    co_await showFolder(QStringLiteral("inbox"));
}

QCoro::Task<void> MainViewModel::showFolder(QString folderId)
{
    const auto& folders = mailFolders();
    if (std::none_of(folders.begin(), folders.end(), [&](const Folder& folder) { return folder.id == folderId; }))
        co_return;
    const quint64 generation = ++m_generation;
    if (m_selectedFolder != folderId)
        m_messages.clear();
    m_selectedFolder = folderId;
    m_loading = true;
    m_folderError.clear();
    emit folderChanged();

    QPointer<MainViewModel> self(this);
    MailFolderSource& source = m_source;
    std::optional<std::vector<Message>> listed;
    QString failure;
    try {
        listed = co_await source.listFolder(folderId);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (listed) {
        m_messages.setMessages(std::move(*listed));
    } else {
        logLine(u"MainScreen", QStringLiteral("failed to list %1: %2").arg(folderId, failure));
        m_folderError = failure;
    }
    emit folderChanged();
}

void MainViewModel::reset()
{
    ++m_generation;
    m_messages.clear();
    m_webId.clear();
    m_selectedFolder = QStringLiteral("inbox");
    m_loading = false;
    m_folderError.clear();
    emit webIdChanged();
    emit folderChanged();
}

} // namespace corvane
