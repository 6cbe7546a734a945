#include "app/startup.h"

#include "app/reading/message_body_pages.h"
#include "app/shell/qt_log_bridge.h"
#include "base/app_settings.h"
#include "base/log.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace corvane {

std::unique_ptr<QGuiApplication> startApplication(int& argc, char** argv)
{
    useSydneyTimestampedDebugPrint();
    routeQtMessagesToLog();
    // URL schemes must be known to the web engine before it starts.
    registerMessageBodyScheme();
    QtWebEngineQuick::initialize();
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(appSettings().productName);
    QGuiApplication::setOrganizationName(appSettings().productName);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The window's own background is transparent; the screens paint over it.
    QQuickWindow::setDefaultAlphaBuffer(true);
    return app;
}

} // namespace corvane
