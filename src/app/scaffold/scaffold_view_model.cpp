#include "app/scaffold/scaffold_view_model.h"

#include "app/scaffold/status_texts.h"
#include "app/scaffold/version_check.h"
#include "app/services/text_clipboard.h"
#include "app/services/ui_prefs.h"
#include "app/shell/invite_config.h"
#include "base/app_settings.h"
#include "base/log.h"
#include "store/mail_store_values.h"

#include <QVariantMap>

namespace corvane {
namespace {

constexpr QStringView kSource = u"AppScaffold";

QString iconFor(const MenuEntry& entry)
{
    switch (entry.kind) {
    case MenuEntryKind::feedback:
        return QStringLiteral("feedback");
    case MenuEntryKind::settings:
        return QStringLiteral("settings");
    case MenuEntryKind::mailbox:
        return entry.account ? QStringLiteral("at") : QStringLiteral("inbox");
    case MenuEntryKind::folder:
        break;
    }
    if (entry.id == u"inbox")
        return QStringLiteral("inbox");
    if (entry.id == u"sent")
        return QStringLiteral("send");
    if (entry.id == u"drafts")
        return QStringLiteral("drafts");
    if (entry.id == u"spam")
        return QStringLiteral("report");
    if (entry.id == u"trash")
        return QStringLiteral("delete");
    return QStringLiteral("folder");
}

QVariantMap item(const QString& id, const QString& label)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label } };
}

} // namespace

ScaffoldViewModel::ScaffoldViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_selectedPage(selectedPageId(), this)
    , m_compact(compactDensity(), this)
    , m_tasks(kSource.toString())
    , m_polling(m_services.backend, m_services.values, m_services.snackBar, m_services.lists, m_services.timer,
          m_services.jitter, [this] { return refreshableFolder(); }, this)
{
    m_entries = menuLayout(m_services.values.mailAccounts.value());
    connect(&m_polling, &MailPolling::unreadChanged, this, &ScaffoldViewModel::menuChanged);
}

ScaffoldViewModel::~ScaffoldViewModel()
{
    m_polling.stop();
}

void ScaffoldViewModel::start()
{
    m_listeners.listen(selectedPageId(), [this] {
        const QString page = selectedPageId().value();
        for (const MenuEntry& entry : m_entries)
            if (entry.owns(page))
                m_lastPage[entry.id] = page;
        rebuild();
    });
    m_listeners.listen(m_services.values.mailAccounts, [this] {
        m_entries = menuLayout(m_services.values.mailAccounts.value());
        rebuild();
    });
    m_listeners.listen(compactDensity(), [this] { emit actionsChanged(); });
    m_listeners.listen(newMailNotifications(), [this] { emit actionsChanged(); });
    m_listeners.listen(loadingFolders(), [this] { emit actionsChanged(); });
    m_listeners.listen(m_services.values.claimedAddress, [this] { emit statusChanged(); });
    m_polling.start();
    m_tasks.start(QStringLiteral("density preference"), loadCompactDensityPreference());
    m_tasks.start(QStringLiteral("notification preference"), loadNewMailNotificationsPreference());
    m_tasks.start(QStringLiteral("version check"), checkVersion());
}

void ScaffoldViewModel::rebuild()
{
    emit menuChanged();
    emit actionsChanged();
}

QString ScaffoldViewModel::title() const
{
    return appSettings().productName;
}

int ScaffoldViewModel::unreadFor(const MenuEntry& entry) const
{
    if (entry.account) {
        const auto& counts = m_polling.accountUnread();
        const auto it = counts.find(entry.account->id);
        return it == counts.end() ? 0 : it->second;
    }
    return entry.owns(QStringLiteral("inbox")) ? m_polling.inboxUnread() : 0;
}

