#pragma once
// The window's snack bars: short notices at the bottom of the window. Several may be open
// at once; they stack in the order they were shown, so a notice never hides another. Each
// has a style (its colour), a duration (none: it stays until closed) and an optional action
// ("Retry", "Sign in"). Screens and link opening post to it (it is a MessageArea).

#include "app/services/link_launcher.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace corvane {

class SnackBar : public QObject, public MessageArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    /// The open notices, oldest first: maps with id, text, style, actionLabel.
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    enum class Style { Plain, Orange, Red, Green };
    Q_ENUM(Style)

    struct Notice {
        QString text;
        Style style = Style::Plain;
        int durationMs = 3000; // 0: persistent
        QString actionLabel;
        std::function<void()> action;
    };
    using Id = quint64;

    static constexpr int kDefaultDurationMs = 3000;

    explicit SnackBar(int defaultDurationMs = kDefaultDurationMs, QObject* parent = nullptr);
    ~SnackBar() override;

    /// Opens `notice` beside the ones open now; its timer starts at once.
    Id show(Notice notice);
    /// Changes the text of an open notice (live progress); nothing when it closed.
    void setText(Id id, const QString& text);
    void close(Id id);
    bool isOpen(Id id) const { return m_open.count(id) != 0; }

    /// A plain notice for the default duration.
    void showSnackBar(const QString& text) override;

    QVariantList bars() const;
    /// The newest open notice's text (empty when none is open).
    QString text() const;
    bool shown() const { return !m_open.empty(); }
    int count() const { return static_cast<int>(m_open.size()); }
    /// The open notices, oldest first.
    std::vector<Notice> openNotices() const;

    Q_INVOKABLE void dismiss(quint64 id) { close(id); }
    /// Closes every notice (sign-out).
    Q_INVOKABLE void dismissAll();
    /// Runs a notice's action, then closes it.
    Q_INVOKABLE void trigger(quint64 id);

signals:
    void changed();

private:
    struct Open {
        Notice notice;
        std::unique_ptr<QTimer> timer;
    };
    int m_defaultDurationMs;
    Id m_nextId = 0;
    std::map<Id, Open> m_open;
};

} // namespace corvane
