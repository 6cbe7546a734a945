#include "app/shell/app_services.h"
#include "app/shell/app_shell.h"
#include "base/app_settings.h"
#include "base/preference_store.h"
#include "css_account.h"
#include "mail_window.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "mail/service/account_state.h"
#include "mail/service/connectivity_state.h"
#include "mail/service/corvane_server_api.h"
#include "mail/service/solid_service_account.h"
#include "service/deliver.h"
#include "service_test_support.h"
#include "pod/auth/solid_session.h"
#include "store/cache/mail_cache.h"
#include "store/mail_store_values.h"
#include "support/async.h"
#include "support/solid_fixture.h"
#include "ui_driver.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

bool noticeShown(AppShell& shell, const QString& text)
{
    for (const auto& notice : shell.snackBar()->openNotices())
        if (notice.text == text)
            return true;
    return false;
}

MainViewModel& messageList(AppShell& shell)
{
    if (!shell.session())
        throw std::runtime_error("nobody is signed in");
    return *shell.session()->messageList();
}

std::vector<std::pair<QString, bool>> shownRows(AppShell& shell)
{
    std::vector<std::pair<QString, bool>> rows;
    for (const MessageRow& row : messageList(shell).messages()->rows())
        rows.emplace_back(row.subject, row.unread);
    return rows;
}

QString menuLabel(AppShell& shell, int index)
{
    return shell.session()->scaffold()->menuItems().at(index).toMap().value(QStringLiteral("label")).toString();
}

// Refresh on the main screen, and wait until its listing is shown.
void refreshAndWait(QQuickWindow& window, AppShell& shell)
{
    // A refresh that a pushed change started must end first: the button does nothing meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !messageList(shell).loading(); }, 60s));
    QSignalSpy changed(&messageList(shell), &MainViewModel::folderChanged);
    click(window, requireItem(window, "syncButton"));
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 2 && !messageList(shell).loading(); }, 60s))
        << "changes " << changed.count() << ", refreshing " << messageList(shell).current()->refreshing() << ", body "
        << static_cast<int>(messageList(shell).current()->body()) << ", loading folders "
        << QStringList(loadingFolders().value().values()).join(",").toStdString();
    // Off the button again, so that screenshots do not show it hovered.
    for (const QPoint to :
        { QPoint(window.width() / 2, window.height() - 40), QPoint(window.width() / 2, window.height() - 20) })
        QTest::mouseMove(&window, to, 50);
}

// Claims an address at the mail service for `user`, signed in through the browser as the
// program's client; the address.
QString claimAddress(const SolidTestServer& server, const SolidTestUser& user, const QString& clientId,
    const RunningService& service)
{
    auto signedIn = signInThroughBrowser(server, user, clientId);
    SolidServiceAccount account(*signedIn->session, *signedIn->pod);
    CorvaneServerApi api(account, service.url(QString()), service.settings.mailDomain);
    return runTask(api.registerCorvaneAddress(freshPodName()));
}

// Hands an Internet message to the service for `address`, as its mail transfer agent does.
void deliverFromInternet(const RunningService& running, const QString& address, const QString& subject)
{
    QByteArray mime = "From: Internet Friend <friend@elsewhere.test>\r\nTo: " + address.toUtf8()
        + "\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nMessage-ID: <" + freshPodName().toUtf8()
        + "@elsewhere.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello from outside.\r\n";
    QBuffer input(&mime);
    input.open(QIODevice::ReadOnly);
    const auto outcome = runTask(service::deliverMessage(running.settings, *running.store, address, input));
    ASSERT_EQ(outcome.exitCode, service::kExitStored) << outcome.message.toStdString();
}

