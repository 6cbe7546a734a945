/*
 * Brings a window to a known state and, as a separate step, shows it with the focus.
 */
#include "app/shell/window_setup.h"

#include <QQuickWindow>
#include <QWindow>

namespace corvane {

void prepareWindow(QWindow& window, const WindowOptions& options)
{
    window.setWindowStates(Qt::WindowNoState);
    window.setTitle(options.title);
    window.setMinimumSize(options.minimumSize);
    // Only the side that is too short grows: with the default minimum, 400 x 900 becomes 500 x
    // 900.
    if (window.width() < options.minimumSize.width() || window.height() < options.minimumSize.height())
        window.resize(window.size().expandedTo(options.minimumSize));

    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
        | Qt::WindowCloseButtonHint;
    if (options.skipTaskbar)
        flags |= Qt::Tool;
    // This replaces the whole flag set, so any flag to keep must be in `flags`.
    window.setFlags(flags);

    if (auto* quickWindow = qobject_cast<QQuickWindow*>(&window))
        quickWindow->setColor(options.background);
}

void showAndFocus(QWindow& window)
{
    window.showNormal();
    window.requestActivate();
}

} // namespace corvane
