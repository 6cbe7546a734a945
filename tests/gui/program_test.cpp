#include "css_account.h"
#include "support/async.h"
#include "support/solid_fixture.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

// The `corvane` executable as a scripted run starts it: signed in from the environment
// (client credentials and a security key for a Pod that has none yet, so it is set up),
// its first frame reported, its main screen saved once the inbox is shown, then it quits.
// The secrets it was given appear nowhere in what it prints.
TEST(DesktopProgramProcess, SignsInFromTheEnvironmentAndSavesItsMainScreen)
{
    const SolidTestServer server = requireSolidTestServer();
    const SolidTestUser user = runTask(createSolidAccount(server.baseUrl, freshPodName()));
    QTemporaryDir profile;
    const QString screenshot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QStringLiteral("screenshots"))
        + QStringLiteral("/program-main-screen.png");
    QFile::remove(screenshot);
    const QString securityKey = QStringLiteral("made-up program key");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_CLIENT_ID"), user.clientId);
    environment.insert(QStringLiteral("CORVANE_CLIENT_SECRET"), user.clientSecret);
    environment.insert(QStringLiteral("CORVANE_SECURITY_KEY"), securityKey);
    environment.insert(QStringLiteral("CORVANE_DEFAULT_SOLID_SERVER"), server.baseUrl.toString());
    environment.insert(QStringLiteral("CORVANE_SCREENSHOT"), screenshot);
    environment.insert(QStringLiteral("CORVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile.path());
    environment.insert(QStringLiteral("CORVANE_CONFIG"), profile.filePath(QStringLiteral("none.conf")));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const bool finished = program.waitForFinished(240000);
    if (!finished)
        program.kill();
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    ASSERT_TRUE(finished) << "the program did not quit after its screenshot\n" << err.right(4000).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.right(4000).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("first-frame\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("screenshot: "))) << out.toStdString();
    const QImage image(screenshot);
    ASSERT_FALSE(image.isNull()) << screenshot.toStdString();
    EXPECT_GT(distinctColours(image), 8);
    for (const QString& secret : { user.clientSecret, securityKey }) {
        EXPECT_FALSE(out.contains(secret));
        EXPECT_FALSE(err.contains(secret));
    }
}
