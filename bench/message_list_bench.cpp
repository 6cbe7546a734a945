// The message list with a folder of 10,000 cached messages, drawn by the real list screen
// in a window (run under a window system, as root with the web engine's sandbox off:
// QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a build/release/bench/message_list_bench):
//   1. selecting the folder (after another folder was shown) to the first frame that shows
//      its rows, from the device's cache while the Pod has not answered yet (goal: 100 ms);
//   2. a refresh that brings one new message: the event loop's work from the listing's
//      answer to the list updated (goal: 16 ms), and that it was one inserted row, no reset;
//   3. frame times while the list scrolls through all its rows (goal: 60 frames per second,
//      i.e. the 95th percentile at most 16.7 ms).
#include "app/mailview/mail_folder_source.h"
#include "app/mailview/message_list_view_model.h"
#include "app/startup.h"
#include "figure.h"
#include "mail/mailbox_ops/message_actions.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)
Q_IMPORT_QML_PLUGIN(Corvane_ViewModelsPlugin)

using namespace corvane;

namespace {

constexpr int kMessages = 10000;

std::vector<Message> folder(int count, qint64 newestMicros)
{
    std::vector<Message> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QStringLiteral("m%1").arg(i);
        m.from = QStringLiteral("Sender %1 <sender%1@example.org>").arg(i % 97);
        m.to = { QStringLiteral("me@example.org") };
        m.subject = QStringLiteral("Message number %1 about the quarterly figures").arg(i);
        m.body = QStringLiteral("Hello, this is the body of message %1. ").arg(i).repeated(8);
        m.date = DateTime::fromMicrosSinceEpoch(newestMicros - qint64(i) * 600'000'000LL, true);
        m.read = i % 3 != 0;
        m.starred = i % 17 == 0;
        messages.push_back(std::move(m));
    }
    return messages;
}

// The folder as the device's cache holds it; the Pod's listing answers only when let go.
class BenchSource final : public MailFolderSource, public MessageActions {
public:
    std::vector<Message> cached;
    std::vector<Message> listed;
    bool podAnswers = false;

    QCoro::Task<void> ensureMailFolders() override { co_return; }
    QCoro::Task<std::vector<Message>> listCachedMessages(QString) override { co_return cached; }
    QCoro::Task<std::vector<Message>> listFolder(QString) override
    {
        while (!podAnswers)
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return listed;
    }
    QCoro::Task<void> pullNewMail(QString) override { co_return; }
    QCoro::Task<void> setMessageRead(QString, Message, bool) override { co_return; }
    QCoro::Task<void> setMessageStarred(QString, Message, bool) override { co_return; }
    QCoro::Task<Message> hydrateAttachments(QString, Message message) override { co_return message; }
    QCoro::Task<void> markAsSpam(QString, Message) override { co_return; }
    QCoro::Task<QString> unmarkAsSpam(Message) override { co_return QStringLiteral("inbox"); }
    MessageActions& actions() override { return *this; }
    QCoro::Task<void> clearLocalCaches() override { co_return; }
    QCoro::Task<void> deleteMessagesExternally(QString, QList<Message>) override { co_return; }
    QCoro::Task<void> deleteMessagesPermanentlyExternally(QString, QList<Message>) override { co_return; }
    QCoro::Task<QStringList> restoreMessages(QList<Message>) override { co_return QStringList(); }
    QCoro::Task<QList<Message>> syncTrashAndQueuePurges() override { co_return QList<Message>(); }
};

// Frames as the window swaps them. QQuickWindow::frameSwapped comes from the render
// thread, so it is stamped there (direct connection) and the benchmark waits for the next
// stamp on its own thread; awaiting the signal itself would leave queued resumptions of an
// awaiter that is gone once the first one resumed.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow& window)
    {
        m_clock.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const QMutexLocker lock(&m_mutex);
            m_stamps.push_back(m_clock.nsecsElapsed());
        }, Qt::DirectConnection);
    }
    std::size_t frames() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_stamps.size();
    }
    /// When frame `index` was swapped, in nanoseconds of this clock.
    qint64 stamp(std::size_t index) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_stamps.at(index);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    /// Waits until a frame after the ones counted so far has been swapped.
    QCoro::Task<void> nextFrame()
    {
        const std::size_t seen = frames();
        while (frames() == seen)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

private:
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    std::vector<qint64> m_stamps;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

const char* kWindow = R"(
import QtQuick
import QtQuick.Controls
import Corvane
Window {
    id: benchWindow
    width: 1280; height: 900; visible: true
    property var benchList: null
    Loader {
        objectName: "host"
        anchors.fill: parent
        active: benchWindow.benchList !== null
        sourceComponent: MessageListScreen {
            list: benchWindow.benchList
            compact: false
            wide: true
            colors: ({ surface: "#ffffff", onSurface: "#1c1b1f", onSurfaceVariant: "#49454f",
                       outlineVariant: "#cac4d0", secondaryContainer: "#e8def8",
                       onSecondaryContainer: "#1d192b", error: "#b3261e" })
        }
    }
}
)";

