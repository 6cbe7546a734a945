/*
 * Loads the program's QML window and shows it in a separate step. load registers the image
 * provider and sets the shell property before loading the QML, since bindings can need both while
 * the screen is created. It returns the prepared window, which showWhenReady later shows from the
 * event loop.
 */
#include "app/app.h"

#include "app/login/login_view_model.h"
#include "app/shell/app_shell.h"
#include "app/shell/prepared_images.h"
#include "app/shell/window_setup.h"
#include "base/app_settings.h"
#include "base/log.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace corvane {

const char* const App::kMainQml = "qrc:/Corvane/qml/Main.qml";

QQuickWindow* App::load(QQmlApplicationEngine& engine, AppShell& shell)
{
    // The login screen's pictures decode while the engine loads the screen.
    preparedImages().prepare(LoginViewModel::imageResources());
    // The engine takes ownership of the provider, so nothing here deletes it.
    engine.addImageProvider(QLatin1String(PreparedImages::providerId), new PreparedImageProvider);
    engine.setInitialProperties({ { QStringLiteral("shell"), QVariant::fromValue(&shell) } });
    engine.load(QUrl(QString::fromLatin1(kMainQml)));
    const auto roots = engine.rootObjects();
    // A failed load leaves no root objects and a root of another type casts to null, so both end
    // in the nullptr return.
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        logLine(u"App", QStringLiteral("the window could not be loaded"));
        return nullptr;
    }
    WindowOptions options;
    options.title = appSettings().productName;
    prepareWindow(*window, options);
    return window;
}

void App::showWhenReady(QQuickWindow& window)
{
    // The QPointer turns null if the window is destroyed before the event loop gets here.
    QTimer::singleShot(0, &window, [target = QPointer<QQuickWindow>(&window)] {
        if (target)
            showAndFocus(*target);
    });
}

} // namespace corvane