// The browser sign-in of the login screen for `user` (gui_browser_helper plays the
// browser), then a new security key for their new Pod, up to the main window.
void signInThroughTheLoginScreen(QQuickWindow& window, AppShell& shell, const SolidTestUser& user, const QString& key)
{
    qputenv("CORVANE_GUI_USER_EMAIL", user.email.toUtf8());
    qputenv("CORVANE_GUI_USER_PASSWORD", user.password.toUtf8());
    qputenv("CORVANE_GUI_USER_WEBID", user.webId.toUtf8());
    using Mode = SecurityKeyViewModel::Mode;
    using Screen = AppShell::Screen;
    click(window, requireItem(window, "loginButton"));
    ASSERT_TRUE(waitUntil(
        [&] { return shell.screen() == Screen::SecurityKey && shell.securityKey()->mode() != Mode::Checking; }, 120s));
    ASSERT_EQ(shell.securityKey()->mode(), Mode::Choose) << shell.securityKey()->message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "repeatField") != nullptr; }, 10s));
    typeInto(window, requireItem(window, "keyField"), key);
    typeInto(window, requireItem(window, "repeatField"), key);
    click(window, requireItem(window, "submitKeyButton"));
    ASSERT_TRUE(waitUntil(
        [&] { return shell.screen() == Screen::Main && shell.session() && !messageList(shell).loading()
                  && findItem(window, "menuRail"); },
        180s))
        << "key prompt says: " << shell.securityKey()->message().toStdString();
}

class NoPolls final : public PollTimer {
public:
    void start(int, std::function<void()>) override { }
    void cancel() override { }
};

QString statusText(AppShell& shell, int index)
{
    const QVariantList items = shell.session()->scaffold()->statusItems();
    return index < items.size() ? items.at(index).toMap().value(QStringLiteral("text")).toString() : QString();
}

} // namespace

// The whole way a new user takes: the login screen, the browser sign-in at the test
// server (played by gui_browser_helper), choosing a security key for a Pod that has none,
// the main window with its menu, mail from another Pod appearing there (new mail in bold),
// sign-out back to the login screen, and a second user signing in within the same process
// who sees nothing of the first.
// A Solid server that takes the connection and never answers: the login screen stays
// busy, shows what it is doing with Cancel, and Cancel gives the screen back.
TEST(DesktopProgram, LoginScreenShowsItsProgressAndCancelsWhileTheServerIsSilent)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held; // owned by the server
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.push_back(socket);
    });

    AppSettings settings = AppSettings::defaults();
    settings.defaultSolidServer = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    setAppSettings(settings);
    setPreferenceStore(makeMemoryPreferenceStore());
    AppServices services;
    AppShell shell(services.shellServices());
    QQmlApplicationEngine engine;
    QQuickWindow* window = showProgramWindow(engine, shell);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(findItem(*window, "cancelButton"), nullptr) << "the busy row is made when first needed";

    click(*window, requireItem(*window, "loginButton"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* cancel = findItem(*window, "cancelButton");
        return cancel && cancel->isVisible() && cancel->width() > 0;
    }, 10s));
    EXPECT_TRUE(shell.login()->busy());
    EXPECT_FALSE(shell.login()->statusText().isEmpty());
    EXPECT_FALSE(requireItem(*window, "serverField").isEnabled());
    EXPECT_FALSE(requireItem(*window, "loginButton").isEnabled());
    EXPECT_GT(saveScreenshot(*window, screenshotPath("login-connecting.png")), 8);

    click(*window, requireItem(*window, "cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return !shell.login()->busy(); }, 10s));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* cancel = findItem(*window, "cancelButton");
        return (!cancel || !cancel->isVisible()) && requireItem(*window, "serverField").isEnabled();
    }, 10s));
    EXPECT_EQ(shell.screen(), AppShell::Screen::Login);
}

