/*
 * Drives the login screen's model against a scripted backend and checks what the user would
 * notice: signed-in signals, snack bar messages, opened pages and the busy state. A login first
 * tries the kept session and, when there is none or it has expired, goes on to a browser sign-in;
 * Continue stops after the first step. The fixture installs process-wide settings and a launcher
 * before a test and takes them back afterwards. Tests that need a sign-in in progress make the
 * backend wait on a gate, act on the model, and then let the task finish.
 */
#include "app/login/login_view_model.h"

#include "app/services/link_launcher.h"
#include "base/app_settings.h"
#include "fake_sign_in_backend.h"
#include "support/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeSignInBackend;
using corvane::test::runTask;

namespace {

struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

// Receives the pages opened through the shared launcher, such as register, info and help links.
// Sign-in pages go through the callback given to the model and land in the fixture's browserPages
// instead.
struct RecordingLauncher final : UrlLauncher {
    QList<QUrl> launched;
    bool launch(const QUrl& url) override
    {
        launched << url;
        return true;
    }
};

// The members are public because the failure table's functions change them through a LoginScreen
// reference, which C++ does not allow a derived test class to do with protected members.
class LoginScreen : public ::testing::Test {
public:
    void SetUp() override
    {
        // Must be in place before a test makes its model, whose server field starts from the
        // default server set here.
        AppSettings settings = AppSettings::defaults();
        settings.defaultSolidServer = QStringLiteral("https://pods.example.org");
        settings.solidServerListUrl = QStringLiteral("https://list.example.org/servers");
        settings.productWebSite = QStringLiteral("https://corvane.example");
        setAppSettings(settings);
        setUrlLauncher(&launcher);
    }
    void TearDown() override
    {
        setUrlLauncher(nullptr);
        setAppSettings(AppSettings::defaults());
    }

    // The model works on the backend that exists at this call, so a test replacing backendPtr has
    // to do so first. The callback reads browserOpens when a page is opened, so that flag can
    // still change later. Returning the temporary directly matters, as a QObject can be neither
    // copied nor moved.
    LoginViewModel makeModel()
    {
        return LoginViewModel(*backendPtr, snacks, [this](const QUrl& url) {
            browserPages << url;
            return browserOpens;
        });
    }

    // Held by pointer so that a table-driven test can start each case with a fresh fake; backend()
    // dereferences it on each call and so follows the replacement.
    std::unique_ptr<FakeSignInBackend> backendPtr = std::make_unique<FakeSignInBackend>();
    FakeSignInBackend& backend() { return *backendPtr; }
    Snacks snacks;
    // Text a failure case wants typed into the server field; without a value the field keeps the
    // default server.
    std::optional<QString> serverText;
    RecordingLauncher launcher;
    QList<QUrl> browserPages;
    // What the sign-in callback reports back to the model: false plays a device where no browser
    // could be opened.
    bool browserOpens = true;
};

} // namespace

TEST_F(LoginScreen, ServerFieldStartsWithTheDefaultServer)
{
    LoginViewModel model(backend(), snacks, [](const QUrl&) { return true; });
    // The field shows the setting as written. The trailing slash expected in other tests appears
    // only when the text is turned into an address.
    EXPECT_EQ(model.serverUrl(), QStringLiteral("https://pods.example.org"));
    EXPECT_EQ(model.title(), QStringLiteral("Corvane"));
}

