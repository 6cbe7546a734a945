// Reading mail in the program's window: a user signed in with client credentials (as the
// scripted runs of the program sign in) against the test Solid server, with mail written
// into their Pod inbox by another user of the server. Messages are opened from the list,
// an HTML body asks nothing of a remote server until the user allows it, the list's keys
// work, and deleting forever in Trash asks first.
#include "app/shell/app_services.h"
#include "app/shell/app_shell.h"
#include "app/shell/automated_sign_in.h"
#include "base/app_settings.h"
#include "base/preference_store.h"
#include "css_account.h"
#include "mail/service/connectivity_state.h"
#include "mail_window.h"
#include "pod_client/signed_in_pod.h"
#include "service_test_support.h"
#include "support/async.h"
#include "support/solid_fixture.h"
#include "ui_driver.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class NoPolls final : public PollTimer {
public:
    void start(int, std::function<void()>) override { }
    void cancel() override { }
};

// One signed-in program window for the suite: signing in and setting up a new Pod is the
// slow part, and each test brings its own messages.
class ReadingMail : public ::testing::Test {
protected:
    struct Program {
        SolidTestServer server;
        SolidTestUser user;
        std::unique_ptr<RunningService> mailService;
        std::unique_ptr<AppServices> services;
        std::unique_ptr<AppShell> shell;
        std::unique_ptr<QQmlApplicationEngine> engine;
        QQuickWindow* window = nullptr;
        std::unique_ptr<MailSender> sender;
    };
    static inline Program* program = nullptr;

    static void SetUpTestSuite()
    {
        program = new Program;
        Program& p = *program;
        p.server = requireSolidTestServer();
        p.user = runTask(createSolidAccount(p.server.baseUrl, freshPodName()));

        // The mail service answers, so the program is online (stars change only then).
        service::ServiceSettings serviceSettings;
        serviceSettings.port = 0;
        serviceSettings.mailDomain = QStringLiteral("mail.test");
        serviceSettings.clientIds = { p.user.clientId };
        p.mailService = std::make_unique<RunningService>(Database::Sqlite, serviceSettings);

        AppSettings settings = AppSettings::defaults();
        settings.defaultSolidServer = p.server.baseUrl.toString();
        settings.serviceBaseUrl = p.mailService->url(QString()).toString();
        settings.mailDomain = serviceSettings.mailDomain;
        setAppSettings(settings);
        setPreferenceStore(makeMemoryPreferenceStore());

        p.services = std::make_unique<AppServices>();
        p.shell = std::make_unique<AppShell>(p.services->shellServices());
        // No poll ever fires: what appears without a refresh was pushed by the Pod's server.
        static NoPolls noPolls;
        p.shell->setPollClock(&noPolls, [] { return 0; });
        p.engine = std::make_unique<QQmlApplicationEngine>();
        p.window = showProgramWindow(*p.engine, *p.shell);
        ASSERT_NE(p.window, nullptr);

        // Signed in as a scripted run signs in; the made-up key sets up the new Pod.
        p.shell->signInAutomatically(
            AutomatedSignIn { p.user.clientId, p.user.clientSecret, QStringLiteral("made-up reading key") });
        ASSERT_TRUE(waitUntil([&] {
            return p.shell->screen() == AppShell::Screen::Main && p.shell->session()
                && !p.shell->session()->messageList()->loading() && findItem(*p.window, "menuRail");
        }, 180s)) << "key prompt says: " << p.shell->securityKey()->message().toStdString();
        ASSERT_TRUE(waitUntil([] { return !isOffline().value(); }, 30s)) << "the mail service answers";
        p.sender = std::make_unique<MailSender>(p.server, p.server.users.at(0));
    }

    static void TearDownTestSuite()
    {
        if (program && program->shell && program->shell->session()) {
            program->shell->signOut();
            waitUntil([] { return program->shell->screen() == AppShell::Screen::Login; }, 30s);
        }
        delete program;
        program = nullptr;
        setAppSettings(AppSettings::defaults());
    }

    void SetUp() override
    {
        ASSERT_NE(program, nullptr);
        ASSERT_NE(program->window, nullptr) << "the program did not start";
        ASSERT_NE(program->shell->session(), nullptr) << "nobody is signed in";
        showFolder("menu_inbox", QStringLiteral("inbox"));
    }