TEST(DesktopProgram, NewUserSignsInChoosesAKeyAndSeesTheMailFolders)
{
    const SolidTestServer server = requireSolidTestServer();
    const SolidTestUser user = runTask(createSolidAccount(server.baseUrl, freshPodName()));
    qputenv("CORVANE_GUI_USER_EMAIL", user.email.toUtf8());
    qputenv("CORVANE_GUI_USER_PASSWORD", user.password.toUtf8());
    qputenv("CORVANE_GUI_USER_WEBID", user.webId.toUtf8());

    // The mail service accepts ID tokens of the program's client, registered beforehand as
    // a product registers its client; the user has claimed an address there.
    const QString clientId = registerTestClient(server);
    service::ServiceSettings serviceSettings;
    serviceSettings.port = 0;
    serviceSettings.mailDomain = QStringLiteral("mail.test");
    serviceSettings.clientIds = { clientId };
    const RunningService mailService(Database::Sqlite, serviceSettings);
    const QString address = claimAddress(server, user, clientId, mailService);

    AppSettings settings = AppSettings::defaults();
    settings.defaultSolidServer = server.baseUrl.toString();
    settings.loopbackRedirectUri = QStringLiteral("http://localhost:0/redirect.html"); // a free port
    settings.solidClientId = clientId;
    settings.serviceBaseUrl = mailService.url(QString()).toString();
    settings.mailDomain = serviceSettings.mailDomain;
    setAppSettings(settings);
    setPreferenceStore(makeMemoryPreferenceStore());

    AppServices services;
    AppShell shell(services.shellServices());
    // No poll ever fires here: what appears without a refresh was pushed by the server.
    // (Static: the last session is deleted later, from the event loop, and cancels it then.)
    static NoPolls noPolls;
    shell.setPollClock(&noPolls, [] { return 0; });
    QQmlApplicationEngine engine;
    QQuickWindow* window = showProgramWindow(engine, shell);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(requireItem(*window, "serverField").property("text").toString(), server.baseUrl.toString());
    EXPECT_GT(saveScreenshot(*window, screenshotPath("login-screen.png")), 8);

    // A button's help is made when first asked for: hovering shows its tooltip after a
    // delay; its "?" opens it with its link focused, and Escape closes it.
    EXPECT_EQ(findItem(*window, "helpToolTip"), nullptr);
    QQuickItem& registerButton = requireItem(*window, "registerButton");
    QTest::mouseMove(window, registerButton.mapToScene(QPointF(registerButton.width() / 2, registerButton.height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "helpToolTip") != nullptr; }, 10s));
    EXPECT_TRUE(requireItem(*window, "helpToolTip").property("text").toString().contains(u"**Register**"));
    QTest::mouseMove(window, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "helpToolTip") == nullptr; }, 10s));
    EXPECT_EQ(findItem(*window, "registerHelpLink"), nullptr);
    click(*window, requireItem(*window, "registerHelpButton"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* link = findItem(*window, "registerHelpLink");
        return link && link->hasActiveFocus();
    }, 10s));
    EXPECT_TRUE(requireItem(*window, "registerHelpLink").property("text").toString().startsWith(u"Open http"));
    EXPECT_GT(saveScreenshot(*window, screenshotPath("login-help.png")), 8);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "registerHelpLink") == nullptr; }, 10s));

    click(*window, requireItem(*window, "loginButton"));
    using Mode = SecurityKeyViewModel::Mode;
    using Screen = AppShell::Screen;
    ASSERT_TRUE(waitUntil(
        [&] { return shell.screen() == Screen::SecurityKey && shell.securityKey()->mode() != Mode::Checking; }, 120s));
    ASSERT_EQ(shell.securityKey()->mode(), Mode::Choose) << shell.securityKey()->message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "repeatField") != nullptr; }, 10s));

    // Two different keys are refused; the same key twice sets up the Pod.
    typeInto(*window, requireItem(*window, "keyField"), QStringLiteral("gui demo key"));
    typeInto(*window, requireItem(*window, "repeatField"), QStringLiteral("gui demo kez"));
    click(*window, requireItem(*window, "submitKeyButton"));
    EXPECT_EQ(shell.securityKey()->message().toStdString(), SecurityKeyViewModel::mismatchMessage().toStdString());
    EXPECT_TRUE(requireItem(*window, "keyField").property("text").toString().isEmpty()) << "refused keys are cleared";
    typeInto(*window, requireItem(*window, "keyField"), QStringLiteral("gui demo key"));
    typeInto(*window, requireItem(*window, "repeatField"), QStringLiteral("gui demo key"));
    click(*window, requireItem(*window, "submitKeyButton"));
    ASSERT_TRUE(waitUntil(
        [&] { return shell.screen() == Screen::Main && shell.session() && !messageList(shell).loading(); }, 180s))
        << "key prompt says: " << shell.securityKey()->message().toStdString();

    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "menuRail") != nullptr; }, 10s));
    EXPECT_FALSE(isOffline().value()) << "the mail service answers";
    EXPECT_NE(microsoftTokens(), nullptr) << "the session's Microsoft token holder is the one in use";
    ASSERT_TRUE(waitUntil([&] { return statusText(shell, 3) == address; }, 60s))
        << "the status bar shows the claimed address";
    EXPECT_EQ(messageList(shell).webId(), user.webId);
    EXPECT_EQ(messageList(shell).selectedFolder(), QStringLiteral("inbox"));
    EXPECT_EQ(requireItem(*window, "menuRail").property("count").toInt(), 7);
    EXPECT_EQ(messageList(shell).messages()->count(), 0);

    // Another user writes into the inbox the program has just made: the first message the
    // inbox's read state starts with counts as seen; the next one is new.
    MailSender friendOfUser(server, server.users.at(0));
    friendOfUser.send(user.webId, QStringLiteral("Welcome aboard"));
    refreshAndWait(*window, shell);
    // The next one is pushed: the Pod's server tells the program, which shows it at once.
    friendOfUser.send(user.webId, QStringLiteral("Lunch on Friday?"));
    using Row = std::pair<QString, bool>;
    ASSERT_TRUE(waitUntil([&] { return shownRows(shell).size() == 2; }, 10s)) << "pushed without a refresh";
    EXPECT_EQ(shownRows(shell),
        (std::vector<Row> {
            { QStringLiteral("Lunch on Friday?"), true }, { QStringLiteral("Welcome aboard"), false } }));
    EXPECT_EQ(requireItem(*window, "messageList").property("count").toInt(), 2);
    // A change of the store recounts: the menu shows the one unread message.
    bumpMailStoreVersion();
    ASSERT_TRUE(waitUntil([&] { return menuLabel(shell, 0) == u"Inbox (1)"; }, 60s)) << menuLabel(shell, 0).toStdString();

    // Mail from the Internet for the claimed address waits at the service until the inbox
    // is refreshed, which pulls it into the Pod; then the count follows.
    deliverFromInternet(mailService, address, QStringLiteral("Postcard from outside"));
    refreshAndWait(*window, shell);
    // Its Date header has whole seconds, so it may sort just before the message sent a
    // moment earlier: what counts is that it is listed, unread.
    const std::vector<Row> rows = shownRows(shell);
    EXPECT_NE(std::find(rows.begin(), rows.end(), Row { QStringLiteral("Postcard from outside"), true }), rows.end());
    EXPECT_EQ(rows.size(), 3u);
    bumpMailStoreVersion();
    ASSERT_TRUE(waitUntil([&] { return menuLabel(shell, 0) == u"Inbox (2)"; }, 60s)) << menuLabel(shell, 0).toStdString();
    EXPECT_NE(findItem(*window, "unreadBadge_inbox"), nullptr) << "the count on the inbox icon";
    EXPECT_EQ(findItem(*window, "unreadBadge_sent"), nullptr);
    EXPECT_TRUE(shell.snackBar()->openNotices().empty()) << shell.snackBar()->text().toStdString();
    EXPECT_GT(saveScreenshot(*window, screenshotPath("main-screen.png")), 8);

    // The "Files" subpage lists the app's data folder of the user's Pod.
    shell.session()->scaffold()->openSubpage(ScaffoldViewModel::Subpage::Files);
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "filesList") && !shell.session()->files()->busy()
                                    && shell.session()->files()->entries().size() >= 5; }, 30s));
    EXPECT_EQ(requireItem(*window, "filesLocation").property("text").toString(), QStringLiteral("corvane/data/"));
    EXPECT_GT(saveScreenshot(*window, screenshotPath("files.png")), 8);
    click(*window, requireItem(*window, "closeSubpageButton"));

    // The app bar's actions in their order; the invite action offers the invitation to
    // copy, the feedback action opens its subpage.
    std::vector<qreal> positions;
    for (const char* name : { "syncButton", "densityButton", "donateButton", "inviteButton", "feedbackButton",
             "signOutButton", "overflowButton" })
        positions.push_back(requireItem(*window, QString::fromLatin1(name)).mapToScene({ 0, 0 }).x());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())
        && std::adjacent_find(positions.begin(), positions.end()) == positions.end());
    click(*window, requireItem(*window, "inviteButton"));
    ASSERT_TRUE(waitUntil([&] {
        // Shown whole once the dialog's fade-in has ended.
        qreal opacity = 1;
        for (QQuickItem* item = findItem(*window, "copyInvitationButton"); item; item = item->parentItem())
            opacity *= item->opacity();
        return findItem(*window, "copyInvitationButton") && opacity == 1;
    }, 5s));
    EXPECT_EQ(requireItem(*window, "invitationText").property("text").toString(),
        shell.session()->scaffold()->invitationText());
    EXPECT_GT(saveScreenshot(*window, screenshotPath("invite.png")), 8);
    click(*window, requireItem(*window, "copyInvitationButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shell.session()->scaffold()->invitationText());
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "copyInvitationButton") == nullptr; }, 5s));
    // The notice is drawn at the window's foot (the snack bars are made with the first one).
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* text = findItem(*window, "snackBarText");
        return text && text->isVisible() && text->property("text").toString() == shell.snackBar()->text();
    }, 5s)) << shell.snackBar()->text().toStdString();
    EXPECT_GT(saveScreenshot(*window, screenshotPath("notice.png")), 8);
    shell.snackBar()->dismissAll();
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "snackBarText") == nullptr; }, 5s));
    click(*window, requireItem(*window, "feedbackButton"));
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "placeholderSubpage") != nullptr; }, 5s));
    EXPECT_EQ(requireItem(*window, "subpageTitle").property("text").toString(), QStringLiteral("Feedback"));
    click(*window, requireItem(*window, "closeSubpageButton"));

    // Bulk mark as read: tick two rows (the first under the pointer, then every row shows
    // its box), and the selection bar marks both read.
    MessageListViewModel* inbox = messageList(shell).current();
    ASSERT_NE(inbox, nullptr);
    clickInRow(*window, QStringLiteral("Lunch on Friday?"), "rowCheckBox");
    ASSERT_TRUE(waitUntil([&] { return inbox->selectedIds().size() == 1; }, 5s)) << "the box ticked";
    clickInRow(*window, QStringLiteral("Postcard from outside"), "rowCheckBox");
    ASSERT_TRUE(waitUntil([&] { return findItem(*window, "selectionBar") != nullptr; }, 5s))
        << inbox->selectedIds().join(", ").toStdString();
    EXPECT_EQ(requireItem(*window, "selectionText").property("text").toString(), QStringLiteral("2 selected"));
    EXPECT_GT(saveScreenshot(*window, screenshotPath("selection-bar.png")), 8);
    click(*window, requireItem(*window, "bulkReadButton"));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = shownRows(shell);
        return std::none_of(shown.begin(), shown.end(), [](const Row& row) { return row.second; });
    }, 60s)) << "every row read";
    EXPECT_EQ(findItem(*window, "selectionBar"), nullptr) << "the selection is cleared";
    ASSERT_TRUE(waitUntil([&] { return menuLabel(shell, 0) == u"Inbox"; }, 60s)) << menuLabel(shell, 0).toStdString();

    // Delete moves a message to Trash at once; Restore there brings it back to the inbox.
    clickInRow(*window, QStringLiteral("Welcome aboard"), "rowDeleteButton");
    ASSERT_TRUE(waitUntil([&] { return noticeShown(shell, QStringLiteral("Message moved to Trash.")); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return shownRows(shell).size() == 2u && !messageList(shell).loading(); }, 60s));
    click(*window, requireItem(*window, "menu_trash"));
    ASSERT_TRUE(waitUntil([&] { return messageList(shell).selectedFolder() == u"trash" && rowWithSubject(*window, QStringLiteral("Welcome aboard")); }, 60s));
    EXPECT_GT(saveScreenshot(*window, screenshotPath("trash.png")), 8);
    clickInRow(*window, QStringLiteral("Welcome aboard"), "rowRestoreButton");
    ASSERT_TRUE(waitUntil([&] { return noticeShown(shell, QStringLiteral("Message moved back to Inbox.")); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return shownRows(shell).empty() && !messageList(shell).loading(); }, 60s));
    EXPECT_EQ(requireItem(*window, "emptyView").property("visible").toBool(), true);
    click(*window, requireItem(*window, "menu_inbox"));
    ASSERT_TRUE(waitUntil([&] { return messageList(shell).selectedFolder() == u"inbox" && shownRows(shell).size() == 3u; }, 60s));
    shell.snackBar()->dismissAll();

    // The inbox's listing is kept on the device until sign-out, which leaves nothing of it.
    runTask(store::mailCache().waitForStores());
    const QString cacheKey = QStringLiteral("mail_cache_inbox");
    EXPECT_TRUE(preferenceStore().value(cacheKey).has_value());
    QPointer<Session> firstSession = shell.session();
    click(*window, requireItem(*window, "signOutButton"));
    ASSERT_TRUE(waitUntil([&] { return shell.screen() == Screen::Login && findItem(*window, "loginButton"); }, 30s));
    EXPECT_FALSE(services.session().isSignedIn());
    EXPECT_TRUE(waitUntil([&] { return firstSession.isNull(); }, 10s)) << "the first user's session is destroyed";
    EXPECT_FALSE(preferenceStore().value(cacheKey).has_value());

    EXPECT_FALSE(claimedAddress().value().has_value()) << "the claimed address went with the user";
    EXPECT_EQ(microsoftTokens(), nullptr) << "and the token holder with its cached tokens";

    // The login screen that came back is drawn in the theme's colours: in the dark theme its
    // panel is dark and the Login button keeps its primary fill.
    shell.theme()->setDark(true);
    {
        const QString path = screenshotPath("login-dark.png");
        ASSERT_GT(saveScreenshot(*window, path), 8);
        const QImage shot(path);
        const qreal ratio = window->effectiveDevicePixelRatio();
        QQuickItem& field = requireItem(*window, "serverField");
        const QPoint besideField = (field.mapToScene(QPointF(-8, field.height() / 2)) * ratio).toPoint();
        EXPECT_LT(qGray(shot.pixel(besideField)), 80) << "the panel is dark";
        QQuickItem& login = requireItem(*window, "loginButton");
        const QPoint inLogin = (login.mapToScene(QPointF(6, login.height() / 2)) * ratio).toPoint();
        EXPECT_EQ(shot.pixelColor(inLogin).rgb(), shell.theme()->color(QStringLiteral("primary")).rgb());
    }
    shell.theme()->setDark(false);

    // A second user of the same process sees only their own Pod.
    const SolidTestUser second = runTask(createSolidAccount(server.baseUrl, freshPodName()));
    signInThroughTheLoginScreen(*window, shell, second, QStringLiteral("second gui key"));
    EXPECT_EQ(messageList(shell).webId(), second.webId);
    EXPECT_TRUE(shownRows(shell).empty());
    EXPECT_NE(findItem(*window, "emptyView"), nullptr) << "the empty inbox says so";
    EXPECT_EQ(menuLabel(shell, 0), QStringLiteral("Inbox"));
    EXPECT_EQ(statusText(shell, 1), QStringLiteral("Logged in as ") + second.webId);
    EXPECT_TRUE(waitUntil([&] { return claimedAddressChecked().value(); }, 30s));
    EXPECT_EQ(shell.session()->scaffold()->statusItems().size(), 3) << "no claimed address";
    EXPECT_TRUE(shell.snackBar()->openNotices().empty()) << shell.snackBar()->text().toStdString();
    EXPECT_GT(saveScreenshot(*window, screenshotPath("second-user.png")), 8);
    click(*window, requireItem(*window, "signOutButton"));
    ASSERT_TRUE(waitUntil([&] { return shell.screen() == Screen::Login; }, 30s));

    setAppSettings(AppSettings::defaults());
}
