#pragma once
// The event loop around a benchmark that talks to a Solid server: `run` gets the command's
// arguments once the loop is up, and its result is the exit code; a failure is printed.

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>

template <typename Run>
int runServerBenchmark(int argc, char* argv[], const char* usage, Run run)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: " << usage << '\n';
        return 2;
    }
    QTimer::singleShot(0, [&] {
        [](Run benchmark, QStringList arguments) -> QCoro::Task<void> {
            int code = 1;
            try {
                code = co_await benchmark(arguments);
            } catch (const std::exception& error) {
                QTextStream(stderr) << QCoreApplication::applicationName() << ": " << error.what() << '\n';
            }
            QCoreApplication::exit(code);
        }(run, args);
    });
    return QCoreApplication::exec();
}
