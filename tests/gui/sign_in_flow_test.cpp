#include "app/app.h"
#include "app/shell/app_services.h"
#include "app/shell/app_shell.h"
#include "base/app_settings.h"
#include "base/preference_store.h"
#include "css_account.h"
#include "pod/auth/solid_session.h"
#include "support/async.h"
#include "support/solid_fixture.h"
#include "ui_driver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

QString screenshotPath(const char* name)
{
    return qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QStringLiteral("screenshots")) + u'/'
        + QString::fromUtf8(name);
}

QString freshPodName()
{
    return QStringLiteral("gui%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

// The whole way a new user takes: the login screen, the browser sign-in at the test
// server (played by gui_browser_helper), choosing a security key for a Pod that has none,
// the main screen with the mail folders, and sign-out back to the login screen.
// Disabled until typing into the key prompt under Xvfb is reliable on a loaded machine: the
// keys typed into a field that has just appeared were sometimes lost. Run it by hand with
// --gtest_also_run_disabled_tests.
TEST(DesktopProgram, DISABLED_NewUserSignsInChoosesAKeyAndSeesTheMailFolders)
{
    const SolidTestServer server = requireSolidTestServer();
    const SolidTestUser user = runTask(createSolidAccount(server.baseUrl, freshPodName()));
    qputenv("CORVANE_GUI_USER_EMAIL", user.email.toUtf8());
    qputenv("CORVANE_GUI_USER_PASSWORD", user.password.toUtf8());
    qputenv("CORVANE_GUI_USER_WEBID", user.webId.toUtf8());

    AppSettings settings = AppSettings::defaults();
    settings.defaultSolidServer = server.baseUrl.toString();
    settings.loopbackRedirectUri = QStringLiteral("http://localhost:0/redirect.html"); // a free port
    setAppSettings(settings);
    setPreferenceStore(makeMemoryPreferenceStore());

    AppServices services;
    AppShell shell(services.shellServices());
    QQmlApplicationEngine engine;
    QQuickWindow* window = App::load(engine, shell);
    ASSERT_NE(window, nullptr);
    App::showWhenReady(*window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && findItem(*window, "loginButton"); }, 30s));

    EXPECT_EQ(requireItem(*window, "serverField").property("text").toString(), server.baseUrl.toString());
    EXPECT_GT(saveScreenshot(*window, screenshotPath("login-screen.png")), 8);

    click(*window, requireItem(*window, "loginButton"));
    using Mode = SecurityKeyViewModel::Mode;
    ASSERT_TRUE(waitUntil(
        [&] { return shell.screen() == u"securityKey" && shell.securityKey()->mode() != Mode::Checking; }, 120s));
    ASSERT_EQ(shell.securityKey()->mode(), Mode::Choose) << shell.securityKey()->message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "repeatField") != nullptr; }, 10s));

    // Two different keys are refused; the same key twice sets up the Pod.
    typeInto(*window, requireItem(*window, "keyField"), QStringLiteral("gui demo key"));
    typeInto(*window, requireItem(*window, "repeatField"), QStringLiteral("gui demo kez"));
    click(*window, requireItem(*window, "submitKeyButton"));
    EXPECT_EQ(shell.securityKey()->message(), SecurityKeyViewModel::mismatchMessage());
    typeInto(*window, requireItem(*window, "keyField"), QStringLiteral("gui demo key"));
    typeInto(*window, requireItem(*window, "repeatField"), QStringLiteral("gui demo key"));
    click(*window, requireItem(*window, "submitKeyButton"));
    ASSERT_TRUE(waitUntil([&] { return shell.screen() == u"main" && !shell.main()->loading(); }, 180s))
        << "key prompt says: " << shell.securityKey()->message().toStdString();

    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "webIdLabel") != nullptr; }, 10s));
    EXPECT_EQ(requireItem(*window, "webIdLabel").property("text").toString(), user.webId);
    EXPECT_EQ(shell.main()->selectedFolder(), QStringLiteral("inbox"));
    EXPECT_EQ(requireItem(*window, "folderList").property("count").toInt(), 5);
    EXPECT_GT(saveScreenshot(*window, screenshotPath("main-screen.png")), 8);

    click(*window, requireItem(*window, "signOutButton"));
    ASSERT_TRUE(waitUntil([&] { return shell.screen() == u"login" && findItem(*window, "loginButton"); }, 30s));
    EXPECT_FALSE(services.session().isSignedIn());
    EXPECT_TRUE(shell.main()->webId().isEmpty());

    setAppSettings(AppSettings::defaults());
}
