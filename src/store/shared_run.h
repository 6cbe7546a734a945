#pragma once
// One run of a piece of work shared by every caller that arrives while it is under way:
// they all wait for the same outcome instead of starting the work again.

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <memory>

namespace corvane {

class SharedRun : public QObject {
    Q_OBJECT
public:
    /// Waits until `finish` and rethrows the run's failure. Holds `run` alive while waiting.
    static QCoro::Task<void> wait(std::shared_ptr<SharedRun> run)
    {
        if (!run->m_finished)
            co_await qCoro(run.get(), &SharedRun::finished);
        if (run->m_error)
            std::rethrow_exception(run->m_error);
    }

    /// Records the outcome (a null `error` is success) and wakes every waiter.
    void finish(std::exception_ptr error)
    {
        m_error = error;
        m_finished = true;
        emit finished();
    }

signals:
    void finished();

private:
    bool m_finished = false;
    std::exception_ptr m_error;
};

} // namespace corvane
