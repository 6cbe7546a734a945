// Start-up benchmark: starts the desktop program and a minimal Qt Quick Material window in
// turns, and measures for each the time from process start to its first frame (the line
// "first-frame" it writes when asked with CORVANE_REPORT_FIRST_FRAME). Goal: the program's
// median at most 1.5 times the minimal window's.
//
//   xvfb-run -a startup_bench [runs=10]

#include "figure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Milliseconds from start to the first frame; none when the program failed to report one.
std::optional<double> timeToFirstFrame(const QString& program, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return std::nullopt;
    std::optional<double> elapsed;
    while (clock.elapsed() < 60000 && process.state() == QProcess::Running) {
        if (!process.waitForReadyRead(1000))
            continue;
        if (process.readAllStandardOutput().contains("first-frame")) {
            elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    return elapsed;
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

    const QString programs[] = { QStringLiteral(CORVANE_PROGRAM), QStringLiteral(MINIMAL_WINDOW_PROGRAM) };
    std::vector<double> times[2];
    // One warm-up each (file cache, font cache), then alternate so both see the same machine.
    for (const QString& program : programs)
        timeToFirstFrame(program, environment);
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < 2; ++i) {
            const auto elapsed = timeToFirstFrame(programs[i], environment);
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
    std::printf("ratio: %.2f (goal: at most 1.50)\n", program / minimal);
    corvane::bench::printFigure("start-up to first frame (median of " + std::to_string(runs) + ")",
                                corvane::bench::number(program, "ms", 0),
                                corvane::bench::number(minimal, "ms", 0) + " minimal Qt Quick window", program / minimal,
                                corvane::bench::Goal::atMost, 1.5);
    return 0;
}