QVariantList ScaffoldViewModel::menuItems() const
{
    QVariantList list;
    const int selected = selectedIndex();
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        const MenuEntry& entry = m_entries[static_cast<size_t>(i)];
        QVariantMap map = item(entry.id, menuTitle(entry.title, unreadFor(entry)));
        map.insert(QStringLiteral("icon"), iconFor(entry));
        map.insert(QStringLiteral("tooltip"), menuTooltip(entry));
        map.insert(QStringLiteral("secondary"), entry.secondary);
        map.insert(QStringLiteral("selected"), i == selected);
        const int unread = unreadFor(entry);
        map.insert(QStringLiteral("unread"), unread);
        // The count on the icon's corner: empty when nothing is unread.
        map.insert(QStringLiteral("badge"),
            unread <= 0 ? QString() : unread > 99 ? QStringLiteral("99+") : QString::number(unread));
        list.append(map);
    }
    return list;
}

int ScaffoldViewModel::selectedIndex() const
{
    return menuIndexFor(m_entries, selectedPageId().value());
}

const MenuEntry* ScaffoldViewModel::entryOwning(const QString& page) const
{
    for (const MenuEntry& entry : m_entries)
        if (entry.owns(page))
            return &entry;
    return nullptr;
}

ScaffoldViewModel::Page ScaffoldViewModel::page() const
{
    const MenuEntry* entry = entryOwning(selectedPageId().value());
    if (!entry)
        return Page::MessageList;
    switch (entry->kind) {
    case MenuEntryKind::feedback:
        return Page::Feedback;
    case MenuEntryKind::settings:
        return Page::Settings;
    case MenuEntryKind::mailbox:
        return Page::Mailbox;
    case MenuEntryKind::folder:
        break;
    }
    return Page::MessageList;
}

QString ScaffoldViewModel::pageTitle() const
{
    const MenuEntry* entry = entryOwning(selectedPageId().value());
    return entry ? menuTitle(entry->title, 0) : QStringLiteral("Inbox");
}

QVariantList ScaffoldViewModel::tabs() const
{
    QVariantList list;
    const MenuEntry* entry = entryOwning(selectedPageId().value());
    if (!entry || entry->kind != MenuEntryKind::mailbox)
        return list;
    for (const MenuPage& page : entry->pages)
        list.append(item(page.folder, page.label));
    return list;
}

std::optional<std::pair<QString, QString>> ScaffoldViewModel::mailPage(const QString& folder) const
{
    const MenuEntry* entry = entryOwning(folder);
    if (!entry || (entry->kind != MenuEntryKind::folder && entry->kind != MenuEntryKind::mailbox))
        return std::nullopt;
    for (const MenuPage& page : entry->pages) {
        if (page.folder == folder)
            return std::make_pair(entry->id, page.label);
    }
    return std::make_pair(entry->id, entry->title);
}

std::optional<QString> ScaffoldViewModel::refreshableFolder() const
{
    if (m_subpage != Subpage::None)
        return std::nullopt;
    const QString page = selectedPageId().value();
    const MenuEntry* entry = entryOwning(page);
    if (!entry || (entry->kind != MenuEntryKind::folder && entry->kind != MenuEntryKind::mailbox))
        return std::nullopt;
    return page;
}

bool ScaffoldViewModel::syncLoading() const
{
    const auto folder = refreshableFolder();
    return folder && loadingFolders().value().contains(*folder);
}

QString ScaffoldViewModel::syncTooltip() const
{
    return syncLoading() ? QStringLiteral("**Loading**\nPlease wait.")
                         : QStringLiteral("**Refresh**\nCheck for new mail in this folder.");
}

QString ScaffoldViewModel::densityTooltip() const
{
    return compactDensity().value() ? QStringLiteral("Switch to comfortable view")
                                    : QStringLiteral("Switch to compact view");
}

QVariantList ScaffoldViewModel::overflowItems() const
{
    return { item(QStringLiteral("theme_toggle"), QStringLiteral("Theme")),
        item(QStringLiteral("files"), QStringLiteral("Files")), item(QStringLiteral("about"), QStringLiteral("About")),
        item(QStringLiteral("density_overflow"), QStringLiteral("Toggle compact view")),
        item(QStringLiteral("notifications"), status_text::newMailNotificationsItem(newMailNotifications().value())) };
}