QCoro::Task<int> run(QQuickWindow& window)
{
    FrameClock frameClock(window);
    const qint64 now = DateTime::currentUtc().toMicrosSinceEpoch();
    BenchSource source;
    source.cached = folder(kMessages, now);
    source.listed = source.cached;
    SnackBar notices;
    Observable<bool> offline { false };
    Observable<QList<MailAccount>> accounts;
    Observable<QMap<QString, int>> progress;
    MessageListViewModel::Services services { source, notices, offline, accounts, progress, {}, {}, {}, {}, {}, {},
        {} };

    // The window has shown another folder before, as the program's has when the user picks
    // a folder in the menu: the list screen's types are compiled and its glyphs drawn once.
    {
        BenchSource few;
        few.cached = folder(20, now);
        few.listed = few.cached;
        few.podAnswers = true;
        MessageListViewModel::Services fewServices { few, notices, offline, accounts, progress, {}, {}, {}, {}, {},
            {}, {} };
        MessageListViewModel before(fewServices, QStringLiteral("drafts"), QStringLiteral("Drafts"));
        window.setProperty("benchList", QVariant::fromValue(&before));
        co_await before.settled();
        for (int i = 0; i < 5; ++i)
            co_await frameClock.nextFrame();
        window.setProperty("benchList", QVariant::fromValue<QObject*>(nullptr));
    }

    // 1. Selecting the folder to the first frame with rows.
    co_await frameClock.nextFrame(); // the window without a list is up
    QElapsedTimer clock;
    clock.start();
    const qint64 selected = frameClock.now();
    MessageListViewModel list(services, QStringLiteral("sent"), QStringLiteral("Sent"));
    const double modelMs = static_cast<double>(clock.nsecsElapsed()) / 1e6; // the cache read and rows built
    window.setProperty("benchList", QVariant::fromValue(&list));
    const double screenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QQuickItem* rows = nullptr;
    double firstRowsMs = -1;
    while (firstRowsMs < 0 && clock.elapsed() < 10000) {
        // The frame swapped after the rows were there is the first that shows them.
        rows = window.findChild<QQuickItem*>(QStringLiteral("messageList"));
        const bool shown = rows && rows->isVisible() && rows->property("count").toInt() > 0;
        co_await frameClock.nextFrame();
        if (shown)
            firstRowsMs = static_cast<double>(frameClock.stamp(frameClock.frames() - 1) - selected) / 1e6;
    }
    std::printf("first rows drawn from the cache: %.1f ms (%d rows); the list's view model ready after %.1f ms, "
                "its screen made after %.1f ms\n",
        firstRowsMs, rows ? rows->property("count").toInt() : 0, modelMs, screenMs);
    bench::printFigure("message list: folder selected to first rows (10,000 cached)",
        bench::number(firstRowsMs, "ms"), "goal 100 ms", firstRowsMs / 100.0, bench::Goal::atMost, 1.0);
    source.podAnswers = true;
    co_await list.settled();

    // 2. A refresh that brings one new message.
    std::vector<Message> next = folder(kMessages, now);
    Message fresh = next.front();
    fresh.id = QStringLiteral("fresh");
    fresh.date = DateTime::fromMicrosSinceEpoch(now + 60'000'000LL, true);
    next.insert(next.begin(), fresh);
    source.listed = next;
    QSignalSpy inserted(list.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(list.rows(), &QAbstractItemModel::modelReset);
    std::vector<double> refreshMs;
    for (int round = 0; round < 5; ++round) {
        source.cached = source.listed; // the device keeps the last listing
        source.listed = round % 2 == 0 ? next : folder(kMessages, now);
        clock.restart();
        co_await list.refreshList();
        refreshMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const double refresh = percentile(refreshMs, 0.5);
    std::printf("refresh with one new message: median %.2f ms of %zu; rows inserted %lld times, resets %lld\n",
        refresh, refreshMs.size(), static_cast<long long>(inserted.count()), static_cast<long long>(resets.count()));
    bench::printFigure("message list: refresh bringing one message (event-loop work)", bench::number(refresh, "ms", 2),
        "goal 16 ms", refresh / 16.0, bench::Goal::atMost, 1.0);
    bench::printFigure("message list: refresh is one row in, no reset",
        std::to_string(inserted.count() / 3) + " row, " + std::to_string(resets.count()) + " resets", "1 row, 0 resets",
        resets.count() == 0 && inserted.count() == 3 ? 1.0 : 0.0, bench::Goal::atLeast, 1.0);

    // 3. Scrolling: a fixed step per frame through the whole list.
    std::vector<double> frames;
    const double height = rows->property("contentHeight").toDouble() - rows->height();
    co_await frameClock.nextFrame();
    for (double y = 0; y < height && frames.size() < 2000; y += 240) {
        // From the step to the frame that shows it.
        const std::size_t before = frameClock.frames();
        const qint64 stepped = frameClock.now();
        rows->setProperty("contentY", y);
        co_await frameClock.nextFrame();
        frames.push_back(static_cast<double>(frameClock.stamp(before) - stepped) / 1e6);
    }
    const double p95 = percentile(frames, 0.95);
    std::printf("scrolling: %zu frames, median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n", frames.size(),
        percentile(frames, 0.5), p95, percentile(frames, 1.0));
    bench::printFigure("message list: scrolling frame time, 95th percentile", bench::number(p95, "ms", 2),
        "goal 16.7 ms", p95 / 16.7, bench::Goal::atMost, 1.0);
    window.setProperty("benchList", QVariant::fromValue<QObject*>(nullptr));
    co_return 0;
}

QCoro::Task<void> runAndQuit(QQuickWindow& window, int& status)
{
    status = co_await run(window);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    auto app = startApplication(argc, argv);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(CORVANE_QML_MODULE_DIR));  // the web host beside the program
    // Beside the module's own views, as the program's window is.
    engine.loadData(kWindow, QUrl(QStringLiteral("qrc:/Corvane/qml/MessageListBench.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    int status = 1;
    auto task = runAndQuit(*window, status);
    QGuiApplication::exec();
    return status;
}
