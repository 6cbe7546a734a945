/*
 * Installs a process-wide Qt message handler that passes on only the text, without severity or
 * source context.
 */
#include "app/shell/qt_log_bridge.h"

#include "base/log.h"

#include <QtGlobal>

namespace corvane {

void routeQtMessagesToLog()
{
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logLine(u"qt", message); });
}

} // namespace corvane