QVariantList ScaffoldViewModel::statusItems() const
{
    QVariantList list;
    list.append(QVariantMap { { QStringLiteral("icon"), QStringLiteral("server") },
        { QStringLiteral("text"), appSettings().defaultSolidServer } });
    list.append(QVariantMap { { QStringLiteral("icon"), QStringLiteral("login") },
        { QStringLiteral("text"), QStringLiteral("Logged in as ") + m_services.webId } });
    list.append(QVariantMap { { QStringLiteral("icon"), QStringLiteral("key") },
        { QStringLiteral("text"), QStringLiteral("Security key unlocked") } });
    if (const auto& address = m_services.values.claimedAddress.value())
        list.append(QVariantMap { { QStringLiteral("icon"), QStringLiteral("at") }, { QStringLiteral("text"), *address } });
    return list;
}

QString ScaffoldViewModel::appVersion() const
{
    return QStringLiteral(CORVANE_VERSION);
}

QString ScaffoldViewModel::aboutText() const
{
    return QStringLiteral("Corvane is an email client that stores your email encrypted in your\n"
                          "personal online data store (Pod) hosted on a Solid server.\n\n"
                          "Key features:\n\n"
                          "📥 Inbox, Sent and Drafts for Corvane and external email accounts backed by your own Pod;\n\n"
                          "🔐 Every message is encrypted at rest using your security key;\n\n"
                          "🛡️ Spam filtering of incoming email;\n\n"
                          "🎨 Theme switching (light/dark/system);\n\n"
                          "🧭 Responsive navigation (rail ↔ drawer).");
}

QString ScaffoldViewModel::webSite() const
{
    return appSettings().productWebSite;
}

QString ScaffoldViewModel::versionText() const
{
    return QStringLiteral("Version ") + appVersion();
}

QVariantMap ScaffoldViewModel::labels() const
{
    return {
        { QStringLiteral("openMenu"), QStringLiteral("Open the navigation menu") },
        { QStringLiteral("moreActions"), QStringLiteral("More actions") },
        { QStringLiteral("donate"), QStringLiteral("Donate") },
        { QStringLiteral("signOut"), QStringLiteral("Sign out") },
        { QStringLiteral("back"), QStringLiteral("Back") },
        { QStringLiteral("messages"), QStringLiteral("Messages") },
        { QStringLiteral("loading"), QStringLiteral("Loading") },
        { QStringLiteral("refresh"), QStringLiteral("Refresh") },
        { QStringLiteral("invite"), QStringLiteral("Invite Others") },
        { QStringLiteral("copyInvitation"), QStringLiteral("Copy invitation") },
        { QStringLiteral("invitationSubject"), QStringLiteral("Subject") },
        { QStringLiteral("feedback"), QStringLiteral("Feedback") },
    };
}

QString ScaffoldViewModel::feedbackTooltip() const
{
    return QStringLiteral("**Feedback**\nSend feedback or a support request to the Corvane team.");
}

QString ScaffoldViewModel::inviteTooltip() const
{
    return inviteOthersConfig().tooltip;
}

QString ScaffoldViewModel::invitationSubject() const
{
    return inviteOthersConfig().subject;
}

QString ScaffoldViewModel::invitationText() const
{
    return inviteOthersConfig().invitationText();
}

QString ScaffoldViewModel::subpageTitle() const
{
    switch (m_subpage) {
    case Subpage::Files:
        return QStringLiteral("Files");
    case Subpage::Feedback:
        return QStringLiteral("Feedback");
    case Subpage::Settings:
        return QStringLiteral("Settings");
    case Subpage::None:
    case Subpage::Message:
        break;
    }
    return {};
}

