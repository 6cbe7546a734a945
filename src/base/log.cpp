/*
 * Routes log messages through one replaceable printer, kept in a function-local static behind a
 * mutex. debugPrint copies that printer and calls the copy, while setDebugPrint and
 * useSydneyTimestampedDebugPrint swap it. Timestamping works as a chain: the new printer adds its
 * prefix and passes the line to the one it replaced.
 */
#include "base/log.h"

#include <QTimeZone>

#include <cstdio>
#include <mutex>

namespace corvane {
namespace {

std::mutex& printerMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogPrinter& currentPrinter()
{
    // Built on first use, so logging works even while other static objects are being set up. Hold
    // printerMutex for as long as the returned reference is used.
    static LogPrinter printer = stderrPrinter;
    return printer;
}

QString twoDigits(int value)
{
    // The width is a minimum: 7 becomes "07", while the year 2024 keeps its four digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const QTimeZone& sydneyZone()
{
    // Looked up once: the zone database read is not free and the zone never changes.
    static const QTimeZone zone(QByteArrayLiteral("Australia/Sydney"));
    return zone;
}

} // namespace

void stderrPrinter(const QString& message, std::optional<int> /*wrapWidth*/)
{
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void debugPrint(const QString& message, std::optional<int> wrapWidth)
{
    LogPrinter printer;
    {
        // Only the copy is made under the lock. The mutex is not recursive, so a printer that logs
        // or installs a printer itself would deadlock if it were called here.
        std::lock_guard lock(printerMutex());
        printer = currentPrinter();
    }
    if (printer)
        printer(message, wrapWidth);
}

void logLine(QStringView source, const QString& message)
{
    debugPrint(source.toString() + QStringLiteral(": ") + message);
}

LogPrinter setDebugPrint(LogPrinter printer)
{
    std::lock_guard lock(printerMutex());
    LogPrinter previous = std::move(currentPrinter());
    // An empty printer is accepted and silences the log, since debugPrint tests for it.
    currentPrinter() = std::move(printer);
    return previous;
}

QString sydneyTimestamp(const QDateTime& instant)
{
    const QDateTime local = instant.toTimeZone(sydneyZone());
    const QDate date = local.date();
    const QTime time = local.time();
    return twoDigits(date.day()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.year()) + u' '
        + twoDigits(time.hour()) + u':' + twoDigits(time.minute()) + u':' + twoDigits(time.second());
}

void useSydneyTimestampedDebugPrint(Clock clock)
{
    if (!clock)
        clock = [] { return QDateTime::currentDateTimeUtc(); };
    (void)sydneyZone();
    // The previous printer is captured by the new one; swapped under the lock so that
    // no line can be lost or printed twice while the printers change.
    std::lock_guard lock(printerMutex());
    LogPrinter previous = std::move(currentPrinter());
    currentPrinter() = [previous = std::move(previous), clock = std::move(clock)](const QString& message,
                                                                                std::optional<int> wrapWidth) {
        const QString line = u'[' + sydneyTimestamp(clock()) + QStringLiteral("] ") + message;
        if (previous)
            previous(line, wrapWidth);
    };
}

} // namespace corvane
