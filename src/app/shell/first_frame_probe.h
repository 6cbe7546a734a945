#pragma once
// For the start-up benchmark: with CORVANE_REPORT_FIRST_FRAME set, the program writes the
// line "first-frame" to standard output when its window has shown the whole login screen
// (its background image loaded), and "main-frame" when it has shown the main window after
// unlock with its first folder listed.

class QQuickWindow;

namespace corvane {

class AppShell;

void reportFirstFrameWhenAsked(QQuickWindow& window, AppShell& shell);

} // namespace corvane
