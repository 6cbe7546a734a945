#include "app/shell/snack_bar.h"

namespace corvane {

SnackBar::SnackBar(int durationMs, QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(durationMs);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::dismiss);
}

void SnackBar::showSnackBar(const QString& text)
{
    m_text = text;
    m_shown = true;
    m_timer.start();
    emit changed();
}

void SnackBar::dismiss()
{
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    emit changed();
}

} // namespace corvane
