#pragma once
// Qt's own messages (QML warnings, plug-in notices) go through the program's one log
// printer, so they carry its time stamp like every other line.

namespace corvane {

void routeQtMessagesToLog();

} // namespace corvane
