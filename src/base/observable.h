#pragma once
// A process-wide notifying value: holds a value and tells its listeners when it changes.
// Setting an equal value publishes nothing. Listeners are plain callables with a handle
// for removal; the Qt signal `changed` lets view models re-emit property notifications.
// Lives on the main thread, like everything that touches the screens.

#include <QObject>

#include <functional>
#include <map>
#include <utility>

namespace corvane {

class ObservableNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

template <typename T>
class Observable {
public:
    using Listener = std::function<void()>;
    using ListenerId = quint64;

    explicit Observable(T initial = T{}) : m_value(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return m_value; }

    /// Stores `next`; notifies only when it differs from the current value.
    void set(T next)
    {
        if (m_value == next)
            return;
        m_value = std::move(next);
        notify();
    }

    /// Changes the value in place through `mutate`, then notifies when it differs.
    template <typename F>
    void update(F&& mutate)
    {
        T next = m_value;
        std::forward<F>(mutate)(next);
        set(std::move(next));
    }

    ListenerId addListener(Listener listener)
    {
        const ListenerId id = ++m_nextId;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }

    void removeListener(ListenerId id) { m_listeners.erase(id); }

    ObservableNotifier* notifier() { return &m_notifier; }

private:
    void notify()
    {
        // Copy first: a listener may add or remove listeners while we call them.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners) {
            if (m_listeners.count(id))
                listener();
        }
        emit m_notifier.changed();
    }

    T m_value;
    std::map<ListenerId, Listener> m_listeners;
    ListenerId m_nextId = 0;
    ObservableNotifier m_notifier;
};

} // namespace corvane
