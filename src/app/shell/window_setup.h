#pragma once
// Prepares the program's one window before it is first shown: its title and minimum size,
// a normal title bar with the window buttons, a transparent background behind the
// screens, and a normal state whatever state a previous run left it in.

#include <QColor>
#include <QSize>
#include <QString>

class QWindow;

namespace corvane {

struct WindowOptions {
    QString title = QStringLiteral("Corvane");
    QSize minimumSize { 500, 800 }; // logical pixels
    QColor background { 0, 0, 0, 0 }; // fully transparent
    bool skipTaskbar = false;
};

/// Takes the window out of full-screen, maximised or minimised state and applies `options`.
/// Does not show it.
void prepareWindow(QWindow& window, const WindowOptions& options = {});

/// Shows the window in its normal state and gives it the keyboard focus.
void showAndFocus(QWindow& window);

} // namespace corvane
