#pragma once
// The window's snack bar: one short message at a time at the bottom of the window, hidden
// again after a fixed time. Screens and link opening post to it (it is a MessageArea).

#include "app/services/link_launcher.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace corvane {

class SnackBar : public QObject, public MessageArea {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
public:
    static constexpr int kDefaultDurationMs = 3000;

    explicit SnackBar(int durationMs = kDefaultDurationMs, QObject* parent = nullptr);

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    int durationMs() const { return m_timer.interval(); }

    /// Shows `text`, replacing any message shown now, for the snack bar's duration.
    void showSnackBar(const QString& text) override;
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    QTimer m_timer;
};

} // namespace corvane
