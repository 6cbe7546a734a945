#pragma once
// The root of the user interface: the themed window showing the shell's screens.

class QQmlApplicationEngine;
class QQuickWindow;

namespace corvane {

class AppShell;

class App {
public:
    /// Where the window's QML is found (compiled into the program).
    static const char* const kMainQml;

    /// Loads the window for `shell` into `engine` and prepares it (title, minimum size,
    /// normal state, transparent background). Returns nullptr when the QML fails to load.
    /// The window is not shown yet: see showWhenReady.
    static QQuickWindow* load(QQmlApplicationEngine& engine, AppShell& shell);

    /// Shows the window and gives it the keyboard focus once the event loop runs, without
    /// holding up the caller.
    static void showWhenReady(QQuickWindow& window);
};

} // namespace corvane