QString ScaffoldViewModel::shortcutsHelp() const
{
    return QStringLiteral("**Keyboard shortcuts**\n\n"
                          "- Ctrl+Down, Ctrl+Up: next or previous folder\n"
                          "- F5: refresh the folder\n"
                          "- Ctrl+N: compose\n"
                          "- Ctrl+F: search\n"
                          "- F1: this help");
}

void ScaffoldViewModel::selectEntry(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    clearSubpage();
    const MenuEntry& entry = m_entries[static_cast<size_t>(index)];
    const auto last = m_lastPage.find(entry.id);
    const QString page = entry.pageFor(last == m_lastPage.end() ? std::nullopt : std::optional(last->second));
    const bool wasShown = selectedPageId().value() == page;
    m_tasks.start(QStringLiteral("page selection"), setSelectedPage(page));
    // A list that is already there is asked for new mail; a new one lists on its own.
    if (!entry.pages.empty() && wasShown) {
        if (MessageListHandle* list = m_services.lists.find(page); list && list->shown())
            m_tasks.start(QStringLiteral("refresh"), list->refresh());
    }
}

void ScaffoldViewModel::selectNeighbour(int step)
{
    const int count = static_cast<int>(m_entries.size());
    if (count == 0)
        return;
    selectEntry(((selectedIndex() + step) % count + count) % count);
}

void ScaffoldViewModel::selectTab(const QString& folder)
{
    m_tasks.start(QStringLiteral("tab selection"), setSelectedPage(folder));
}

void ScaffoldViewModel::sync()
{
    const auto folder = refreshableFolder();
    if (!folder || syncLoading())
        return;
    m_tasks.start(QStringLiteral("refresh"), m_services.lists.handle(*folder).refresh());
}

void ScaffoldViewModel::toggleDensity()
{
    m_tasks.start(QStringLiteral("density"), setCompactDensity(!compactDensity().value()));
}

void ScaffoldViewModel::donate()
{
    const QUrl page(appSettings().productWebSite + QStringLiteral("/donate"));
    if (!m_services.openExternal || !m_services.openExternal(page))
        m_services.snackBar.show({ status_text::donateFailed(), SnackBar::Style::Red, SnackBar::kDefaultDurationMs, {}, {} });
}

void ScaffoldViewModel::copyInvitation()
{
    textClipboard().setText(invitationText());
    m_services.snackBar.show({ status_text::invitationCopied(), SnackBar::Style::Plain, SnackBar::kDefaultDurationMs, {}, {} });
}

void ScaffoldViewModel::openSubpage(Subpage subpage)
{
    if (m_subpage == subpage)
        return;
    m_subpage = subpage;
    emit subpageChanged();
    emit actionsChanged();
}

void ScaffoldViewModel::toggleNewMailNotifications()
{
    m_tasks.start(QStringLiteral("notification preference"), setNewMailNotifications(!newMailNotifications().value()));
}

QString ScaffoldViewModel::updateTooltip() const
{
    return m_newerVersion.isEmpty() ? QString() : QStringLiteral("Version %1 is available.").arg(m_newerVersion);
}

QCoro::Task<void> ScaffoldViewModel::checkVersion()
{
    const auto alive = m_tasks.aliveToken();
    QString changelog;
    try {
        changelog = co_await m_services.backend.fetchChangelog();
    } catch (const std::exception& error) {
        logLine(kSource, QStringLiteral("version check failed: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!*alive)
        co_return;
    const std::optional<QString> newest = newestVersionIn(changelog);
    const QString newer = newest && isNewerVersion(*newest, appVersion()) ? *newest : QString();
    if (newer == m_newerVersion)
        co_return;
    m_newerVersion = newer;
    emit versionChanged();
}

void ScaffoldViewModel::openChangelog()
{
    if (m_services.openExternal)
        m_services.openExternal(QUrl(appSettings().changelogUrl));
}

void ScaffoldViewModel::openDownload()
{
    if (m_services.openExternal)
        m_services.openExternal(QUrl(appSettings().downloadLink()));
}

} // namespace corvane