    QQuickWindow& window() { return *program->window; }
    MainViewModel& mailbox() { return *program->shell->session()->messageList(); }
    MessageListViewModel& list() { return *mailbox().current(); }

    void showFolder(const char* menuItem, const QString& folderId)
    {
        if (mailbox().selectedFolder() != folderId)
            click(window(), requireItem(window(), menuItem));
        ASSERT_TRUE(waitUntil([&] {
            return mailbox().selectedFolder() == folderId && mailbox().current() && !mailbox().loading();
        }, 60s));
    }

    // Another Pod user writes `message` into the inbox; the Pod's server tells the program,
    // which lists it without a refresh.
    void deliver(Message message)
    {
        const QString subject = message.subject;
        program->sender->send(program->user.webId, std::move(message));
        ASSERT_TRUE(waitUntil([&] { return rowWithSubject(window(), subject) != nullptr; }, 30s))
            << subject.toStdString() << " not listed";
    }

    static Message plainMessage(const QString& subject, qint64 secondsAgo)
    {
        Message message;
        message.id = uniqueName(QStringLiteral("gui"));
        message.from = QStringLiteral("GUI Friend <friend@example.test>");
        message.subject = subject;
        message.body = QStringLiteral("Sent from another Pod.");
        message.date = DateTime::fromMicrosSinceEpoch(
            DateTime::currentUtc().toMicrosSinceEpoch() - secondsAgo * 1'000'000LL, true);
        return message;
    }

    QString idOf(const QString& subject)
    {
        for (const MessageRow& row : list().rows()->rows())
            if (row.subject == subject)
                return row.id;
        return {};
    }

    // The subject of the list's current row (the one the keys act on).
    QString currentSubject()
    {
        auto* current = requireItem(window(), "messageList").property("currentItem").value<QQuickItem*>();
        return current ? current->property("subject").toString() : QString();
    }

    void press(Qt::Key key) { QTest::keyClick(&window(), key); }
    void press(char character) { QTest::keyClick(&window(), character); }

    bool noticeShown(const QString& text)
    {
        const auto notices = program->shell->snackBar()->openNotices();
        return std::any_of(notices.begin(), notices.end(), [&](const auto& notice) { return notice.text == text; });
    }

    // Points at the row of `subject` and clicks it on its text, away from the buttons the
    // pointer shows. (Pressed without moving there first, a row drawn under where the pointer
    // last moved takes the press as hovered elsewhere, which no mouse does.)
    void clickRow(const QString& subject)
    {
        QQuickItem* row = rowWithSubject(window(), subject);
        if (!row)
            throw std::runtime_error("no row " + subject.toStdString());
        const QPoint onText = row->mapToScene(QPointF(100, row->height() / 2)).toPoint();
        QTest::mouseMove(&window(), onText, 50);
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, onText);
    }
    // Whether the popup that holds `item` shows the text `text` (a dialog's title).
    static bool dialogShows(QQuickItem& item, const QString& text)
    {
        QQuickItem* popup = &item;
        while (popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay"))
            popup = popup->parentItem();
        std::function<bool(QQuickItem*)> shows = [&](QQuickItem* at) {
            if (!at->isVisible())
                return false;
            if (at->property("text").toString() == text)
                return true;
            const auto children = at->childItems();
            return std::any_of(children.begin(), children.end(), shows);
        };
        return shows(popup);
    }

    bool bodyLoaded()
    {
        QQuickItem* view = findItem(window(), "messageBodyView");
        return view && view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool();
    }
};

} // namespace

