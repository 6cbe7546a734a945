#pragma once
// For scripted runs without a person (the local demo run under Xvfb): with CORVANE_SCREENSHOT
// set to a file name, the program saves a picture of its window there once the main screen
// has shown its first folder after sign-in, writes "screenshot: {file}" to standard output
// and quits (exit status 1 when the file could not be written or the folder could not be
// read).

class QQuickWindow;

namespace corvane {

class AppShell;

void snapshotMainScreenWhenAsked(QQuickWindow& window, AppShell& shell);

} // namespace corvane
