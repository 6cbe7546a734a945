#pragma once
// Coroutines started from a screen (a QML call, a timer, a value that changed) belong to
// the screen's object: `start` keeps them, catches whatever they throw and logs it under
// the owner's name (and, when asked, shows it), and once the owner goes their results and
// reports go nowhere. QCoro cannot stop a coroutine that is waiting on I/O, so each one
// still checks `alive()` (or a QPointer to its owner) after every co_await before touching
// the owner; this helper does the rest, so no coroutine writes the guard out itself.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class OwnedTasks {
public:
    /// `source` starts the log lines ("AppScaffold"); `report`, when given, also receives
    /// the error text of a failed task (a snack bar).
    explicit OwnedTasks(QString source, std::function<void(const QString&)> report = {});
    ~OwnedTasks();
    OwnedTasks(const OwnedTasks&) = delete;
    OwnedTasks& operator=(const OwnedTasks&) = delete;

    /// Runs `task` to its end; a failure is logged as "{what} failed: {error}".
    void start(QString what, QCoro::Task<void> task);
    /// How many started tasks have not ended yet.
    int running() const;
    /// A token that turns false when the owner goes; coroutines hold a copy.
    std::shared_ptr<const bool> aliveToken() const { return m_state->alive; }

private:
    struct State {
        QString source;
        std::function<void(const QString&)> report;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        int running = 0;
    };
    static QCoro::Task<void> run(std::shared_ptr<State> state, QString what, QCoro::Task<void> task);
    std::shared_ptr<State> m_state;
};

} // namespace corvane
