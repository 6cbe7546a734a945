/*
 * Hands the sign-in address to a program named in the environment or, without one, to the URL
 * launcher. Failures are logged and returned as false.
 */
#include "app/login/browser_opener.h"

#include "app/services/link_launcher.h"
#include "base/log.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <exception>

namespace corvane {

bool openSignInPage(const QUrl& url)
{
    const QString command
        = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(kOpenUrlCommandVariable));
    if (!command.isEmpty()) {
        // True means only that the program started. When it cannot start, the desktop's browser is
        // not tried instead.
        if (QProcess::startDetached(command, { url.toString(QUrl::FullyEncoded) }))
            return true;
        logLine(u"LoginScreen", QStringLiteral("could not start %1").arg(command));
        return false;
    }
    try {
        return urlLauncher().launch(url);
    } catch (const std::exception& error) {
        logLine(u"LoginScreen", QStringLiteral("could not open the browser: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace corvane
