#include "app/app.h"
#include "app/shell/app_services.h"
#include "app/shell/app_shell.h"
#include "app/shell/automated_sign_in.h"
#include "app/shell/first_frame_probe.h"
#include "app/shell/main_screen_snapshot.h"
#include "app/shell/qt_log_bridge.h"
#include "base/app_settings.h"
#include "base/log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

int main(int argc, char* argv[])
{
    // Before anything else, so that every line of the run carries the Sydney time stamp.
    corvane::useSydneyTimestampedDebugPrint();
    corvane::routeQtMessagesToLog();
    // Taken out of the environment before anything can start another program.
    const auto automatedSignIn = corvane::takeAutomatedSignIn();

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(corvane::appSettings().productName);
    QGuiApplication::setOrganizationName(corvane::appSettings().productName);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The window's own background is transparent; the screens paint over it.
    QQuickWindow::setDefaultAlphaBuffer(true);

    corvane::AppServices services;
    corvane::AppShell shell(services.shellServices());
    QQmlApplicationEngine engine;
    QQuickWindow* window = corvane::App::load(engine, shell);
    if (!window)
        return 1;
    corvane::reportFirstFrameWhenAsked(*window);
    corvane::snapshotMainScreenWhenAsked(*window, shell);
    corvane::App::showWhenReady(*window);
    if (automatedSignIn)
        shell.signInAutomatically(*automatedSignIn);
    return QGuiApplication::exec();
}
