/*
 * Checks how DateTime reads ISO 8601 text, writes it back, converts between UTC and local time,
 * and compares. The parameterised suite sends one input through parseIso8601 and toIso8601. The
 * plain tests start from microsecond counts since the epoch, so they check the instant apart from
 * its text. Expected results do not depend on the machine's zone: local values are compared by
 * count or by zone flag.
 */
#include "model/date_time.h"

#include <gtest/gtest.h>

using corvane::DateTime;

namespace {

struct IsoCase {
    const char* input;
    const char* written;  // nullptr: the input is rejected
};

class DateTimeIso : public ::testing::TestWithParam<IsoCase> {};

TEST_P(DateTimeIso, ParsesAndWritesTheStoredForm)
{
    const IsoCase c = GetParam();
    const auto parsed = DateTime::parseIso8601(QString::fromUtf8(c.input));
    if (!c.written) {
        EXPECT_FALSE(parsed.has_value()) << c.input;
        return;
    }
    // ASSERT leaves the test here on failure, so the dereference below is not reached with an
    // empty optional.
    ASSERT_TRUE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed->toIso8601().toStdString(), c.written);
}

// An offset is turned into UTC and can move the date: 23:30 at -01 becomes 00:30 on the next day.
// That also explains two rejections, since 00:30 at +01:00 on the first day of year 1 would fall
// in year 0, and 23:30 at -01:00 on the last day of 9999 in year 10000. Digits past the sixth
// decimal are cut off, not rounded.
INSTANTIATE_TEST_SUITE_P(Forms, DateTimeIso, ::testing::Values(
    // The stored forms come back byte for byte.
    IsoCase{"2026-03-05T14:07:09.123Z", "2026-03-05T14:07:09.123Z"},
    IsoCase{"2026-03-05T14:07:09.123456Z", "2026-03-05T14:07:09.123456Z"},
    IsoCase{"2026-03-05T14:07:09.123456", "2026-03-05T14:07:09.123456"},
    IsoCase{"2026-03-05T14:07:09.000Z", "2026-03-05T14:07:09.000Z"},
    IsoCase{"2026-03-05T14:07:09.000001Z", "2026-03-05T14:07:09.000001Z"},
    IsoCase{"0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000Z"},
    IsoCase{"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
    // Other ISO 8601 spellings are read and written in the stored form.
    IsoCase{"2026-03-05T14:07:09Z", "2026-03-05T14:07:09.000Z"},
    IsoCase{"2026-03-05T14:07Z", "2026-03-05T14:07:00.000Z"},
    IsoCase{"2026-03-05 14:07:09.1Z", "2026-03-05T14:07:09.100Z"},
    IsoCase{"2026-03-05T14:07:09.123456789Z", "2026-03-05T14:07:09.123456Z"},
    IsoCase{"2026-03-05T14:07:09,5Z", "2026-03-05T14:07:09.500Z"},
    IsoCase{"2026-03-05T14:07:09.123+02:00", "2026-03-05T12:07:09.123Z"},
    IsoCase{"2026-03-05T00:30:00-0130", "2026-03-05T02:00:00.000Z"},
    IsoCase{"2026-03-05T23:30:00.000-01", "2026-03-06T00:30:00.000Z"},
    IsoCase{"2026-03-05", "2026-03-05T00:00:00.000"},
    // Not dates.
    IsoCase{"", nullptr},
    IsoCase{"yesterday", nullptr},
    IsoCase{"2026-02-30T00:00:00Z", nullptr},
    IsoCase{"2026-13-01T00:00:00Z", nullptr},
    IsoCase{"2026-03-05T24:00:00Z", nullptr},
    IsoCase{"2026-03-05T12:60:00Z", nullptr},
    IsoCase{"2026-03-05T12:00:60Z", nullptr},
    IsoCase{"2026-03-05T12:00:00.Z", nullptr},
    IsoCase{"2026-03-05T12:00:00ZZ", nullptr},
    IsoCase{"2026-03-05T12:00:00+2", nullptr},
    IsoCase{"2026-3-5T12:00:00Z", nullptr},
    IsoCase{"0000-01-01T00:00:00Z", nullptr},
    IsoCase{"0001-01-01T00:30:00+01:00", nullptr},
    IsoCase{"9999-12-31T23:30:00-01:00", nullptr},
    IsoCase{"Thu, 05 Mar 2026 14:07:09 +0000", nullptr}));

TEST(DateTime, MicrosecondsSurviveConversions)
{
    const qint64 micros = 1772719629123456;  // 2026-03-05T14:07:09.123456Z
    const DateTime utc = DateTime::fromMicrosSinceEpoch(micros, true);
    EXPECT_EQ(utc.toIso8601(), QStringLiteral("2026-03-05T14:07:09.123456Z"));
    // The count is 1772719629123 whole milliseconds plus 456 microseconds, and extraMicros returns
    // that rest.
    EXPECT_EQ(utc.extraMicros(), 456);
    EXPECT_EQ(utc.toLocal().toMicrosSinceEpoch(), micros);
    EXPECT_FALSE(utc.toLocal().isUtc());
    EXPECT_EQ(utc.toLocal().toUtc(), utc);

    // A negative count has to round down: -1 is second -1 plus 999999 microseconds, where plain
    // integer division would give second 0.
    const DateTime beforeEpoch = DateTime::fromMicrosSinceEpoch(-1, true);
    EXPECT_EQ(beforeEpoch.toIso8601(), QStringLiteral("1969-12-31T23:59:59.999999Z"));
    EXPECT_EQ(beforeEpoch.toMicrosSinceEpoch(), -1);
}

TEST(DateTime, EqualityIncludesTheZoneButOrderIsByInstant)
{
    const DateTime utc = DateTime::fromMicrosSinceEpoch(1000, true);
    EXPECT_NE(utc, utc.toLocal());
    // Both sides hold count 1000, so the first is not less than the second although the two are
    // unequal.
    EXPECT_FALSE(utc < utc.toLocal());
    EXPECT_TRUE(utc < DateTime::fromMicrosSinceEpoch(1001, false));
}

TEST(DateTime, CurrentTimeHasTheRequestedZone)
{
    EXPECT_TRUE(DateTime::currentUtc().isUtc());
    EXPECT_FALSE(DateTime::currentLocal().isUtc());
    EXPECT_TRUE(DateTime::currentLocal().isValid());
    EXPECT_FALSE(DateTime().isValid());
    EXPECT_TRUE(DateTime().toIso8601().isEmpty());
}

} // namespace
