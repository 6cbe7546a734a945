/*
 * Starts the application, loads the main window on top of the services and the shell, and runs the
 * event loop until the program ends.
 */
#include "app/app.h"
#include "app/shell/app_services.h"
#include "app/shell/app_shell.h"
#include "app/shell/automated_sign_in.h"
#include "app/shell/first_frame_probe.h"
#include "app/shell/main_screen_snapshot.h"
#include "app/startup.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// Pulls the statically linked QML modules into the program; a static plugin that nothing imports
// is not registered.
Q_IMPORT_QML_PLUGIN(CorvanePlugin)
Q_IMPORT_QML_PLUGIN(Corvane_ViewModelsPlugin)

int main(int argc, char* argv[])
{
    auto app = corvane::startApplication(argc, argv);
    // Taken out of the environment before anything can start another program.
    const auto automatedSignIn = corvane::takeAutomatedSignIn();

    corvane::AppServices services;
    corvane::AppShell shell(services.shellServices());
    // Declared after the shell, so it is destroyed first and no QML object the engine owns
    // outlives the shell.
    QQmlApplicationEngine engine;
    QQuickWindow* window = corvane::App::load(engine, shell);
    if (!window)
        return 1;
    corvane::reportFirstFrameWhenAsked(*window, shell);
    corvane::snapshotMainScreenWhenAsked(*window, shell);
    corvane::App::showWhenReady(*window);
    if (automatedSignIn)
        shell.signInAutomatically(*automatedSignIn);
    return QGuiApplication::exec();
}
