#pragma once
// The main screen after sign-in: who is signed in, the five mail folders, the messages of
// the chosen folder, and sign-out.

#include "app/mailview/message_list_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace corvane {

class MailFolderSource;

class MainViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString webId READ webId NOTIFY webIdChanged)
    Q_PROPERTY(QVariantList folders READ folders CONSTANT)
    Q_PROPERTY(QString selectedFolder READ selectedFolder NOTIFY folderChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY folderChanged)
    Q_PROPERTY(MessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY folderChanged)
    Q_PROPERTY(QString folderError READ folderError NOTIFY folderChanged)
public:
    struct Folder {
        QString id;
        QString title;
    };
    /// "inbox", "sent", "drafts", "trash", "spam", in the order the screen lists them.
    static const std::vector<Folder>& mailFolders();

    explicit MainViewModel(MailFolderSource& source, QObject* parent = nullptr);

    QString webId() const { return m_webId; }
    QVariantList folders() const;
    QString selectedFolder() const { return m_selectedFolder; }
    QString selectedTitle() const;
    MessageListModel* messages() { return &m_messages; }
    bool loading() const { return m_loading; }
    QString folderError() const { return m_folderError; }

    /// Shows the screen for the signed-in `webId`, with the inbox.
    QCoro::Task<void> start(QString webId);
    /// Shows `folderId` and reads its messages; completes when they are shown.
    QCoro::Task<void> showFolder(QString folderId);

    Q_INVOKABLE void selectFolder(const QString& folderId) { showFolder(folderId); }
    Q_INVOKABLE void refresh() { showFolder(m_selectedFolder); }
    Q_INVOKABLE void signOut() { emit signOutRequested(); }
    /// Forgets everything of the signed-in user.
    void reset();

signals:
    void webIdChanged();
    void folderChanged();
    void signOutRequested();

private:
    MailFolderSource& m_source;
    MessageListModel m_messages;
    QString m_webId;
    QString m_selectedFolder = QStringLiteral("inbox");
    bool m_loading = false;
    QString m_folderError;
    quint64 m_generation = 0; // drops listings that arrive after the user moved on
};

} // namespace corvane
