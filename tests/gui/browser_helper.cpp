// Stands in for the user's browser when the desktop program opens its sign-in page in the
// GUI test: it signs in on the test server's pages as the user named in the environment
// (CORVANE_GUI_USER_EMAIL, CORVANE_GUI_USER_PASSWORD, CORVANE_GUI_USER_WEBID; made-up test
// credentials), consents, and follows the provider's redirect back to the program.
//
//   gui_browser_helper AUTHORIZATION_URL

#include "css_browser.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<void> signIn(QUrl authorizationUrl, int& exitCode)
{
    try {
        corvane::test::SolidTestUser user;
        user.email = qEnvironmentVariable("CORVANE_GUI_USER_EMAIL");
        user.password = qEnvironmentVariable("CORVANE_GUI_USER_PASSWORD");
        user.webId = qEnvironmentVariable("CORVANE_GUI_USER_WEBID");
        corvane::test::CssBrowser browser(user);
        const QUrl back = co_await browser.consent(authorizationUrl);
        const int status = co_await browser.visit(back);
        exitCode = status == 200 ? 0 : 1;
        if (exitCode)
            std::fprintf(stderr, "gui_browser_helper: the program answered HTTP %d\n", status);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gui_browser_helper: %s\n", error.what());
        exitCode = 1;
    }
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_browser_helper AUTHORIZATION_URL\n");
        return 2;
    }
    int exitCode = 1;
    const QUrl url = QUrl::fromEncoded(QByteArray(argv[1]));
    QTimer::singleShot(0, [url, &exitCode] { signIn(url, exitCode); });
    // A sign-in that hangs must not outlive the test.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
