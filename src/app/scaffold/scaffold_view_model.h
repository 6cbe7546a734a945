#pragma once
// The main window after unlock: the navigation menu with unread counts, the page of the
// selected entry, the app-bar actions and the overflow menu, subpages over the page, the
// status bar and the about dialog. Its MailPolling keeps mail and notices current while
// it exists. One instance per signed-in session.

#include "app/scaffold/mail_polling.h"
#include "app/scaffold/menu_layout.h"
#include "app/shell/observable_property.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>

#include <functional>
#include <map>

namespace corvane {

class ScaffoldViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int narrowThreshold READ narrowThreshold CONSTANT)
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY menuChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY menuChanged)
    Q_PROPERTY(Page page READ page NOTIFY menuChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY menuChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY menuChanged)
    Q_PROPERTY(corvane::ObservableProperty* selectedPageId READ selectedPage CONSTANT)
    Q_PROPERTY(corvane::ObservableProperty* compactDensity READ compact CONSTANT)
    Q_PROPERTY(Subpage subpage READ subpage NOTIFY subpageChanged)
    Q_PROPERTY(bool syncVisible READ syncVisible NOTIFY actionsChanged)
    Q_PROPERTY(bool syncLoading READ syncLoading NOTIFY actionsChanged)
    Q_PROPERTY(QString syncTooltip READ syncTooltip NOTIFY actionsChanged)
    Q_PROPERTY(QString densityTooltip READ densityTooltip NOTIFY actionsChanged)
    Q_PROPERTY(QVariantList overflowItems READ overflowItems NOTIFY actionsChanged)
    Q_PROPERTY(QVariantList statusItems READ statusItems NOTIFY statusChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString aboutText READ aboutText CONSTANT)
    Q_PROPERTY(QString webSite READ webSite CONSTANT)
    Q_PROPERTY(QString feedbackTooltip READ feedbackTooltip CONSTANT)
    Q_PROPERTY(QString inviteTooltip READ inviteTooltip CONSTANT)
    Q_PROPERTY(QString invitationSubject READ invitationSubject CONSTANT)
    /// The invitation as the user copies it: every placeholder filled in.
    Q_PROPERTY(QString invitationText READ invitationText CONSTANT)
    Q_PROPERTY(QString subpageTitle READ subpageTitle NOTIFY subpageChanged)
    Q_PROPERTY(QString shortcutsHelp READ shortcutsHelp CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    /// A later version the product's changelog names; empty when there is none (or the
    /// changelog could not be read).
    Q_PROPERTY(QString newerVersion READ newerVersion NOTIFY versionChanged)
    Q_PROPERTY(QString updateTooltip READ updateTooltip NOTIFY versionChanged)
    Q_PROPERTY(QString updateLabel READ updateLabel CONSTANT)
    /// The window's own texts by key (accessible names, button and subpage labels).
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    enum class Page { MessageList, Mailbox, Feedback, Settings };
    Q_ENUM(Page)
    enum class Subpage { None, Files, Feedback, Settings, Message };
    Q_ENUM(Subpage)

    struct Services {
        ScaffoldBackend& backend;
        ScaffoldValues values;
        SnackBar& snackBar;
        MessageListHandles& lists;
        PollTimer& timer;
        JitterSource jitter;
        /// Opens a web page in the external browser; false when it could not.
        std::function<bool(const QUrl&)> openExternal;
        /// The status bar's sign-in item: the WebID signed in.
        QString webId;
    };

    explicit ScaffoldViewModel(Services services, QObject* parent = nullptr);
    ~ScaffoldViewModel() override;

    /// Starts polling and the status notices (the window is shown).
    void start();

    QString title() const;
    static constexpr int narrowThreshold() { return 800; }
    const std::vector<MenuEntry>& entries() const { return m_entries; }
    QVariantList menuItems() const;
    int selectedIndex() const;
    Page page() const;
    QString pageTitle() const;
    QVariantList tabs() const;
    ObservableProperty* selectedPage() { return &m_selectedPage; }
    ObservableProperty* compact() { return &m_compact; }
    Subpage subpage() const { return m_subpage; }
    /// The folder a poll or the sync action may refresh: none while a subpage is shown.
    std::optional<QString> refreshableFolder() const;
    bool syncVisible() const { return refreshableFolder().has_value(); }
    bool syncLoading() const;
    QString syncTooltip() const;
    QString densityTooltip() const;
    QVariantList overflowItems() const;
    QVariantList statusItems() const;
    QString appVersion() const;
    QString aboutText() const;
    QString webSite() const;
    QString feedbackTooltip() const;
    QString inviteTooltip() const;
    QString invitationSubject() const;
    QString invitationText() const;
    QString subpageTitle() const;
    QString shortcutsHelp() const;
    QString versionText() const;
    QString newerVersion() const { return m_newerVersion; }
    QString updateTooltip() const;
    QString updateLabel() const { return QStringLiteral("Reload"); }
    /// Reads the changelog and sets `newerVersion` (started with the window).
    QCoro::Task<void> checkVersion();
    QVariantMap labels() const;
    MailPolling& polling() { return m_polling; }

    /// Chooses menu entry `index` (also the one already chosen): closes any subpage, shows
    /// the entry's last page and refreshes that page's list when it is already shown.
    Q_INVOKABLE void selectEntry(int index);
    /// The next or previous entry (keyboard).
    Q_INVOKABLE void selectNeighbour(int step);
    /// A tab of a mailbox entry.
    Q_INVOKABLE void selectTab(const QString& folder);
    Q_INVOKABLE void sync();
    Q_INVOKABLE void toggleDensity();
    /// The version in the menu header: the changelog in the external browser.
    Q_INVOKABLE void openChangelog();
    /// The update button: the download page in the external browser.
    Q_INVOKABLE void openDownload();
    /// Desktop notifications for new mail on or off (kept on this device).
    Q_INVOKABLE void toggleNewMailNotifications();
    Q_INVOKABLE void donate();
    /// The invite action: the invitation goes to the clipboard (the desktop has no share
    /// sheet), and a notice says so.
    Q_INVOKABLE void copyInvitation();
    Q_INVOKABLE void openSubpage(Subpage subpage);
    Q_INVOKABLE void clearSubpage() { openSubpage(Subpage::None); }
    /// The mailbox (menu entry id) and title of the page that shows `folder`; none when no
    /// menu entry shows it as a message list.
    std::optional<std::pair<QString, QString>> mailPage(const QString& folder) const;
    Q_INVOKABLE void windowVisibilityChanged(QWindow::Visibility visibility)
    {
        m_polling.windowVisibilityChanged(visibility);
    }
    Q_INVOKABLE void signOut() { emit signOutRequested(); }

signals:
    void menuChanged();
    void subpageChanged();
    void actionsChanged();
    void statusChanged();
    void signOutRequested();
    void versionChanged();

private:
    void rebuild();
    int unreadFor(const MenuEntry& entry) const;
    const MenuEntry* entryOwning(const QString& page) const;

    Services m_services;
    ObservableProperty m_selectedPage;
    ObservableProperty m_compact;
    ObservableListeners m_listeners;
    OwnedTasks m_tasks;
    std::vector<MenuEntry> m_entries;
    std::map<QString, QString> m_lastPage; // entry id -> last page shown within it
    Subpage m_subpage = Subpage::None;
    QString m_newerVersion;
    MailPolling m_polling;
};

} // namespace corvane
