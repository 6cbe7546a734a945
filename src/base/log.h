#pragma once
// The one process-wide log printer. Every module writes through `debugPrint`
// (usually via `logLine`), so installing a different printer reroutes all logs.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

/// A printer takes one message and an optional wrap width (passed on untouched).
using LogPrinter = std::function<void(const QString& message, std::optional<int> wrapWidth)>;

/// A clock returning the current instant; injectable for tests.
using Clock = std::function<QDateTime()>;

/// Prints through the current process-wide printer.
void debugPrint(const QString& message, std::optional<int> wrapWidth = std::nullopt);

/// Prints "{source}: {message}", the shape of every log line of the program.
void logLine(QStringView source, const QString& message);

/// Installs `printer` as the process-wide printer and returns the one it replaces.
LogPrinter setDebugPrint(LogPrinter printer);

/// The printer in force at start-up: one line on standard error.
void stderrPrinter(const QString& message, std::optional<int> wrapWidth);

/// "dd-MM-yyyy hh:mm:ss" of `instant` in the Australia/Sydney zone, whatever the machine's zone.
QString sydneyTimestamp(const QDateTime& instant);

/// Replaces the process-wide printer with one that prefixes "[{Sydney time}] " and then
/// hands the line to the printer that was in force before. `clock` defaults to the system clock.
void useSydneyTimestampedDebugPrint(Clock clock = {});

} // namespace corvane
