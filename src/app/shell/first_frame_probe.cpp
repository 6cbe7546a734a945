#include "app/shell/first_frame_probe.h"

#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <memory>

namespace corvane {

void reportFirstFrameWhenAsked(QQuickWindow& window)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_REPORT_FIRST_FRAME"))
        return;
    // frameSwapped comes from the render thread; several may be queued before the first
    // one is handled, so a flag rather than the disconnect keeps the report to one line.
    auto reported = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [reported] {
            if (reported->exchange(true))
                return;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        },
        Qt::DirectConnection);
}

} // namespace corvane