// A message with an HTML body and a remote image, delivered into the Pod, opened from the
// list with a click: the pane shows it, and the image's server hears nothing until "Show
// remote content" is pressed.
TEST_F(ReadingMail, AnHtmlMessageOpensFromTheListAndAsksNothingRemoteUntilAllowed)
{
    ImageServer images;
    ASSERT_GT(images.port(), 0) << "python3 http.server did not start";
    Message message = plainMessage(QStringLiteral("Spring newsletter"), 0);
    message.from = QStringLiteral("Ann Lee <ann@example.org>");
    message.to = { QStringLiteral("Reader <reader@example.org>") };
    message.contentType = QStringLiteral("text/html");
    message.body = QStringLiteral("<h2 style=\"color:#1565c0\">Spring newsletter</h2><p>Our garden is in bloom.</p>"
                                  "<p>Picture: <img src=\"%1\" width=40 height=40 alt=\"garden\"></p>"
                                  "<p style=\"font-size:0\">hidden preheader</p>")
                       .arg(images.imageUrl());
    deliver(message);
    const QString id = idOf(message.subject);

    clickRow(message.subject);
    ASSERT_TRUE(waitUntil([&] { return list().paneMessageId() == id && bodyLoaded(); }, 60s));
    EXPECT_EQ(requireItem(window(), "subjectText").property("text").toString(), message.subject);
    EXPECT_EQ(requireItem(window(), "senderName").property("text").toString(), QStringLiteral("Ann Lee"));
    // Time for any load the page could still start.
    waitUntil([] { return false; }, 2s);
    EXPECT_TRUE(requireItem(window(), "remoteContentBar").isVisible());
    EXPECT_FALSE(images.log().contains(u"GET /pixel.png")) << images.log().toStdString();
    EXPECT_GT(saveScreenshot(window(), screenshotPath("reading-html-blocked.png")), 8);

    click(window(), requireItem(window(), "showRemoteContentButton"));
    ASSERT_TRUE(waitUntil([&] { return images.log().contains(u"GET /pixel.png"); }, 30s)) << images.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return bodyLoaded() && !findItem(window(), "remoteContentBar"); }, 30s));
    EXPECT_GT(saveScreenshot(window(), screenshotPath("reading-html-remote-shown.png")), 8);

    // In the dark theme the sender's HTML stays as written, on its light page, inside the
    // dark window.
    program->shell->theme()->setDark(true);
    const QString dark = screenshotPath("reading-html-dark.png");
    EXPECT_GT(saveScreenshot(window(), dark), 8);
    const QImage shot(dark);
    QQuickItem& page = requireItem(window(), "messageBodyView");
    const QPoint inPage = page.mapToScene(QPointF(page.width() - 10, page.height() - 10)).toPoint()
        * window().effectiveDevicePixelRatio();
    const QPoint inMenu(20, shot.height() / 2);
    EXPECT_GT(qGray(shot.pixel(inPage)), 200) << "the page keeps its light background";
    EXPECT_LT(qGray(shot.pixel(inMenu)), 80) << "the window is dark";
    program->shell->theme()->setDark(false);
}

// The list's keys: j/k and the arrows move the current row, Enter opens it, s stars it,
// Delete moves it to Trash, Escape closes the pane and / goes to the search field.
TEST_F(ReadingMail, TheListIsWorkedWithTheKeyboard)
{
    // Newest first: "Key one" at the top, all three before any older message.
    deliver(plainMessage(QStringLiteral("Key three"), 2));
    deliver(plainMessage(QStringLiteral("Key two"), 1));
    deliver(plainMessage(QStringLiteral("Key one"), 0));

    // Start on "Key one": open it with a click, then close the pane with Escape.
    clickRow(QStringLiteral("Key one"));
    ASSERT_TRUE(waitUntil([&] { return list().paneMessageId() == idOf(QStringLiteral("Key one")); }, 30s));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return list().paneMessageId().isEmpty(); }, 5s)) << "Escape closes the pane";
    EXPECT_NE(findItem(window(), "readingPaneEmptyState"), nullptr);
    EXPECT_EQ(currentSubject(), QStringLiteral("Key one"));

    struct Step {
        Qt::Key key;
        char character;
        const char* current;
    };
    for (const Step& step : { Step { Qt::Key_J, 'j', "Key two" }, Step { Qt::Key_J, 'j', "Key three" },
             Step { Qt::Key_K, 'k', "Key two" }, Step { Qt::Key_Down, 0, "Key three" },
             Step { Qt::Key_Up, 0, "Key two" } }) {
        if (step.character)
            press(step.character);
        else
            press(step.key);
        EXPECT_TRUE(waitUntil([&] { return currentSubject() == QLatin1String(step.current); }, 5s))
            << "after " << (step.character ? std::string(1, step.character) : std::to_string(step.key)) << ": "
            << currentSubject().toStdString() << ", not " << step.current;
    }

    const QString two = idOf(QStringLiteral("Key two"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return list().paneMessageId() == two && bodyLoaded(); }, 30s)) << "Enter opens";
    EXPECT_EQ(requireItem(window(), "subjectText").property("text").toString(), QStringLiteral("Key two"));
    EXPECT_GT(saveScreenshot(window(), screenshotPath("reading-keyboard-open.png")), 8);

    press('s');
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = list().rows()->rows();
        return std::any_of(rows.begin(), rows.end(), [&](const MessageRow& row) { return row.id == two && row.starred; });
    }, 30s)) << "s stars the current message";

    press(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return noticeShown(QStringLiteral("Message moved to Trash.")); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return idOf(QStringLiteral("Key two")).isEmpty() && list().paneMessageId().isEmpty(); }, 60s))
        << "Delete moves it to Trash and closes it";
    program->shell->snackBar()->dismissAll();

    press('/');
    ASSERT_TRUE(waitUntil([&] { return requireItem(window(), "searchField").hasActiveFocus(); }, 5s)) << "/ goes to search";
    for (const char character : QByteArrayLiteral("three"))
        press(character);
    ASSERT_TRUE(waitUntil([&] { return list().rows()->rows().size() == 1; }, 5s)) << "the list is searched";
    EXPECT_GT(saveScreenshot(window(), screenshotPath("reading-keyboard-search.png")), 8);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return requireItem(window(), "messageList").hasActiveFocus(); }, 5s))
        << "Escape in the search field goes back to the list";
    click(window(), requireItem(window(), "clearSearchButton"));
}

