// Start-up benchmark: starts the desktop program and a minimal Qt Quick Material window in
// turns, and measures for each the time from process start to its first frame (the line
// "first-frame" the program writes when asked with CORVANE_REPORT_FIRST_FRAME, once its
// login screen shows whole, background image included). Goal: the program's median at most
// 1.25 times the minimal window's.
//
// With a signed-in run described in the environment (CORVANE_CLIENT_ID,
// CORVANE_CLIENT_SECRET, CORVANE_SECURITY_KEY and CORVANE_DEFAULT_SOLID_SERVER, as the local
// demo sets them), it also times, in the same runs, the main window after unlock (the line
// "main-frame": the first folder listed and drawn) and reads the resident memory of the idle
// main window 5 seconds later.
//
//   xvfb-run -a startup_bench [runs=10]

#include "figure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Timings {
    double firstFrame = 0;            // ms to "first-frame"
    std::optional<double> mainFrame;  // ms to "main-frame", when asked for
    std::optional<double> idleRssMb;  // resident memory of the idle main window
};

// Resident memory of a running process in MB (Linux); none elsewhere.
std::optional<double> residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return std::nullopt;
}

// The program's timings; none when it failed to report a frame it was asked for.
std::optional<Timings> runOnce(const QString& program, const QProcessEnvironment& environment, bool untilMain)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return std::nullopt;
    Timings timings;
    bool first = false;
    QByteArray seen;
    while (clock.elapsed() < 120000 && process.state() == QProcess::Running) {
        if (!process.waitForReadyRead(1000))
            continue;
        seen += process.readAllStandardOutput();
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!first && seen.contains("first-frame")) {
            first = true;
            timings.firstFrame = now;
            if (!untilMain)
                break;
        }
        if (untilMain && seen.contains("main-frame")) {
            timings.mainFrame = now;
            QThread::sleep(5);
            timings.idleRssMb = residentMb(process.processId());
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    if (!first || (untilMain && !timings.mainFrame))
        return std::nullopt;
    return timings;
}

// Milliseconds from start to the first frame; none when the program failed to report one.
std::optional<double> timeToFirstFrame(const QString& program, const QProcessEnvironment& environment)
{
    const auto timings = runOnce(program, environment, false);
    return timings ? std::optional<double>(timings->firstFrame) : std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "startup_bench: needs a window system; run it under xvfb-run -a\n");
        return 2;
    }

    // A profile of its own, so the program starts as on a fresh machine every time.
    QTemporaryDir profile;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.path());
    environment.insert(QStringLiteral("CORVANE_CONFIG"), profile.filePath(QStringLiteral("none.conf")));
    if (!environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    // The comparison shows the login screen alone: no sign-in from the environment there.
    QProcessEnvironment loginOnly = environment;
    for (const char* key : { "CORVANE_CLIENT_ID", "CORVANE_CLIENT_SECRET", "CORVANE_SECURITY_KEY" })
        loginOnly.remove(QString::fromLatin1(key));

    const QString programs[] = { QStringLiteral(CORVANE_PROGRAM), QStringLiteral(MINIMAL_WINDOW_PROGRAM) };
    std::vector<double> times[2];
    // One warm-up each (file cache, font cache), then alternate so both see the same machine.
    for (const QString& program : programs)
        timeToFirstFrame(program, loginOnly);
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < 2; ++i) {
            const auto elapsed = timeToFirstFrame(programs[i], loginOnly);
            if (!elapsed) {
                std::fprintf(stderr, "startup_bench: %s showed no first frame\n", qPrintable(programs[i]));
                return 1;
            }
            times[i].push_back(*elapsed);
        }
    }
    const double program = median(times[0]);
    const double minimal = median(times[1]);
    std::printf("runs: %d\n", runs);
    std::printf("corvane login screen, first frame: median %.1f ms (min %.1f, max %.1f)\n", program,
        *std::min_element(times[0].begin(), times[0].end()), *std::max_element(times[0].begin(), times[0].end()));
    std::printf("minimal Material window, first frame: median %.1f ms (min %.1f, max %.1f)\n", minimal,
        *std::min_element(times[1].begin(), times[1].end()), *std::max_element(times[1].begin(), times[1].end()));
    std::printf("ratio: %.2f (goal: at most 1.25)\n", program / minimal);
    corvane::bench::printFigure("start-up to first frame (median of " + std::to_string(runs) + ")",
                                corvane::bench::number(program, "ms", 0),
                                corvane::bench::number(minimal, "ms", 0) + " minimal Qt Quick window", program / minimal,
                                corvane::bench::Goal::atMost, 1.25);

    if (!environment.contains(QStringLiteral("CORVANE_CLIENT_ID")))
        return 0;
    // Signed in from the environment: login screen, unlock, main window, in one run each.
    std::vector<double> login, mainWindow, memory;
    for (int run = 0; run < runs; ++run) {
        const auto timings = runOnce(programs[0], environment, true);
        if (!timings) {
            std::fprintf(stderr, "startup_bench: the signed-in run showed no main window\n");
            return 1;
        }
        login.push_back(timings->firstFrame);
        mainWindow.push_back(*timings->mainFrame);
        if (timings->idleRssMb)
            memory.push_back(*timings->idleRssMb);
    }
    std::printf("signed-in runs: login screen %.1f ms, main window after unlock %.1f ms (medians)\n", median(login),
        median(mainWindow));
    if (!memory.empty())
        std::printf("idle main window, resident memory: median %.1f MB\n", median(memory));
    return 0;
}
