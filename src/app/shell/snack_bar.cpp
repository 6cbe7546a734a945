/*
 * Keeps the open notices in a map by id and emits changed after each alteration, so that readers
 * fetch them again. Ids grow with each notice, so the map's order is the order of opening. A
 * timeout, a triggered action and dismissAll all end in close, the one place where a notice is
 * removed.
 */
#include "app/shell/snack_bar.h"

#include <QTimer>
#include <QVariantMap>

namespace corvane {

SnackBar::SnackBar(int defaultDurationMs, QObject* parent)
    : QObject(parent)
    , m_defaultDurationMs(defaultDurationMs)
{
}

SnackBar::~SnackBar() = default;

SnackBar::Id SnackBar::show(Notice notice)
{
    const Id id = ++m_nextId;
    Open open { std::move(notice), nullptr };
    // A duration of zero or less gets no timer: the notice stays until it is closed by id,
    // triggered or dismissed.
    if (open.notice.durationMs > 0) {
        open.timer = std::make_unique<QTimer>();
        open.timer->setSingleShot(true);
        connect(open.timer.get(), &QTimer::timeout, this, [this, id] { close(id); });
        // The timeout is delivered by the event loop, so it cannot come before the notice is
        // stored below.
        open.timer->start(open.notice.durationMs);
    }
    m_open.emplace(id, std::move(open));
    emit changed();
    return id;
}

// An unknown id or an unchanged text emits nothing. A running timer is not restarted, so new text
// does not lengthen the notice's stay.
void SnackBar::setText(Id id, const QString& text)
{
    const auto it = m_open.find(id);
    if (it == m_open.end() || it->second.notice.text == text)
        return;
    it->second.notice.text = text;
    emit changed();
}

void SnackBar::close(Id id)
{
    // An id already closed is ignored, so a caller may close a notice that has timed out.
    const auto it = m_open.find(id);
    if (it == m_open.end())
        return;
    // A notice may be closed from its own timer: let the timer finish its signal first.
    if (it->second.timer)
        it->second.timer.release()->deleteLater();
    m_open.erase(it);
    emit changed();
}

void SnackBar::showSnackBar(const QString& text)
{
    show({ text, Style::Plain, m_defaultDurationMs, {}, {} });
}

QVariantList SnackBar::bars() const
{
    QVariantList list;
    for (const auto& [id, open] : m_open)
        list.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("text"), open.notice.text },
            { QStringLiteral("style"), QVariant::fromValue(open.notice.style) },
            { QStringLiteral("actionLabel"), open.notice.actionLabel } });
    return list;
}

QString SnackBar::text() const
{
    // The last entry has the highest id, hence the newest notice.
    return m_open.empty() ? QString() : m_open.rbegin()->second.notice.text;
}

std::vector<SnackBar::Notice> SnackBar::openNotices() const
{
    std::vector<Notice> notices;
    for (const auto& [id, open] : m_open)
        notices.push_back(open.notice);
    return notices;
}

void SnackBar::dismissAll()
{
    // close erases the entry, so the loop takes the first one afresh each time instead of holding
    // an iterator. Actions are not run, and changed is emitted once per notice.
    while (!m_open.empty())
        close(m_open.begin()->first);
}

void SnackBar::trigger(quint64 id)
{
    const auto it = m_open.find(id);
    if (it == m_open.end())
        return;
    // Copied because close destroys the notice. The action runs last, when its own notice is
    // already gone, and may open another.
    const auto action = it->second.notice.action;
    close(id);
    if (action)
        action();
}

} // namespace corvane
