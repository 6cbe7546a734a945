/*
 * Runs the app shell against in-memory fakes and checks which screen it shows as manual sign-in,
 * automated sign-in and sign-out proceed. The fixture's cases drive the shell's coroutines to
 * their end with `runTask`, then read the shell's state together with the counters and call lists
 * of the fakes. Preferences, the selected page, the app settings, the invite configuration and
 * environment variables belong to the process and not to the fixture, so a value left behind by
 * one case would reach the next.
 */
#include "app/shell/app_shell.h"

#include "app/keys/security_key_backend.h"
#include "app/services/ui_prefs.h"
#include "app/shell/invite_config.h"
#include "base/app_settings.h"
#include "base/preference_store.h"
#include "fake_mail_folder_source.h"
#include "fake_scaffold_backend.h"
#include "fake_sign_in_backend.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using corvane::test::FakeMailFolderSource;
using corvane::test::FakeScaffoldBackend;
using corvane::test::ManualPollTimer;
using corvane::test::FakeSignInBackend;
using corvane::test::runTask;

namespace {

// A Pod that already has keys, so the shell has to ask for an existing key and not for a new one.
// `keyCached` decides whether it asks at all: setting a key turns it on and forgetting turns it
// off.
class UnlockedPod final : public SecurityKeyBackend {
public:
    bool keyCached = true;
    bool forgetFails = false;
    int forgets = 0;
    QStringList keysSet;
    QCoro::Task<bool> hasSecurityKey() override { co_return keyCached; }
    QCoro::Task<bool> podHasKeys() override { co_return true; }
    QCoro::Task<void> initialisePodKeys(QString) override { co_return; }
    QCoro::Task<void> setSecurityKey(QString key) override
    {
        keysSet << key;
        keyCached = true;
        co_return;
    }
    QCoro::Task<QStringList> changeSecurityKey(QString, QString) override { co_return {}; }
    QCoro::Task<void> forgetSecurityKey() override
    {
        ++forgets;
        // The count and the cleared key come before the scripted failure, so a throwing call still
        // shows up in `forgets` and still leaves no key behind.
        keyCached = false;
        if (forgetFails)
            throw std::runtime_error("keychain locked");
        co_return;
    }
};

struct Shell : ::testing::Test {
    FakeSignInBackend signIn;
    UnlockedPod keys;
    FakeMailFolderSource mail;
    FakeScaffoldBackend scaffold;
    ManualPollTimer timer;
    // Declared after the fakes because members are built in declaration order and this initialiser
    // uses them, even calling `scaffold.values()`. Destruction runs the other way, so the shell
    // goes first.
    AppShell shell { ShellServices { signIn, keys, mail, scaffold, scaffold.values(), [](const QUrl&) { return true; },
        [](const QUrl&) { return true; } } };

    Shell()
    {
        // Each case starts on a device where nothing was chosen yet.
        setPreferenceStore(makeMemoryPreferenceStore());
        // The page outlives a fixture, and the sign-out case moves it to "sent", so it is put back
        // here.
        selectedPageId().set(QStringLiteral("inbox"));
        // With the manual timer and a clock fixed at 0, no poll fires by itself during a case.
        shell.setPollClock(&timer, [] { return 0; });
    }
};

using Screen = AppShell::Screen;

} // namespace

TEST_F(Shell, SignInLeadsThroughTheKeyPromptToTheMainScreen)
{
    EXPECT_EQ(shell.screen(), Screen::Login);
    // `keyCached` starts as true, so this login passes the key stage without a prompt and ends on
    // the main screen.
    runTask(shell.login()->login());
    EXPECT_EQ(shell.screen(), Screen::Main);
    ASSERT_NE(shell.session(), nullptr);
    EXPECT_EQ(shell.session()->messageList()->webId(), signIn.webId().value());
    EXPECT_TRUE(mail.calls.contains(QStringLiteral("list inbox"))) << mail.calls.join(" | ").toStdString();
}

TEST_F(Shell, AutomatedSignInUsesTheClientCredentialsAndTheKey)
{
    // With no key cached, the main screen can only be reached if the key handed over with the
    // credentials is really set.
    keys.keyCached = false;
    runTask(shell.signInAutomatically({ QStringLiteral("robot"), signIn.acceptedClientSecret, QStringLiteral("key") }));
    EXPECT_EQ(shell.screen(), Screen::Main);
    EXPECT_EQ(keys.keysSet, QStringList { QStringLiteral("key") });
    ASSERT_EQ(signIn.clientCredentialSignIns.size(), 1);
    // The credentials name no server, so the expected one is the default from the settings, put
    // through the same `serverFromText` conversion.
    EXPECT_EQ(
        signIn.clientCredentialSignIns.first(), LoginViewModel::serverFromText(appSettings().defaultSolidServer, {}));
    EXPECT_TRUE(mail.calls.contains(QStringLiteral("list inbox"))) << mail.calls.join(" | ").toStdString();
    EXPECT_TRUE(signIn.browserSignIns.isEmpty());
}