// In Trash, a row's "Delete forever" asks first with its own texts; Cancel keeps the
// message and confirming removes it for good.
TEST_F(ReadingMail, DeletingForeverInTrashAsksFirst)
{
    const QString subject = QStringLiteral("Old receipt");
    deliver(plainMessage(subject, 0));
    clickInRow(window(), subject, "rowDeleteButton");
    ASSERT_TRUE(waitUntil([&] { return noticeShown(QStringLiteral("Message moved to Trash.")); }, 60s));
    program->shell->snackBar()->dismissAll();

    showFolder("menu_trash", QStringLiteral("trash"));
    ASSERT_TRUE(waitUntil([&] { return rowWithSubject(window(), subject) != nullptr; }, 60s));
    for (const bool confirm : { false, true }) {
        clickInRow(window(), subject, "rowDeleteButton");
        ASSERT_TRUE(waitUntil([&] { return findItem(window(), "confirmDeleteButton") != nullptr; }, 10s));
        EXPECT_TRUE(dialogShows(requireItem(window(), "confirmDeleteButton"), QStringLiteral("Delete forever?")))
            << "the dialog's title";
        EXPECT_EQ(requireItem(window(), "deleteForeverText").property("text").toString(),
            QStringLiteral("\"Old receipt\" will be permanently deleted and cannot be recovered."));
        EXPECT_EQ(requireItem(window(), "cancelDeleteButton").property("text").toString(), QStringLiteral("Cancel"));
        EXPECT_EQ(requireItem(window(), "confirmDeleteButton").property("text").toString(), QStringLiteral("Delete forever"));
        if (!confirm) {
            EXPECT_GT(saveScreenshot(window(), screenshotPath("reading-delete-forever.png")), 8);
            click(window(), requireItem(window(), "cancelDeleteButton"));
            ASSERT_TRUE(waitUntil([&] { return !findItem(window(), "confirmDeleteButton") && !list().confirming(); }, 10s));
            EXPECT_FALSE(idOf(subject).isEmpty()) << "Cancel keeps it";
        } else {
            click(window(), requireItem(window(), "confirmDeleteButton"));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return noticeShown(QStringLiteral("Message deleted forever.")); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return idOf(subject).isEmpty(); }, 60s));
    program->shell->snackBar()->dismissAll();

    // The Pod holds it no longer: a fresh listing of Trash does not bring it back.
    QSignalSpy changed(&mailbox(), &MainViewModel::folderChanged);
    click(window(), requireItem(window(), "syncButton"));
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 2 && !mailbox().loading(); }, 60s));
    EXPECT_TRUE(idOf(subject).isEmpty());
}
