#include "base/log.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace corvane;

namespace {

struct Captured {
    QString message;
    std::optional<int> wrapWidth;
};

// Installs a capturing printer for the test's lifetime and restores the old one after.
class CapturingPrinter {
public:
    CapturingPrinter()
    {
        m_previous = setDebugPrint([this](const QString& message, std::optional<int> wrap) {
            lines.push_back({message, wrap});
        });
    }
    ~CapturingPrinter() { setDebugPrint(m_previous); }
    std::vector<Captured> lines;

private:
    LogPrinter m_previous;
};

} // namespace

TEST(SydneyTimestamp, FormatsInSydneyWhateverTheMachineZone)
{
    struct Case {
        QDateTime instant;
        const char* expected;
    };
    const QTimeZone sydney(QByteArrayLiteral("Australia/Sydney"));
    const Case cases[] = {
        // January: daylight saving (UTC+11).
        {QDateTime(QDate(2026, 1, 7), QTime(9, 5, 3), sydney), "07-01-2026 09:05:03"},
        {QDateTime(QDate(2026, 1, 6), QTime(22, 5, 3), Qt::UTC), "07-01-2026 09:05:03"},
        // July: standard time (UTC+10).
        {QDateTime(QDate(2026, 7, 1), QTime(0, 0, 0), Qt::UTC), "01-07-2026 10:00:00"},
        // A New York instant on New Year's Eve is already next year in Sydney.
        {QDateTime(QDate(2025, 12, 31), QTime(10, 0, 0), QTimeZone(QByteArrayLiteral("America/New_York"))),
         "01-01-2026 02:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sydneyTimestamp(c.instant).toStdString(), c.expected);
}

TEST(TimestampedPrinter, PrefixesEveryLineAndPassesWrapWidthThrough)
{
    CapturingPrinter capture;
    const QDateTime fixed(QDate(2026, 1, 6), QTime(22, 5, 3), Qt::UTC);
    useSydneyTimestampedDebugPrint([fixed] { return fixed; });

    debugPrint(QStringLiteral("hello"), 72);
    logLine(u"pod_mail_store", QStringLiteral("listing inbox"));

    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].message.toStdString(), "[07-01-2026 09:05:03] hello");
    EXPECT_EQ(capture.lines[0].wrapWidth, 72);
    EXPECT_EQ(capture.lines[1].message.toStdString(), "[07-01-2026 09:05:03] pod_mail_store: listing inbox");
    EXPECT_EQ(capture.lines[1].wrapWidth, std::nullopt);
}

TEST(TimestampedPrinter, MachineZoneDoesNotMatter)
{
    CapturingPrinter capture;
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "America/Los_Angeles");
    const QDateTime fixed(QDate(2026, 7, 1), QTime(0, 0, 0), Qt::UTC);
    useSydneyTimestampedDebugPrint([fixed] { return fixed.toLocalTime(); });
    debugPrint(QStringLiteral("x"));
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].message.toStdString(), "[01-07-2026 10:00:00] x");
}
