// Memory of the reading pane showing an HTML message, the web engine's processes counted,
// beside a minimal WebEngineView showing the same page. Each side runs in a process of its
// own (this program started again with "pane" or "minimal"), waits until the page has
// loaded and settled, and reports the resident memory of itself and every process below it.
// Run under a window system:  xvfb-run -a build/<dir>/bench/reading_pane_bench [runs]

#include "app/reading/attachment_saver.h"
#include "app/reading/reading_pane_view_model.h"
#include "app/services/link_launcher.h"
#include "app/startup.h"
#include "app/theme/theme.h"
#include "mail/html/html_body.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Started without a side name, the program is the parent: it launches itself once per side in each
// run, one child at a time, and reads the last line each child prints, "KB processes". A child
// builds its window, polls the web view until its load has stayed finished, then walks /proc from
// its own pid and sums what it finds. The parent turns KB into MB and prints the median of each
// side and their ratio. Children report failure through their exit code, and the first failure
// ends the whole benchmark.
Q_IMPORT_QML_PLUGIN(CorvanePlugin)
Q_IMPORT_QML_PLUGIN(Corvane_ViewModelsPlugin)

using namespace corvane;

namespace {

/// A newsletter of about 60 KB: headings, paragraphs, a table, an image of the message and
/// a remote image (blocked).
QString newsletter()
{
    // "cid:logo.png" refers to the attachment of that name that message() adds, so the two names
    // must stay the same.
    QString html = QStringLiteral("<html><body style=\"font-family:Arial\"><h1>Spring newsletter</h1>"
                                  "<img src=\"cid:logo.png\" width=120 height=40 alt=logo>"
                                  "<img src=\"https://tracker.example/p.gif\" width=1 height=1>");
    for (int i = 0; i < 60; ++i)
        html += QStringLiteral("<h2>Section %1</h2><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                               "eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                               "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>"
                               "<table border=1><tr><td>%1</td><td>two</td><td>three</td></tr></table>")
                    .arg(i);
    return html + QStringLiteral("</body></html>");
}

Message message()
{
    Message m;
    m.id = QStringLiteral("bench-1");
    m.from = QStringLiteral("Ann Lee <ann@example.org>");
    m.to = { QStringLiteral("bob@example.org") };
    m.subject = QStringLiteral("Spring newsletter");
    m.date = DateTime::currentLocal();
    m.contentType = QStringLiteral("text/html");
    m.body = newsletter();
    m.attachments = { { "logo.png", "image/png", 67,
        QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==") } };
    return m;
}

// Reads the VmRSS line: "VmRSS:  2048 kB" loses its six-character label, is trimmed to "2048 kB"
// and yields 2048. A process that ended after it was listed can't be opened and adds 0.
qint64 residentKb(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ")", so fields are
    // counted from after the last ")". "42 (a b) S 7 ..." leaves "S 7 ...", where field 1 is the
    // parent, 7.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

/// Resident memory (KB) of this process and all below it, and how many processes that is.
std::pair<qint64, int> treeMemory()
{
    std::vector<int> tree { static_cast<int>(QCoreApplication::applicationPid()) };
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    bool grew = true;
    // One pass isn't enough, because a child can be listed before its parent. With names sorted as
    // text, "1000" comes before "999": if 1000 is a child of 999 and 999 a child of this process,
    // the first pass adds 999, the second 1000, and the third adds nothing and ends the loop.
    while (grew) {
        grew = false;
        for (const QString& entry : entries) {
            bool ok = false;
            const int pid = entry.toInt(&ok);
            // Names such as "self" are no numbers and drop out here; pids already in the tree are
            // skipped so that none is counted twice.
            if (!ok || std::find(tree.begin(), tree.end(), pid) != tree.end())
                continue;
            if (std::find(tree.begin(), tree.end(), parentOf(pid)) != tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    qint64 total = 0;
    for (int pid : tree)
        total += residentKb(pid);
    return { total, static_cast<int>(tree.size()) };
}

// Searches depth first through the visual children, which need not be the QObject children, and
// answers the first match or null.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

struct NoSnacks final : MessageArea {
    void showSnackBar(const QString&) override {}
};

/// Shows the page, waits for it to load and settle, prints "KB processes".
int showAndMeasure(int argc, char** argv, bool pane)
{
    auto app = startApplication(argc, argv);
    NoSnacks snacks;
    ReadingPaneViewModel model(snacks);
    ReadingPaneInputs inputs { .message = message(), .index = 0, .total = 1 };
    model.setInputs(inputs);
    Theme theme;
    // The context properties don't take ownership of the model, so it and the theme are declared
    // before the engine and outlive it.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(CORVANE_QML_MODULE_DIR));  // the web host beside the program
    // The properties must be set before loadData, since the QML bindings read them while the page
    // is being created.
    engine.rootContext()->setContextProperty(QStringLiteral("paneModel"), &model);
    engine.rootContext()->setContextProperty(QStringLiteral("paneColors"), theme.colors());
    // The yardstick shows the same document, given as text.
    engine.rootContext()->setContextProperty(QStringLiteral("pageHtml"), rewriteHtmlBody(message().body).html);
    engine.loadData(pane ? QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import Corvane
        ApplicationWindow {
            width: 900; height: 720; visible: true
            ReadingPane { anchors.fill: parent; pane: paneModel; colors: paneColors }
        })")
                         : QByteArray(R"(
        import QtQuick
        import QtWebEngine
        Window {
            width: 900; height: 720; visible: true
            WebEngineView { objectName: "messageBodyView"; anchors.fill: parent; Component.onCompleted: loadHtml(pageHtml) }
        })"),
        QUrl(QStringLiteral("qrc:/Corvane/qml/ReadingPaneBench.qml")));
    // A QML error leaves no root object. Exit codes 2 (no window), 3 (no web view) and 4 (never
    // settled) all count as failure in the parent.
    if (engine.rootObjects().isEmpty())
        return 2;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    QQuickItem* view = findItem(window->contentItem(), QStringLiteral("messageBodyView"));
    if (!view)
        return 3;
    QTimer poll;
    int settled = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool loaded = view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool();
        // One unfinished poll starts the count again: a load that resumes after 12 good polls
        // needs 30 new ones.
        settled = loaded ? settled + 1 : 0;
        if (settled == 30) {  // 3 s after the load ended
            const auto [kb, processes] = treeMemory();
            std::printf("%lld %d\n", static_cast<long long>(kb), processes);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    poll.start(100);
    // Shorter than the parent's wait of 180 s, so a page that never settles normally ends with
    // code 4 before the parent gives up.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(4); });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The side names are tested before the run count; otherwise a child would read "pane" as a
    // number and start children of its own.
    if (argc > 1 && (qstrcmp(argv[1], "pane") == 0 || qstrcmp(argv[1], "minimal") == 0))
        return showAndMeasure(argc, argv, qstrcmp(argv[1], "pane") == 0);

    // At least one run: "0" or a word gives 0 from atoi and is raised to 1, so the medians never
    // index an empty list.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        // With an even number of runs this is the upper of the two middle values: 10, 20, 30, 40
        // gives 30.
        return values[values.size() / 2];
    };
    std::vector<double> paneMb, minimalMb;
    int paneProcesses = 0, minimalProcesses = 0;
    for (int run = 0; run < runs; ++run) {
        for (const bool pane : { true, false }) {
            QProcess side;
            side.start(QString::fromLocal8Bit(argv[0]), { pane ? QStringLiteral("pane") : QStringLiteral("minimal") });
            if (!side.waitForFinished(180000) || side.exitCode() != 0) {
                std::fprintf(stderr, "%s run failed: %s\n", pane ? "pane" : "minimal", side.readAllStandardError().right(2000).constData());
                return 1;
            }
            // Takes the last line only, so earlier output of the child does no harm. "524288 6"
            // becomes 512.0 MB in 6 processes.
            const QList<QByteArray> out = side.readAllStandardOutput().trimmed().split('\n').back().split(' ');
            const double mb = out.value(0).toDouble() / 1024.0;
            (pane ? paneMb : minimalMb).push_back(mb);
            (pane ? paneProcesses : minimalProcesses) = out.value(1).toInt();
            std::printf("run %d %s: %.1f MB in %d processes\n", run + 1, pane ? "reading pane" : "minimal view", mb,
                out.value(1).toInt());
        }
    }
    const double ours = median(paneMb);
    const double yardstick = median(minimalMb);
    // The process counts are those of the last run, while the memory figures are medians over all
    // runs; 600 MB against 400 MB prints a ratio of 1.50.
    std::printf("figure\treading pane, HTML message: resident MB (%d processes; yardstick %d)\t%.1f\t%.1f\t%.2f\t-\t-\n",
        paneProcesses, minimalProcesses, ours, yardstick, ours / yardstick);
    return 0;
}
