/*
 * Keeps the message lists of one mailbox alive while the user moves between its folders. Each
 * change of the selected page id starts showFolder, which asks m_pageOf where the page belongs,
 * drops the lists of a mailbox that was left, and builds or reuses the list. The current list is
 * not stored but looked up by folder id, so m_selectedFolder, m_lists and m_order have to change
 * together.
 */
#include "app/mailview/main_view_model.h"

#include "app/services/ui_prefs.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <utility>

namespace corvane {

MainViewModel::MainViewModel(MessageListViewModel::Services lists, MessageListHandles& handles, QString webId,
    std::function<std::optional<MailPage>(const QString&)> pageOf, QObject* parent)
    : QObject(parent)
    , m_services(std::move(lists))
    , m_handles(handles)
    , m_pageOf(std::move(pageOf))
    , m_webId(std::move(webId))
    , m_none(this)
    , m_tasks(QStringLiteral("MailboxScreen"))
{
}

MainViewModel::~MainViewModel()
{
    // Listeners go first, so no page change can start showFolder while the lists are being
    // destroyed.
    m_listeners.clear();
    m_lists.clear();
}

MessageListViewModel* MainViewModel::current() const
{
    const auto it = m_lists.find(m_selectedFolder);
    return it == m_lists.end() ? nullptr : it->second.get();
}

QList<QObject*> MainViewModel::pages() const
{
    QList<QObject*> built;
    for (const QString& folder : m_order)
        built.append(m_lists.at(folder).get());
    return built;
}

bool MainViewModel::loading() const
{
    const MessageListViewModel* list = current();
    return list && (list->body() == MessageListViewModel::Body::Loading || list->refreshing());
}

MessageListModel* MainViewModel::messages()
{
    MessageListViewModel* list = current();
    return list ? list->rows() : &m_none;
}

void MainViewModel::start()
{
    m_listeners.listen(selectedPageId(),
        [this] { m_tasks.start(QStringLiteral("page"), showFolder(selectedPageId().value())); });
    m_tasks.start(QStringLiteral("page"), showFolder(selectedPageId().value()));
}

void MainViewModel::release(const QString& folderId)
{
    m_order.removeAll(folderId);
    const auto it = m_lists.find(folderId);
    if (it == m_lists.end())
        return;
    // The page's screen goes first, the list after it: deleted at once, the list would
    // leave the screen's bindings reading nothing until the screen is gone.
    MessageListViewModel* list = it->second.release();
    m_lists.erase(it);
    // Besides unbinding, this makes the list forget its handle: its destructor runs later, when a
    // new list for the same folder may already have bound that handle.
    list->releaseHandle();
    emit pagesChanged();
    list->setParent(this); // gone with this object at the latest
    list->deleteLater();
}

QCoro::Task<void> MainViewModel::showFolder(QString folderId)
{
    const std::optional<MailPage> page = m_pageOf ? m_pageOf(folderId) : std::nullopt;
    // Not a mail page: nothing is selected, but the built lists and m_mailbox stay, so coming back
    // to the same mailbox reuses them.
    if (!page) {
        if (!m_selectedFolder.isEmpty()) {
            m_selectedFolder.clear();
            emit folderChanged();
        }
        co_return;
    }
    if (page->mailbox != m_mailbox) {
        // Another mailbox: the pages of the one left go.
        const QList<QString> built = m_order;
        m_selectedFolder.clear();
        // Iterates over a copy because release takes folders out of m_order.
        for (const QString& folder : built)
            release(folder);
        m_mailbox = page->mailbox;
    }
    MessageListViewModel* list = nullptr;
    if (const auto it = m_lists.find(folderId); it != m_lists.end()) {
        list = it->second.get();
    } else {
        auto made = std::make_unique<MessageListViewModel>(
            m_services, folderId, page->title, &m_handles.handle(folderId));
        list = made.get();
        // The loading and current properties notify through folderChanged, so a change in the
        // visible list has to be passed on; hidden lists stay quiet.
        connect(list, &MessageListViewModel::viewChanged, this, [this, list] {
            if (list == current())
                emit folderChanged();
        });
        m_lists.emplace(folderId, std::move(made));
        m_order.append(folderId);
        emit pagesChanged();
    }
    m_selectedFolder = folderId;
    emit folderChanged();
    // Completes once the page's first list (or its failure) is known.
    const QPointer<MessageListViewModel> watched(list);
    // The page can be released during a sleep; the QPointer then turns null and the loop ends.
    while (watched && watched->body() == MessageListViewModel::Body::Loading)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

QCoro::Task<void> MainViewModel::refresh()
{
    if (MessageListViewModel* list = current())
        co_await list->refreshList();
}

void MainViewModel::reload()
{
    if (MessageListViewModel* list = current())
        list->refresh();
}

void MainViewModel::subpageClosed()
{
    for (auto& [folder, list] : m_lists)
        list->subpageClosed();
}

} // namespace corvane
