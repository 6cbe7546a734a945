#pragma once
// The open compose windows of the session, oldest first. The message list and the reading
// pane open them here (new message, reply, reply to all, forward); the overlay over the main
// window draws them. Sessions live in memory only.

#include "model/message.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace corvane {

enum class ComposeIntent { newMessage, reply, replyAll, forward };
enum class ComposeWindowState { normal, minimized, maximized };

struct ComposeSession {
    qint64 id = 0;  // microseconds since the epoch at opening; unique within the controller
    std::optional<Message> originalMessage;
    ComposeIntent intent = ComposeIntent::newMessage;
    std::optional<QStringList> replyAllTo;
    std::optional<QStringList> replyAllCc;
    std::optional<QString> accountId;
    ComposeWindowState windowState = ComposeWindowState::normal;

    /// "New message", "Re: {subject}" ("Re:" without one), "Fwd: {subject}" ("Fwd:").
    QString title() const;
};

class ComposeOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    /// One map per session, oldest first: id, title, state ("normal", "minimized", "maximized").
    Q_PROPERTY(QVariantList windows READ windows NOTIFY changed)
public:
    explicit ComposeOverlayController(QObject* parent = nullptr);

    std::vector<ComposeSession> sessions() const { return m_sessions; }
    QVariantList windows() const;

    void openNew(const std::optional<QString>& accountId);
    void openReply(const Message& message, const std::optional<QString>& accountId);
    void openReplyAll(const Message& message, const QStringList& replyAllCc, const std::optional<QString>& accountId,
        const QStringList& replyAllTo);
    void openForward(const Message& message, const std::optional<QString>& accountId);

    Q_INVOKABLE void expand(qint64 id);
    Q_INVOKABLE void maximize(qint64 id);
    Q_INVOKABLE void minimize(qint64 id);
    Q_INVOKABLE void close(qint64 id);

signals:
    void changed();

private:
    void open(ComposeSession session);
    void setStates(qint64 id, ComposeWindowState chosen, bool othersMinimized);

    std::vector<ComposeSession> m_sessions;
    qint64 m_lastId = 0;
};

} // namespace corvane
