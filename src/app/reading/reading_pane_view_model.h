#pragma once
// The reading pane: one message with its navigation line, actions, header, body and
// attachment chips. Every action is an input of the message list, which decides what it
// does; the pane only keeps its own copy of the message so that the star changes at once.
//
// The body is shown as a page in a web view (MessageBody.qml): an HTML body rewritten by
// rewriteHtmlBody, any other body rendered as Markdown. Remote content stays blocked until
// the user allows it for the message ("Show remote content"); the choice lasts while the
// pane does.

#include "model/message.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace corvane {

class MessageArea;
class MessageBodyPages;
class OwnedTasks;

struct ReadingPaneInputs {
    Message message;
    bool isTrash = false;
    int index = -1;  // the message's position in the folder's list; -1 when not listed
    int total = 0;
    // An empty function is an absent input: its button is disabled or not offered.
    std::function<void()> onClose, onNewer, onOlder, onReply, onReplyAll, onForward, onDelete, onDeleteForever,
        onRestore, onToggleStar, onMarkAsSpam, onNotSpam;
    std::function<void(const Attachment&)> onSaveAttachment;
};

class ReadingPaneViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY changed)
    Q_PROPERTY(QString senderName READ senderName NOTIFY changed)
    Q_PROPERTY(QString toLine READ toLine NOTIFY changed)
    Q_PROPERTY(QString ccLine READ ccLine NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString ageText READ ageText NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(bool newerEnabled READ newerEnabled NOTIFY changed)
    Q_PROPERTY(bool olderEnabled READ olderEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    Q_PROPERTY(QUrl bodyUrl READ bodyUrl NOTIFY bodyChanged)
    Q_PROPERTY(bool remoteContentBlocked READ remoteContentBlocked NOTIFY bodyChanged)
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    /// `links` shows why a link was not opened; `pages` serves the bodies (the process's
    /// unless a test hands its own); `now` is the clock of the age line.
    explicit ReadingPaneViewModel(MessageArea& links, MessageBodyPages* pages = nullptr,
        std::function<DateTime()> now = {}, QObject* parent = nullptr);
    ~ReadingPaneViewModel() override;

    /// Shows `inputs.message` (a different record replaces the pane's copy) with these actions.
    void setInputs(ReadingPaneInputs inputs);
    /// No message open.
    void clear();

    bool hasMessage() const { return m_hasMessage; }
    const Message& message() const { return m_message; }
    QString subject() const { return m_message.subject; }
    QString senderAddress() const { return m_message.from; }
    QString senderName() const;
    QString toLine() const;
    QString ccLine() const;
    QString dateText() const;
    QString ageText() const;
    QString positionText() const;
    bool newerEnabled() const { return bool(m_inputs.onNewer); }
    bool olderEnabled() const { return bool(m_inputs.onOlder); }
    /// In order, each {id, label, icon, checked}: the star, then Restore and Delete forever
    /// (Trash) or Reply, Reply all, Forward and Delete, then Mark as spam / Not spam.
    QVariantList actions() const;
    /// Each {label: "{filename} ({size})", index}.
    QVariantList attachments() const;
    QUrl bodyUrl() const { return m_bodyUrl; }
    bool remoteContentBlocked() const { return m_remoteContentBlocked; }
    QVariantMap labels() const;

    Q_INVOKABLE void close();
    Q_INVOKABLE void newer();
    Q_INVOKABLE void older();
    /// Runs the action `id` of `actions` when the pane offers it now ("reply", "star", ...).
    Q_INVOKABLE bool act(const QString& id);
    Q_INVOKABLE void saveAttachment(int index);
    /// Allows remote content for the message shown and shows its body again.
    Q_INVOKABLE void showRemoteContent();
    /// A link tapped in the body: handed to the program's link opener.
    Q_INVOKABLE void openLink(const QUrl& url);

signals:
    void changed();
    void bodyChanged();

private:
    void showBody();
    void retireBody();

    MessageArea& m_links;
    MessageBodyPages& m_pages;
    std::function<DateTime()> m_now;
    std::unique_ptr<OwnedTasks> m_tasks;
    ReadingPaneInputs m_inputs;
    Message m_message;
    bool m_hasMessage = false;
    QSet<QString> m_remoteAllowed;  // ids of messages whose remote content the user allowed
    QUrl m_bodyUrl;
    bool m_remoteContentBlocked = false;
};

} // namespace corvane
