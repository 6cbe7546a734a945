#include "app/startup.h"

#include "app/shell/qt_log_bridge.h"
#include "base/app_settings.h"
#include "base/log.h"

#include <QQuickStyle>
#include <QQuickWindow>

namespace corvane {

std::unique_ptr<QGuiApplication> startApplication(int& argc, char** argv)
{
    useSydneyTimestampedDebugPrint();
    routeQtMessagesToLog();
    // The web engine that shows message bodies is loaded with the first one (Corvane.WebHost),
    // but what it needs of the window system must be settled before the application object:
    // OpenGL contexts shared with it, and the scene graph on OpenGL.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(appSettings().productName);
    QGuiApplication::setOrganizationName(appSettings().productName);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The window's own background is transparent; the screens paint over it.
    QQuickWindow::setDefaultAlphaBuffer(true);
    return app;
}

} // namespace corvane
