#pragma once
// The mail pages of the main window (MailboxScreen): one message list per folder, built
// the first time its page becomes current and kept while the user stays in the same
// mailbox (the Corvane folders, or one external account), so switching tabs neither
// reloads a folder nor loses its search, selection or scroll position. It follows
// `selectedPageId`; choosing another mailbox releases the lists of the one left.

#include "app/mailview/message_list_view_model.h"
#include "app/scaffold/message_list_handles.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

/// Where a folder's page belongs: its mailbox (menu entry id) and its title.
struct MailPage {
    QString mailbox;
    QString title;
};

class MainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QString webId READ webId CONSTANT)
    Q_PROPERTY(QString selectedFolder READ selectedFolder NOTIFY folderChanged)
    Q_PROPERTY(corvane::MessageListViewModel* current READ current NOTIFY folderChanged)
    /// The built pages of the current mailbox (MessageListViewModel objects).
    Q_PROPERTY(QList<QObject*> pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY folderChanged)
public:
    /// `pageOf` tells the mailbox and title of a folder's page; none: not a mail page.
    MainViewModel(MessageListViewModel::Services lists, MessageListHandles& handles, QString webId,
        std::function<std::optional<MailPage>(const QString& folderId)> pageOf, QObject* parent = nullptr);
    ~MainViewModel() override;

    QString webId() const { return m_webId; }
    QString selectedFolder() const { return m_selectedFolder; }
    MessageListViewModel* current() const;
    QList<QObject*> pages() const;
    /// No list is known yet for the current page, or it is being loaded.
    bool loading() const;
    /// The error of the current page's first load, while it has no list to show.
    QString folderError() const { return current() ? current()->errorText() : QString(); }
    /// The current page's rows (an empty model when no mail page is shown).
    MessageListModel* messages();

    /// Follows `selectedPageId` from now on and shows the page selected now.
    void start();
    /// Shows the page of `folderId` (building it the first time); completes when its
    /// first load has ended.
    QCoro::Task<void> showFolder(QString folderId);
    /// Lists the current folder again; throws the folder's error text.
    QCoro::Task<void> refresh();
    /// Every built list was told the subpage closed.
    void subpageClosed();

    Q_INVOKABLE void reload();

signals:
    void folderChanged();
    void pagesChanged();

private:
    void release(const QString& folderId);

    MessageListViewModel::Services m_services;
    MessageListHandles& m_handles;
    std::function<std::optional<MailPage>(const QString&)> m_pageOf;
    QString m_webId;
    QString m_mailbox;
    QString m_selectedFolder;
    std::map<QString, std::unique_ptr<MessageListViewModel>> m_lists; // built pages, by folder
    QList<QString> m_order; // the built pages in the order they were built
    MessageListModel m_none;
    ObservableListeners m_listeners;
    OwnedTasks m_tasks;
};

} // namespace corvane
