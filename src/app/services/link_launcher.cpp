/*
 * Opens http, https and mailto links through a replaceable launcher and answers other non-empty
 * links with a snack bar. A URL is parsed and its scheme checked before the launcher sees it, and
 * a launch that returns false or throws a runtime error ends in the same message.
 */
#include "app/services/link_launcher.h"

#include "base/log.h"

#include <QDesktopServices>

#include <stdexcept>

namespace corvane {
namespace {

class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher*& injected()
{
    static UrlLauncher* launcher = nullptr;
    return launcher;
}

QString couldNotOpen(const QString& url)
{
    return QStringLiteral("Could not open link: ") + url;
}

} // namespace

UrlLauncher& urlLauncher()
{
    static DesktopUrlLauncher desktop;
    // The replacement is looked up on each call, so a change takes effect at the next launch.
    return injected() ? *injected() : desktop;
}

void setUrlLauncher(UrlLauncher* launcher)
{
    injected() = launcher;
}

QCoro::Task<void> openMarkdownLink(MessageArea& context, QString url)
{
    if (url.isEmpty())
        co_return;
    // Strict parsing rejects malformed text instead of repairing it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        context.showSnackBar(couldNotOpen(url));
        co_return;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        try {
            if (!urlLauncher().launch(parsed))
                context.showSnackBar(couldNotOpen(url));
        } catch (const std::runtime_error& error) {
            logLine(u"openMarkdownLink", QStringLiteral("failed to launch %1: %2").arg(url, QString::fromUtf8(error.what())));
            context.showSnackBar(couldNotOpen(url));
        }
        co_return;
    }
    // "example.org/page" parses as a valid relative URL with an empty scheme, so it lands here as
    // "scheme-less".
    context.showSnackBar(QStringLiteral("Refusing to open a %1 link.")
                             .arg(scheme.isEmpty() ? QStringLiteral("scheme-less") : scheme));
}

} // namespace corvane