TEST_F(Shell, RefusedAutomatedSignInStaysOnTheLoginScreenAndDropsTheKey)
{
    keys.keyCached = false;
    runTask(shell.signInAutomatically({ QStringLiteral("robot"), QStringLiteral("wrong"), QStringLiteral("key") }));
    EXPECT_EQ(shell.screen(), Screen::Login);
    EXPECT_EQ(shell.snackBar()->text(), QStringLiteral("The Solid server refused the client credentials."));

    // The person who signs in next is asked for their own key.
    runTask(shell.login()->login());
    // Had the refused attempt stored its key, `setSecurityKey` would have turned `keyCached` on
    // and this login would have gone straight to the main screen.
    EXPECT_EQ(shell.screen(), Screen::SecurityKey);
    EXPECT_EQ(shell.securityKey()->mode(), SecurityKeyViewModel::Mode::Enter);
    EXPECT_TRUE(keys.keysSet.isEmpty());
}

TEST(AutomatedSignIn, TakesTheCredentialsOutOfTheEnvironment)
{
    struct Case {
        const char* id;
        const char* secret;
        bool found;
    };
    // Id and secret are both required: either one empty gives no result, even though a security
    // key is present.
    for (const Case& c : { Case { "robot", "made-up secret", true }, Case { "robot", "", false },
             Case { "", "made-up secret", false } }) {
        qputenv("CORVANE_CLIENT_ID", c.id);
        qputenv("CORVANE_CLIENT_SECRET", c.secret);
        qputenv("CORVANE_SECURITY_KEY", "made-up key");
        const auto taken = takeAutomatedSignIn();
        EXPECT_EQ(taken.has_value(), c.found) << c.id << " / " << c.secret;
        if (taken) {
            EXPECT_EQ(taken->clientId, QString::fromUtf8(c.id));
            EXPECT_EQ(taken->clientSecret, QString::fromUtf8(c.secret));
            EXPECT_EQ(taken->securityKey, QStringLiteral("made-up key"));
        }
        // Checked for the incomplete cases too: the variables have to be gone even when nothing
        // was returned.
        for (const char* name : { "CORVANE_CLIENT_ID", "CORVANE_CLIENT_SECRET", "CORVANE_SECURITY_KEY" })
            EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name << " left in the environment";
    }
}

TEST_F(Shell, SignOutClearsEverythingAndReturnsToLogin)
{
    // The second pass repeats sign-out on the same shell with the key and cache steps throwing,
    // which also shows that signing in works again after a sign-out.
    for (bool stepsFail : { false, true }) {
        keys.forgetFails = stepsFail;
        mail.clearFails = stepsFail;
        // The previous pass forgot the key; without this line the second login would stop at the
        // key prompt.
        keys.keyCached = true;
        runTask(shell.login()->login());
        ASSERT_EQ(shell.screen(), Screen::Main);
        // Server, and below it the page, are moved off their defaults, so that finding the
        // defaults after sign-out proves a reset.
        shell.login()->setServerUrl(QStringLiteral("https://elsewhere.example"));
        runTask(setSelectedPage(QStringLiteral("sent")));
        const InviteOthersConfig* inviteBefore = &inviteOthersConfig();
        (void)inviteBefore;

        QPointer<Session> session = shell.session();
        ASSERT_TRUE(session);
        const int clearsBefore = mail.cacheClears;
        const int forgetsBefore = keys.forgets;
        const int signOutsBefore = signIn.signOuts;
        runTask(shell.signOut());

        EXPECT_EQ(mail.cacheClears, clearsBefore + 1);
        EXPECT_EQ(keys.forgets, forgetsBefore + 1);
        EXPECT_EQ(signIn.signOuts, signOutsBefore + 1) << "a failing step must not stop the others";
        EXPECT_EQ(shell.screen(), Screen::Login);
        EXPECT_FALSE(shell.signingOut());
        // Accounts are cleared once per sign-out, so this count keeps step with `signOuts`: 1
        // after the first pass, 2 after the second.
        EXPECT_EQ(scaffold.accountClears, signOutsBefore + 1);
        EXPECT_EQ(shell.session(), nullptr);
        // Deferred deletions normally wait for the event loop; delivering them here lets the
        // QPointer turn null before it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(session) << "the session's objects go with sign-out";
        EXPECT_FALSE(timer.armed()) << "no poll is left waiting";
        EXPECT_EQ(shell.login()->serverUrl(), appSettings().defaultSolidServer);
        EXPECT_EQ(selectedPageId().value(), QStringLiteral("inbox"));
        EXPECT_FALSE(compactDensity().value());
    }
}

TEST_F(Shell, ProcessResetRebuildsTheInviteConfigurationFromCurrentSettings)
{
    AppSettings settings = AppSettings::defaults();
    settings.productWebSite = QStringLiteral("https://first.example");
    setAppSettings(settings);
    resetProcessState();
    EXPECT_EQ(inviteOthersConfig().appUrl, QStringLiteral("https://first.example#download"));

    settings.productWebSite = QStringLiteral("https://second.example");
    setAppSettings(settings);
    // Changing the settings alone does not touch a configuration already built; it is built anew
    // only after `resetProcessState`.
    EXPECT_EQ(inviteOthersConfig().appUrl, QStringLiteral("https://first.example#download")) << "made once";
    resetProcessState();
    EXPECT_EQ(inviteOthersConfig().appUrl, QStringLiteral("https://second.example#download"));
    // Settings and configuration are shared by the process, so the defaults are restored for the
    // cases that follow.
    setAppSettings(AppSettings::defaults());
    resetProcessState();
}
