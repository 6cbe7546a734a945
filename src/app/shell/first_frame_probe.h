#pragma once
// For the start-up benchmark: with CORVANE_REPORT_FIRST_FRAME set, the program writes the
// line "first-frame" to standard output when its window has shown its first frame.

class QQuickWindow;

namespace corvane {

void reportFirstFrameWhenAsked(QQuickWindow& window);

} // namespace corvane
