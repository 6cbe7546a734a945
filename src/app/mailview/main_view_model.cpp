#include "app/mailview/main_view_model.h"

#include "app/mailview/mail_folder_source.h"
#include "app/scaffold/status_texts.h"
#include "app/services/ui_prefs.h"
#include "base/log.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvane {
namespace {

constexpr QStringView kSource = u"MessageListScreen";

bool isMailFolder(const QString& id)
{
    return isAccountFolder(id) || std::any_of(kBaseMailFolders.begin(), kBaseMailFolders.end(),
                                      [&](const char* base) { return id == QLatin1String(base); });
}

} // namespace

MainViewModel::MainViewModel(
    MailFolderSource& source, MessageListHandles& lists, QString webId, SnackBar* notices, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_lists(lists)
    , m_notices(notices)
    , m_tasks(kSource.toString())
    , m_messages(this)
    , m_webId(std::move(webId))
{
}

MainViewModel::~MainViewModel()
{
    if (!m_selectedFolder.isEmpty())
        m_lists.handle(m_selectedFolder).unbind();
    if (m_loading)
        loadingFolders().update([&](auto& set) { set.remove(m_selectedFolder); });
}

QString MainViewModel::selectedTitle() const
{
    return status_text::folderDisplayName(m_selectedFolder, {});
}

QString MainViewModel::emptyText() const
{
    return m_folderError.isEmpty() ? QStringLiteral("No messages in %1.").arg(selectedTitle()) : m_folderError;
}

void MainViewModel::start()
{
    m_listeners.listen(
        selectedPageId(), [this] { m_tasks.start(QStringLiteral("listing"), showFolder(selectedPageId().value())); });
    m_tasks.start(QStringLiteral("listing"), showFolder(selectedPageId().value()));
}

QCoro::Task<void> MainViewModel::showFolder(QString folderId)
{
    if (folderId == m_selectedFolder && !m_loading) {
        co_await list(folderId, false);
        co_return;
    }
    if (!m_selectedFolder.isEmpty())
        m_lists.handle(m_selectedFolder).unbind();
    if (m_loading) { // the listing under way is dropped, and with it the folder's loading mark
        loadingFolders().update([&](auto& set) { set.remove(m_selectedFolder); });
        m_loading = false;
    }
    if (!isMailFolder(folderId)) {
        ++m_generation;
        m_selectedFolder.clear();
        m_messages.clear();
        emit folderChanged();
        co_return;
    }
    m_messages.clear();
    m_selectedFolder = folderId;
    m_lists.handle(folderId).bind([this] { return refresh(); });
    co_await list(folderId, false);
}

QCoro::Task<void> MainViewModel::refresh()
{
    if (m_selectedFolder.isEmpty())
        co_return;
    co_await list(m_selectedFolder, true);
}

void MainViewModel::reload()
{
    m_tasks.start(QStringLiteral("listing"), list(m_selectedFolder, false));
}

QCoro::Task<void> MainViewModel::list(QString folderId, bool rethrow)
{
    if (folderId.isEmpty())
        co_return;
    const quint64 generation = ++m_generation;
    const auto alive = m_tasks.aliveToken();
    m_loading = true;
    m_folderError.clear();
    loadingFolders().update([&](auto& set) { set.insert(folderId); });
    emit folderChanged();

    MailFolderSource& source = m_source;
    if (isReceivingFolder(folderId)) {
        // New mail first; the listing goes on without it when the pull fails.
        std::optional<QString> pullFailure;
        try {
            co_await source.pullNewMail(folderId);
        } catch (const std::exception& error) {
            pullFailure = QString::fromUtf8(error.what());
        }
        if (!*alive)
            co_return;
        if (pullFailure) {
            logLine(kSource, QStringLiteral("pull into %1 failed (non-fatal): %2").arg(folderId, *pullFailure));
            if (!m_pullFailureShown && m_notices && generation == m_generation) {
                m_pullFailureShown = true;
                m_notices->show({ status_text::pullIntoFolderFailed(selectedTitle(), *pullFailure),
                    SnackBar::Style::Orange, 8000, {}, {} });
            }
        } else {
            m_pullFailureShown = false;
        }
    }
    std::optional<std::vector<Message>> listed;
    QString failure;
    try {
        listed = co_await source.listFolder(folderId);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    if (generation != m_generation) {
        if (rethrow && !listed)
            throw std::runtime_error(failure.toStdString());
        co_return;
    }
    m_loading = false;
    loadingFolders().update([&](auto& set) { set.remove(folderId); });
    if (listed) {
        m_messages.setMessages(std::move(*listed));
    } else {
        logLine(kSource, QStringLiteral("failed to list %1: %2").arg(folderId, failure));
        m_folderError = failure;
    }
    emit folderChanged();
    if (rethrow && !listed)
        throw std::runtime_error(failure.toStdString());
}

} // namespace corvane
