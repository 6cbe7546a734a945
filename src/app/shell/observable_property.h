#pragma once
// Shows a process-wide Observable<T> to QML as a notifying property: `value` reads the
// observable's current value (as a QVariant) and `valueChanged` follows its changes. The
// listener goes with the property object, so a view model that owns its properties leaves
// no listener behind when it is destroyed.

#include "base/observable.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <functional>

namespace corvane {

class ObservableProperty : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
public:
    template <typename T>
    ObservableProperty(Observable<T>& observable, QObject* parent,
        std::function<QVariant(const T&)> toVariant = [](const T& v) { return QVariant::fromValue(v); })
        : QObject(parent)
    {
        m_read = [&observable, toVariant] { return toVariant(observable.value()); };
        const auto id = observable.addListener([this] { emit valueChanged(); });
        m_unlisten = [&observable, id] { observable.removeListener(id); };
    }
    ~ObservableProperty() override { m_unlisten(); }

    QVariant value() const { return m_read(); }

signals:
    void valueChanged();

private:
    std::function<QVariant()> m_read;
    std::function<void()> m_unlisten;
};

/// Listeners on observables that are removed together when the holder goes.
class ObservableListeners {
public:
    ObservableListeners() = default;
    ObservableListeners(const ObservableListeners&) = delete;
    ObservableListeners& operator=(const ObservableListeners&) = delete;
    ~ObservableListeners() { clear(); }

    template <typename T>
    void listen(Observable<T>& observable, std::function<void()> listener)
    {
        const auto id = observable.addListener(std::move(listener));
        m_removers.push_back([&observable, id] { observable.removeListener(id); });
    }
    void clear()
    {
        for (auto& remove : m_removers)
            remove();
        m_removers.clear();
    }

private:
    std::vector<std::function<void()>> m_removers;
};

} // namespace corvane
