/*
 * Checks the texts the app uses to invite others: the configuration built from the app settings,
 * the invitation composed from it, and the function that fills the placeholders. Settings and
 * configuration are shared by the whole process, so the first test installs its own, resets the
 * process state, and puts both back when done.
 */
#include "app/shell/invite_config.h"

#include "app/shell/process_state.h"
#include "base/app_settings.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(InviteOthers, ConfigurationCarriesTheProductTexts)
{
    // The site is set and the process state reset before the configuration is asked for, because
    // the configuration is one value per process and could otherwise come from other settings.
    AppSettings settings = AppSettings::defaults();
    settings.productWebSite = QStringLiteral("https://corvane.example");
    setAppSettings(settings);
    resetProcessState();

    const InviteOthersConfig& config = inviteOthersConfig();
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.appName, QStringLiteral("Corvane"));
    // The link is the configured site with "#download" appended directly, with no slash between.
    EXPECT_EQ(config.appUrl, QStringLiteral("https://corvane.example#download"));
    EXPECT_EQ(config.appDescription,
        QStringLiteral("enjoy email where your email is privately stored in your data vault using Corvane"));
    EXPECT_EQ(config.subject, QStringLiteral("Try the Corvane app on your Solid POD"));
    EXPECT_EQ(config.tooltip,
        QStringLiteral("\n**Invite Others**\n\n"
                       "Tap to invite someone else to try Corvane. You can copy the\n"
                       "invitation to the clipboard or share it through any messaging app\n"
                       "installed on your device.\n\n\n"));
    // Compares addresses, not contents: a second call must return the same object.
    EXPECT_EQ(&inviteOthersConfig(), &config) << "one value for the process";

    EXPECT_EQ(config.invitationText(),
        QStringLiteral("You might like to try the Corvane app, available online here:\n\n"
                       "https://corvane.example#download\n\n"
                       "Signing into Corvane will provide you a personal email address and set up your data "
                       "vault for your email storage. Only you can read your private and encrypted emails in "
                       "your data vault.\n\n"));
    setAppSettings(AppSettings::defaults());
    resetProcessState();
}

TEST(InviteOthers, PlaceholdersAreFilledOnceAndNoneIsLeft)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // In the first case the description itself contains "{appUrl}", which must stay as text;
    // replacing one placeholder after another over the whole string could turn it into the link.
    // Unknown names and an unclosed brace pass through unchanged.
    const Case cases[] = {
        { "{appName} at {appUrl}: {appDescription}", "Corvane at https://x.example#download: {appUrl} inside" },
        { "{appName}{appName}", "CorvaneCorvane" },
        { "{unknown} {appUrl", "{unknown} {appUrl" },
        { "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillInvitationPlaceholders(QString::fromUtf8(c.text), QStringLiteral("Corvane"),
                      QStringLiteral("https://x.example#download"), QStringLiteral("{appUrl} inside")),
            QString::fromUtf8(c.expected))
            << c.text;
    }
    const QString copied = inviteOthersConfig().invitationText();
    for (const char* placeholder : { "{appName}", "{appUrl}", "{appDescription}" })
        EXPECT_FALSE(copied.contains(QString::fromUtf8(placeholder))) << placeholder;
}
