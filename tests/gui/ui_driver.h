#pragma once
// Drives the real window the way a person does: finds items by their objectName, clicks
// them and types with real input events, waits for the screens to change, and saves what
// the window shows.

#include "support/async.h" // waitUntil

#include <QString>

#include <chrono>
#include <functional>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace corvane {
class AppShell;
}

namespace corvane::test {

/// Lets `engine` find the program's QML modules that are loaded at run time (the web host
/// beside the program), as the program finds them in its own directory.
void addProgramModules(QQmlEngine& engine);

/// Loads the program's window for `shell` into `engine` (with the program's modules), shows
/// it, and waits until it shows the login screen; nullptr when it does not.
QQuickWindow* showProgramWindow(QQmlApplicationEngine& engine, AppShell& shell);

/// The visible item named `objectName` anywhere in the window; nullptr when none.
QQuickItem* findItem(QQuickWindow& window, const QString& objectName);
/// As findItem, but fails the test (throws) when there is none.
QQuickItem& requireItem(QQuickWindow& window, const QString& objectName);

void click(QQuickWindow& window, QQuickItem& item);
/// Clicks the field, waits until it has the keyboard focus, and types `text` (Latin-1).
void typeInto(QQuickWindow& window, QQuickItem& item, const QString& text);

/// Waits for the window to draw a new frame, then saves what it shows as PNG at `path`.
/// Returns the number of distinct colours in the picture (a blank window has one).
int saveScreenshot(QQuickWindow& window, const QString& path);

} // namespace corvane::test
