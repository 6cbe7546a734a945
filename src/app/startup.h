#pragma once
// The start of every process that shows the program's window: the program itself and the
// GUI tests. In order: the timestamped log printer (before anything can log), Qt's own
// messages routed to it, the window-system settings the web engine needs (they must precede
// the application object; the engine itself loads with the first message body), then the
// application object with the program's names, the Material style and windows that may be
// transparent.

#include <QGuiApplication>

#include <memory>

namespace corvane {

std::unique_ptr<QGuiApplication> startApplication(int& argc, char** argv);

} // namespace corvane
