/*
 * Runs the reading pane alone in a small QML window, without a Pod or a signed-in session. The
 * test builds one HTML message with an inline image, a remote image and two attachments, and hands
 * it to the pane's view model. It then follows the remote image through a local server's request
 * log, before and after the user allows it. Last, it clicks an attachment, whose callback starts a
 * save task that waits on the file picker until the test answers in place of the dialog.
 */
#include "app/reading/attachment_saver.h"
#include "app/reading/reading_pane_view_model.h"
#include "app/shell/owned_tasks.h"
#include "app/services/link_launcher.h"
#include "app/theme/theme.h"
#include "mail_window.h"
#include "ui_driver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Records the texts the pane would show in the snack bar, so the test can check at the end that
// there were none.
struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

} // namespace

// The reading pane in a real window with the real web engine: an HTML body with a remote
// image asks nothing of the image's server until "Show remote content" is pressed; the
// image inside the message shows from the start. An attachment is saved through the save
// dialog under the clean name it suggests.
TEST(ReadingPaneWindow, RemoteImageWaitsForTheUserAndAnAttachmentIsSaved)
{
    ImageServer server;
    ASSERT_GT(server.port(), 0) << "python3 http.server did not start";
    const QString remote = server.imageUrl();

    QImage inlineImage(60, 20, QImage::Format_RGB32);
    inlineImage.fill(QColor(0x1E, 0x88, 0xE5));
    QByteArray png;
    {
        // The inner scope closes the buffer before the finished PNG bytes in png are measured and
        // encoded for the attachment.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        inlineImage.save(&buffer, "PNG");
    }
    Message message;
    message.id = QStringLiteral("gui-1");
    message.from = QStringLiteral("Ann Lee <ann@example.org>");
    message.to = { QStringLiteral("Bob <bob@example.org>") };
    message.cc = { QStringLiteral("carol@example.org") };
    message.subject = QStringLiteral("Spring newsletter");
    message.date = DateTime::currentLocal();
    message.contentType = QStringLiteral("text/html");
    // The inline image refers to "cid:logo.png", the name of the first attachment below, so it
    // needs no server. The tall div makes the page longer than the window.
    message.body = QStringLiteral("<h2>Spring newsletter</h2><p>Inline: <img src=\"cid:logo.png\" width=60 height=20 alt=logo></p>"
                                  "<p>Remote: <img src=\"%1\" width=40 height=40 alt=tracker></p>"
                                  "<p style=\"font-size:0\">hidden preheader</p><p><a href=\"#end\">Skip to the end</a></p>"
                                  "<div style=\"height:1200px\"></div><p id=end>The end.</p>")
                       .arg(remote);
    // The second name carries a parent path, a leading dot and a right-to-left override character
    // (U+202E), and the save dialog is expected to suggest "profiletxt.sh" for it. Its content is
    // Base64 for the five bytes "hello", which the saved file is compared with at the end.
    message.attachments = { { "logo.png", "image/png", png.size(), QString::fromLatin1(png.toBase64()) },
        { "../../.profile\u202Etxt.sh", "text/plain", 5, QStringLiteral("aGVsbG8=") } };

    Snacks snacks;
    QuickSaveFilePicker picker;
    OwnedTasks tasks(QStringLiteral("ReadingPaneWindow"));
    // Stays without a value until the save task finishes, which is how the test tells a pending
    // save from a completed one.
    std::optional<QString> savedTo;
    ReadingPaneViewModel pane(snacks);
    ReadingPaneInputs inputs { .message = message, .index = 0, .total = 1 };
    inputs.onReply = [] {};
    inputs.onSaveAttachment = [&](const Attachment& attachment) {
        // The coroutine lambda captures nothing and takes all it needs as parameters. Captures
        // would live in the temporary lambda object, which is gone once the call returns, while
        // parameters are kept in the coroutine's frame across the wait for the picker. The
        // attachment is passed by value for the same reason; the picker and the result are
        // references to the test's own locals.
        tasks.start(QStringLiteral("saving"), [](SaveFilePicker& p, Attachment a, std::optional<QString>& out) -> QCoro::Task<void> {
            out = co_await saveAttachment(p, std::move(a));
        }(picker, attachment, savedTo));
    };
    pane.setInputs(inputs);

    Theme theme;
    QQmlApplicationEngine engine;
    addProgramModules(engine);
    // The context properties are set before loadData because the QML below binds to these names as
    // it is created. The objects behind them are declared before the engine, so they outlive the
    // window that uses them.
    engine.rootContext()->setContextProperty(QStringLiteral("paneModel"), &pane);
    engine.rootContext()->setContextProperty(QStringLiteral("savePicker"), &picker);
    engine.rootContext()->setContextProperty(QStringLiteral("paneColors"), theme.colors());
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Corvane
        ApplicationWindow {
            width: 900; height: 720; visible: true
            ReadingPane { anchors.fill: parent; pane: paneModel; colors: paneColors }
            SaveFileDialog { picker: savePicker }
        })", QUrl(QStringLiteral("qrc:/Corvane/qml/ReadingPaneTestWindow.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    ASSERT_NE(window, nullptr);

    QQuickItem& view = requireItem(*window, QStringLiteral("messageBodyView"));
    ASSERT_TRUE(waitUntil([&] { return view.property("loadProgress").toInt() == 100 && !view.property("loading").toBool(); }, 60s));
    // Time for any load the page could still start.
    waitUntil([] { return false; }, 2s);
    EXPECT_TRUE(requireItem(*window, QStringLiteral("remoteContentBar")).isVisible());
    EXPECT_GT(saveScreenshot(*window, screenshotPath("reading-pane-remote-blocked.png")), 8);
    EXPECT_FALSE(server.log().contains(u"GET /pixel.png")) << server.log().toStdString();

    click(*window, requireItem(*window, QStringLiteral("showRemoteContentButton")));
    // Waiting for the request first makes sure the page has begun to load again; checking only
    // "loading" could pass on the state left from the blocked page.
    ASSERT_TRUE(waitUntil([&] { return server.log().contains(u"GET /pixel.png"); }, 30s)) << server.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !view.property("loading").toBool(); }, 30s));
    EXPECT_EQ(findItem(*window, QStringLiteral("remoteContentBar")), nullptr);
    EXPECT_GT(saveScreenshot(*window, screenshotPath("reading-pane-remote-shown.png")), 8);

    QTemporaryDir target;
    // The dialog is looked up through the QObject tree, since it is not an item drawn in the
    // window's scene as the buttons are.
    QObject* dialog = engine.rootObjects().front()->findChild<QObject*>(QStringLiteral("saveFileDialog"));
    ASSERT_NE(dialog, nullptr);
    click(*window, requireItem(*window, QStringLiteral("attachmentChip1")));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("visible").toBool(); }, 10s));
    EXPECT_TRUE(dialog->property("selectedFile").toUrl().toString().endsWith(u"/profiletxt.sh"))
        << dialog->property("selectedFile").toUrl().toString().toStdString();
    saveScreenshot(*window, screenshotPath("reading-pane-save-dialog.png"));
    // The dialog answers the picker with the file the user settles on (Qt's own dialog is
    // not driven here: its file list and name field are not ours to test).
    const QString chosen = target.filePath(QStringLiteral("saved.txt"));
    // Answering the picker lets the waiting save task go on. It finishes through the event loop,
    // so the result is awaited below before the file is opened.
    picker.choose(QUrl::fromLocalFile(chosen));
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(waitUntil([&] { return savedTo.has_value(); }, 10s));
    EXPECT_EQ(*savedTo, chosen);
    QFile saved(chosen);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "hello");
    EXPECT_TRUE(snacks.shown.isEmpty()) << snacks.shown.join('\n').toStdString();
}
