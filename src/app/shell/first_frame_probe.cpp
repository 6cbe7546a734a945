#include "app/shell/first_frame_probe.h"

#include "app/shell/app_shell.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <memory>

namespace corvane {
namespace {

QQuickItem* findNamed(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findNamed(child, name))
            return found;
    return nullptr;
}

struct ProbeState {
    std::atomic_bool loginArmed = false;
    std::atomic_bool loginReported = false;
    std::atomic_bool mainArmed = false;
    std::atomic_bool mainReported = false;
};

void report(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

void reportFirstFrameWhenAsked(QQuickWindow& window, AppShell& shell)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_REPORT_FIRST_FRAME"))
        return;
    auto state = std::make_shared<ProbeState>();
    // After each sync (the GUI thread waits meanwhile, so the items may be read) decide
    // whether the frame about to be drawn shows the whole screen; its swap reports it.
    QObject::connect(
        &window, &QQuickWindow::afterSynchronizing, &window,
        [state, target = &window, owner = &shell] {
            if (!state->loginArmed) {
                QQuickItem* background = findNamed(target->contentItem(), QStringLiteral("loginBackground"));
                // Image.Ready; a login screen left before its image loaded reports the next frame.
                if ((background && background->property("status").toInt() == 1)
                    || owner->screen() != AppShell::Screen::Login)
                    state->loginArmed = true;
            }
            if (!state->mainArmed && owner->screen() == AppShell::Screen::Main && owner->session()
                && !owner->session()->messageList()->loading()
                && findNamed(target->contentItem(), QStringLiteral("menuRail")))
                state->mainArmed = true;
        },
        Qt::DirectConnection);
    // frameSwapped comes from the render thread; flags keep each report to one line.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [state] {
            if (state->loginArmed && !state->loginReported.exchange(true))
                report("first-frame\n");
            if (state->mainArmed && !state->mainReported.exchange(true))
                report("main-frame\n");
        },
        Qt::DirectConnection);
}

} // namespace corvane
