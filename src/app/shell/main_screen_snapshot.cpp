#include "app/shell/main_screen_snapshot.h"

#include "app/shell/app_shell.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

namespace corvane {
namespace {

struct SnapshotState {
    QString path;
    bool sawListing = false; // the main screen started reading its first folder
    bool requested = false; // the listing is shown: save after the next frames
    int framesToWait = 2; // the rows of the finished listing are laid out and drawn by then
    bool listingFailed = false;
};

void saveAndQuit(QQuickWindow& window, const QString& path, bool listingFailed)
{
    const QImage image = window.grabWindow();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool saved = !image.isNull() && image.save(path);
    if (saved) {
        std::fprintf(stdout, "screenshot: %s\n", qPrintable(QFileInfo(path).absoluteFilePath()));
        std::fflush(stdout);
    } else {
        logLine(u"AppShell", QStringLiteral("could not save the screenshot to %1").arg(path));
    }
    // A picture of a folder that could not be read is kept for looking at, but the run failed.
    QCoreApplication::exit(saved && !listingFailed ? 0 : 1);
}

} // namespace

void snapshotMainScreenWhenAsked(QQuickWindow& window, AppShell& shell)
{
    const QString path = qEnvironmentVariable("CORVANE_SCREENSHOT");
    if (path.isEmpty())
        return;
    auto state = std::make_shared<SnapshotState>();
    state->path = path;
    QPointer<QQuickWindow> target(&window);
    QPointer<AppShell> owner(&shell);

    // Frames are counted on the window's thread (frameSwapped may come from the render thread).
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [state, target] {
            if (!state->requested || state->framesToWait < 0 || !target)
                return;
            if (state->framesToWait-- > 0) {
                target->contentItem()->update();
                return;
            }
            saveAndQuit(*target, state->path, state->listingFailed);
        },
        Qt::QueuedConnection);
    // The session's message list exists from unlock; its first finished listing is the cue.
    QObject::connect(&shell, &AppShell::sessionStarted, &window, [state, target, owner] {
        if (!owner || !owner->session())
            return;
        MainViewModel* list = owner->session()->messageList();
        // The first listing may have begun before the session was announced.
        state->sawListing = list->loading();
        QObject::connect(list, &MainViewModel::folderChanged, target.data(), [state, target, list] {
            if (state->requested || !target)
                return;
            if (list->loading()) {
                state->sawListing = true;
                return;
            }
            if (!state->sawListing)
                return;
            state->requested = true;
            state->listingFailed = !list->folderError().isEmpty();
            target->contentItem()->update();
        });
    });
}
} // namespace corvane
