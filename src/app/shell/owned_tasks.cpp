/*
 * Runs coroutines for an owner that may be destroyed before they end. The counter, log name and
 * report live in a State shared by the owner and each running wrapper, so a task that ends late
 * still finds them; the destructor only marks that state dead and drops the report.
 */
#include "app/shell/owned_tasks.h"

#include "base/log.h"

#include <exception>

namespace corvane {

OwnedTasks::OwnedTasks(QString source, std::function<void(const QString&)> report)
    : m_state(std::make_shared<State>())
{
    m_state->source = std::move(source);
    m_state->report = std::move(report);
}

OwnedTasks::~OwnedTasks()
{
    *m_state->alive = false;
    m_state->report = nullptr;
}

void OwnedTasks::start(QString what, QCoro::Task<void> task)
{
    // Counted before run, since a task that never suspends ends, and counts down again, within
    // that call.
    ++m_state->running;
    run(m_state, std::move(what), std::move(task));
}

int OwnedTasks::running() const
{
    return m_state->running;
}

// Static, with the state taken by value: the coroutine keeps its own share and never touches the
// OwnedTasks object.
QCoro::Task<void> OwnedTasks::run(std::shared_ptr<State> state, QString what, QCoro::Task<void> task)
{
    QString failure;
    bool failed = false;
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unknown error");
    }
    --state->running;
    if (!failed)
        co_return;
    logLine(state->source, QStringLiteral("%1 failed: %2").arg(what, failure));
    if (*state->alive && state->report)
        state->report(failure);
}

} // namespace corvane