TEST_F(LoginScreen, FourButtonsInOrderWithTheirHelpTexts)
{
    LoginViewModel model(backend(), snacks, [](const QUrl&) { return true; });
    struct Expected {
        const char* id;
        const char* label;
        const char* help;
    };
    // The line break after the opening parenthesis and the blank lines at the end belong to the
    // expected texts. The link in the Register text is the server list address from the fixture's
    // settings.
    const Expected expected[] = {
        { "login", "Login", R"(
**Login**

Tap here to log in to a Solid server of your choice to access your
private data. If a cached session exists for the specified server it will be
reused automatically. If the cached session belongs to a different server it
will be cleared and a fresh browser login will be initiated against the newly
specified server. Otherwise a browser popup will connect you to the specified
Solid server where you can log in with your username and password. This app
does not need to know your username or password. The app will use a token from
the server to establish your secure connection.


)" },
        { "continue", "Continue", R"(
**Continue**

Tap here to continue on to the app. If a cached login session
exists it will be used automatically. If no cached session is available you
will be asked to log in with the Login button, as your email is kept in your
Data Vault.


)" },
        { "register", "Register", R"(
**Register**

Tap here to connect to your Solid server of choice to register for
an account. Once you have an account on any Solid server of choice you will be
able to save data onto your Data Vault on that server. Many Solid servers are
available, or you can host your own free community supported server. There are
freely available servers, commercial servers, and government run servers
available. See https://list.example.org/servers for some available Solid
servers.


)" },
        { "info", "Info", R"(
**Support**

Tap here to be taken to the app help and support documentation. The
actual help page navigated to on your browser depends on the particular app.


)" },
    };
    const auto& buttons = model.buttonList();
    // Stops the test on a wrong count, because the loop runs over the buttons and a longer list
    // would read past the expected table.
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(buttons[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(buttons[i].helpText, QString::fromUtf8(expected[i].help)) << expected[i].id;
    }
    // QML reads the same list.
    EXPECT_EQ(model.buttons().at(2).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Register"));
}

TEST_F(LoginScreen, TitleBreaksTheProductNameAtDashes)
{
    EXPECT_EQ(loginTitle(QStringLiteral("Corvane")), QStringLiteral("Corvane"));
    // The spaces around each dash go with it, so the three parts become three lines without stray
    // blanks.
    EXPECT_EQ(loginTitle(QStringLiteral("Corvane - Mail - Pod")), QStringLiteral("Corvane\nMail\nPod"));
}

TEST_F(LoginScreen, ServerTextBecomesASignInAddress)
{
    const QString fallback = QStringLiteral("https://pods.example.org");
    struct Case {
        const char* text;
        const char* expected; // nullptr: refused
    };
    // Blank text means the fallback server, surrounding spaces are dropped, a bare host gets
    // https, and an address without a path gets "/", while "/pods/" is kept. Refused are schemes
    // other than http and https, addresses carrying a user name and password, those with a query,
    // and those without a host.
    const Case cases[] = {
        { "", "https://pods.example.org/" },
        { "   ", "https://pods.example.org/" },
        { "solid.example", "https://solid.example/" },
        { " http://localhost:3000 ", "http://localhost:3000/" },
        { "https://solid.example/pods/", "https://solid.example/pods/" },
        { "ftp://solid.example", nullptr },
        { "https://user:pw@solid.example", nullptr },
        { "https://solid.example/?next=x", nullptr },
        { "https://", nullptr },
        { "javascript:alert(1)", nullptr },
    };
    for (const Case& c : cases) {
        const auto server = LoginViewModel::serverFromText(QString::fromUtf8(c.text), fallback);
        if (c.expected) {
            // Has to stop the test on failure, since the next check dereferences the value.
            ASSERT_TRUE(server.has_value()) << c.text;
            EXPECT_EQ(server->toString(), QString::fromUtf8(c.expected)) << c.text;
        } else {
            EXPECT_FALSE(server.has_value()) << c.text;
        }
    }
}

TEST_F(LoginScreen, KeptSessionOfTheSameServerIsReused)
{
    backend().storedServer = QUrl(QStringLiteral("https://pods.example.org/"));
    auto model = makeModel();
    QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
    // Login and Continue run in turn on one model. The fake keeps its stored session after a
    // successful restore, so the second run finds it too, giving two signals in total.
    for (auto run : { &LoginViewModel::login, &LoginViewModel::continueSession }) {
        runTask((model.*run)());
    }
    EXPECT_EQ(signedIn.count(), 2);
    EXPECT_TRUE(backend().browserSignIns.isEmpty());
    EXPECT_TRUE(browserPages.isEmpty());
    EXPECT_TRUE(snacks.shown.isEmpty());
}

// Continue uses a kept session only: without one for the server in the field (one of
// another server is forgotten) it says so and opens no browser.
TEST_F(LoginScreen, ContinueWithoutAKeptSessionOpensNoBrowser)
{
    backend().storedServer = QUrl(QStringLiteral("https://old.example/"));
    auto model = makeModel();
    model.setServerUrl(QStringLiteral("https://new.example"));
    QSignalSpy signedIn(&model, &LoginViewModel::signedIn);

    runTask(model.continueSession());

    // Asked exactly once, with the slash already added to the typed address.
    EXPECT_EQ(backend().continuedWith, QList<QUrl> { QUrl(QStringLiteral("https://new.example/")) });
    EXPECT_FALSE(backend().storedServer.has_value()) << "the other server's session must be forgotten";
    EXPECT_TRUE(backend().browserSignIns.isEmpty());
    EXPECT_TRUE(browserPages.isEmpty());
    EXPECT_EQ(signedIn.count(), 0);
    EXPECT_EQ(snacks.shown, QStringList { QStringLiteral("No saved session for https://new.example/. Use Login to sign in.") });
    EXPECT_FALSE(model.busy());
}

// Cancel pressed while the screen says "Connecting to ..." is remembered: the kept session
// that then answers is not used and no browser opens.
TEST_F(LoginScreen, CancelWhileConnectingIsNotLost)
{
    // With a kept session the backend answers true after the cancel, which must not sign in;
    // without one it answers false, which must not lead on to a browser sign-in.
    for (bool kept : { true, false }) {
        backendPtr = std::make_unique<FakeSignInBackend>();
        snacks.shown.clear();
        browserPages.clear();
        if (kept)
            backend().storedServer = QUrl(QStringLiteral("https://pods.example.org/"));
        backend().continueWaits = true;
        auto model = makeModel();
        QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
        // A QCoro task starts running at the call and returns at its first real wait, here the
        // continue gate, so the status can be read before the task is finished.
        auto running = model.login();
        ASSERT_TRUE(model.statusText().startsWith(QStringLiteral("Connecting to"))) << kept;
        model.cancel();
        // Sent only after the cancel, so the backend's answer arrives at a model that already has
        // to remember it. The fake ignores the number.
        emit backend().continueGate.finished(0);
        runTask(std::move(running));
        EXPECT_EQ(signedIn.count(), 0) << kept;
        EXPECT_TRUE(backend().browserSignIns.isEmpty()) << kept;
        EXPECT_TRUE(browserPages.isEmpty()) << kept;
        EXPECT_EQ(snacks.shown, QStringList { QStringLiteral("Sign-in cancelled.") }) << kept;
        EXPECT_FALSE(model.busy());
    }
}

TEST_F(LoginScreen, ExpiredKeptSessionLeadsToABrowserSignIn)
{
    backend().storedServer = QUrl(QStringLiteral("https://pods.example.org/"));
    // The fake now throws StoredSessionExpired instead of answering, and its default outcome lets
    // the browser sign-in that follows succeed at once.
    backend().storedSessionExpired = true;
    auto model = makeModel();
    QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
    runTask(model.login());
    EXPECT_EQ(backend().browserSignIns.size(), 1);
    EXPECT_EQ(signedIn.count(), 1);
}

TEST_F(LoginScreen, FailuresBecomeMessagesAndTheScreenStaysUsable)
{
    struct Case {
        const char* name;
        std::function<void(LoginScreen&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        { "server refuses", [](LoginScreen& t) { t.backend().browserOutcome = FakeSignInBackend::Failed; },
            "The Solid server refused the sign-in." },
        { "server unreachable",
            [](LoginScreen& t) {
                // Thrown while the kept session is tried, before any browser step; the text
                // reaches the user unchanged.
                t.backend().continueFailure = QStringLiteral("Could not reach https://pods.example.org/");
            },
            "Could not reach https://pods.example.org/" },
        { "browser missing",
            [](LoginScreen& t) {
                // The fake opens the page first and only then waits on its gate, so the run ends
                // only if the model cancels once that wait has begun; a signal sent earlier would
                // be lost. The message must name the browser, not a cancelled sign-in.
                t.browserOpens = false;
                t.backend().browserOutcome.reset(); // waits, until the screen cancels it
            },
            "Could not open a browser for the sign-in." },
        { "bad address", [](LoginScreen& t) { t.serverText = QStringLiteral("ftp://x"); },
            "Please enter the address of a Solid server, such as https://solidcommunity.net." },
    };
    for (const Case& c : cases) {
        // The order counts: a fresh fake and default fixture values, then the case's changes on
        // top, and only then the model, which is tied to the fake present when it is made.
        backendPtr = std::make_unique<FakeSignInBackend>();
        snacks.shown.clear();
        browserOpens = true;
        serverText.reset();
        c.arrange(*this);
        auto model = makeModel();
        if (serverText)
            model.setServerUrl(*serverText);
        QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
        runTask(model.login());
        EXPECT_EQ(snacks.shown, QStringList { QString::fromUtf8(c.message) }) << c.name;
        EXPECT_EQ(signedIn.count(), 0) << c.name;
        EXPECT_FALSE(model.busy()) << c.name;
    }
}

TEST_F(LoginScreen, WaitingSignInShowsBusyAndCanBeCancelled)
{
    // Without a preset outcome the browser sign-in waits on the fake's gate, which keeps the model
    // busy for the checks below.
    backend().browserOutcome.reset();
    auto model = makeModel();
    QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
    auto running = model.login();
    ASSERT_TRUE(model.busy());
    EXPECT_TRUE(model.statusText().contains(QStringLiteral("https://pods.example.org/")));
    model.activate(QStringLiteral("login")); // a second press while busy does nothing
    EXPECT_EQ(backend().browserSignIns.size(), 1);

    // Ends the wait through the backend, whose gate reports Cancelled; the resumed sign-in throws
    // SignInCancelled, which becomes the message below.
    model.cancel();
    runTask(std::move(running));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(snacks.shown, QStringList { QStringLiteral("Sign-in cancelled.") });
    EXPECT_EQ(signedIn.count(), 0);
}

TEST_F(LoginScreen, ChangeSecurityKeySignsInAndAsksForTheChange)
{
    auto model = makeModel();
    QSignalSpy signedIn(&model, &LoginViewModel::signedIn);
    // No task is awaited: with these defaults the fake finds no kept session and signs in through
    // the browser without suspending, so the signal has arrived when the call returns.
    model.changeSecurityKey();
    ASSERT_EQ(signedIn.count(), 1);
    // The signal's first argument carries the wish to change the key on to its receiver.
    EXPECT_TRUE(signedIn.at(0).at(0).toBool());
}

TEST_F(LoginScreen, RegisterAndInfoOpenPagesThroughTheLauncher)
{
    auto model = makeModel();
    model.setServerUrl(QStringLiteral("http://localhost:3000"));
    runTask(model.registerAccount());
    // An emptied field falls back to the default server, so the second registration page is on
    // pods.example.org.
    model.setServerUrl(QString());
    runTask(model.registerAccount());
    runTask(model.openInfo());
    model.openLink(QStringLiteral("https://list.example.org/servers")); // a link in a help text
    model.openLink(QStringLiteral("file:///etc/passwd"));
    // Compares the order as well as the addresses. The file link is missing here because it is
    // refused before the launcher, leaving only the snack bar message.
    EXPECT_EQ(launcher.launched,
        (QList<QUrl> { QUrl(QStringLiteral("http://localhost:3000/.account/login/password/register/")),
            QUrl(QStringLiteral("https://pods.example.org/.account/login/password/register/")),
            QUrl(QStringLiteral("https://corvane.example")), QUrl(QStringLiteral("https://list.example.org/servers")) }));
    EXPECT_EQ(snacks.shown, QStringList { QStringLiteral("Refusing to open a file link.") });
    EXPECT_TRUE(backend().browserSignIns.isEmpty());
}
