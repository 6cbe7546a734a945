/*
 * Keeps the list of compose sessions and turns it into maps that QML can draw. The openNew,
 * openReply, openReplyAll and openForward calls fill in a session and pass it to open, which gives
 * it an id and appends it, so the list stays oldest first. Later calls find a session by that id.
 * At most one session is not minimized at a time, and each change to the list or a state emits
 * changed, which makes QML read windows again.
 */
#include "app/compose/compose_overlay_controller.h"

#include <QDateTime>
#include <QVariantMap>

#include <algorithm>

namespace corvane {

QString ComposeSession::title() const
{
    // A session without an original message counts as having an empty subject, so a forward of
    // nothing is titled just "Fwd:".
    const QString subject = originalMessage ? originalMessage->subject : QString();
    const auto prefixed = [&](const QString& prefix) {
        return subject.isEmpty() ? prefix : prefix + QLatin1Char(' ') + subject;
    };
    switch (intent) {
    case ComposeIntent::newMessage:
        return QStringLiteral("New message");
    case ComposeIntent::forward:
        return prefixed(QStringLiteral("Fwd:"));
    case ComposeIntent::reply:
    case ComposeIntent::replyAll:
        return prefixed(QStringLiteral("Re:"));
    }
    // Reached only if intent holds a value outside the enumerators; leaving out a default case
    // lets the compiler warn when a new intent is not handled.
    return {};
}

ComposeOverlayController::ComposeOverlayController(QObject* parent)
    : QObject(parent)
{
}

QVariantList ComposeOverlayController::windows() const
{
    QVariantList result;
    for (const ComposeSession& session : m_sessions) {
        const QString state = session.windowState == ComposeWindowState::normal ? QStringLiteral("normal")
            : session.windowState == ComposeWindowState::minimized             ? QStringLiteral("minimized")
                                                                               : QStringLiteral("maximized");
        result.append(QVariantMap { { QStringLiteral("id"), session.id }, { QStringLiteral("title"), session.title() },
            { QStringLiteral("state"), state } });
    }
    return result;
}

void ComposeOverlayController::open(ComposeSession session)
{
    // Two windows opened within one microsecond still get ids of their own.
    session.id = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, m_lastId + 1);
    // The last id keeps ids rising even when the clock stands still or is set back: at a clock of
    // 5 ms with a last id of 5000, the next id is 5001.
    m_lastId = session.id;
    for (ComposeSession& other : m_sessions)
        other.windowState = ComposeWindowState::minimized;
    session.windowState = ComposeWindowState::normal;
    m_sessions.push_back(std::move(session));
    emit changed();
}

void ComposeOverlayController::openNew(const std::optional<QString>& accountId)
{
    open({ .intent = ComposeIntent::newMessage, .accountId = accountId });
}

void ComposeOverlayController::openReply(const Message& message, const std::optional<QString>& accountId)
{
    open({ .originalMessage = message, .intent = ComposeIntent::reply, .accountId = accountId });
}

void ComposeOverlayController::openReplyAll(const Message& message, const QStringList& replyAllCc,
    const std::optional<QString>& accountId, const QStringList& replyAllTo)
{
    // Designated initializers must follow the member order of ComposeSession, so replyAllTo stands
    // before replyAllCc although the parameters come the other way round.
    open({ .originalMessage = message, .intent = ComposeIntent::replyAll, .replyAllTo = replyAllTo,
        .replyAllCc = replyAllCc, .accountId = accountId });
}

void ComposeOverlayController::openForward(const Message& message, const std::optional<QString>& accountId)
{
    open({ .originalMessage = message, .intent = ComposeIntent::forward, .accountId = accountId });
}

// An id that matches no session is not an error: with othersMinimized set, every window is then
// minimized, and changed is emitted either way.
void ComposeOverlayController::setStates(qint64 id, ComposeWindowState chosen, bool othersMinimized)
{
    for (ComposeSession& session : m_sessions) {
        if (session.id == id)
            session.windowState = chosen;
        else if (othersMinimized)
            session.windowState = ComposeWindowState::minimized;
    }
    emit changed();
}

void ComposeOverlayController::expand(qint64 id) { setStates(id, ComposeWindowState::normal, true); }
void ComposeOverlayController::maximize(qint64 id) { setStates(id, ComposeWindowState::maximized, true); }
// The other windows keep their states, so no window opens in place of the one minimized.
void ComposeOverlayController::minimize(qint64 id) { setStates(id, ComposeWindowState::minimized, false); }

void ComposeOverlayController::close(qint64 id)
{
    std::erase_if(m_sessions, [id](const ComposeSession& session) { return session.id == id; });
    emit changed();
}

} // namespace corvane
