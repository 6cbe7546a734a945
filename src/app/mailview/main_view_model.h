#pragma once
// The message list of the page shown in the main window: the messages of the selected
// folder, newest first. It follows `selectedPageId`, binds itself to that folder's
// message-list handle (through which polling and the menu refresh it) and marks the folder
// as loading while it lists.

#include "app/mailview/message_list_model.h"
#include "app/scaffold/message_list_handles.h"
#include "app/shell/observable_property.h"
#include "app/shell/owned_tasks.h"
#include "app/shell/snack_bar.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace corvane {

class MailFolderSource;

class MainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QString webId READ webId CONSTANT)
    Q_PROPERTY(QString selectedFolder READ selectedFolder NOTIFY folderChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY folderChanged)
    Q_PROPERTY(corvane::MessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY folderChanged)
    Q_PROPERTY(QString folderError READ folderError NOTIFY folderChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY folderChanged)
public:
    /// `notices` shows that new mail could not be pulled (none: only logged).
    MainViewModel(MailFolderSource& source, MessageListHandles& lists, QString webId, SnackBar* notices = nullptr,
        QObject* parent = nullptr);
    ~MainViewModel() override;

    QString webId() const { return m_webId; }
    QString selectedFolder() const { return m_selectedFolder; }
    QString selectedTitle() const;
    MessageListModel* messages() { return &m_messages; }
    bool loading() const { return m_loading; }
    QString folderError() const { return m_folderError; }
    QString emptyText() const;

    /// Follows `selectedPageId` from now on and lists the page shown now.
    void start();
    /// Shows `folderId` (a mail folder) and lists it; completes when its messages are
    /// shown. Pages that are not mail folders (feedback, settings) unbind the list.
    QCoro::Task<void> showFolder(QString folderId);
    /// Lists the shown folder again; throws the folder's error text when it cannot be read.
    QCoro::Task<void> refresh();

    Q_INVOKABLE void reload();

signals:
    void folderChanged();

private:
    QCoro::Task<void> list(QString folderId, bool rethrow);

    MailFolderSource& m_source;
    MessageListHandles& m_lists;
    SnackBar* m_notices;
    bool m_pullFailureShown = false; // one notice until a pull succeeds again
    ObservableListeners m_listeners;
    OwnedTasks m_tasks;
    MessageListModel m_messages;
    QString m_webId;
    QString m_selectedFolder;
    bool m_loading = false;
    QString m_folderError;
    quint64 m_generation = 0; // drops listings that arrive after the user moved on
};

} // namespace corvane
