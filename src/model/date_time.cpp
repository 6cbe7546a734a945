/*
 * Converts between stored ISO 8601 text, microsecond counts since 1970 and DateTime values. A
 * value is a QDateTime good to the millisecond plus 0 to 999 extra microseconds, and each
 * conversion has to split or rejoin the two parts consistently. Parsing moves one cursor through
 * date, optional time and optional zone, and gives none at the first mismatch. Whether a value is
 * UTC or local travels in the QDateTime's time spec, which decides if a "Z" is written.
 */
#include "model/date_time.h"

#include <algorithm>
#include <chrono>

namespace corvane {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;

// Floor division, so that instants before 1970 keep their sub-millisecond part positive.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates towards zero, so -1 / 1000 gives 0; the correction makes it -1, and
    // fromMicrosSinceEpoch(-1) then stores -1 ms plus 999 extra microseconds.
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 systemMicrosNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A strict reader of the ISO 8601 forms our records use: a cursor over the text that
// fails rather than guesses.
class IsoReader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit IsoReader(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end this gives a null QChar, which is no digit and none of the characters looked for
    // here, so take() and digits() fail there without a bounds check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }

    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    /// Exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        // A failure leaves the cursor after the digits already read, so callers must give up
        // rather than try another form from there.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
            ++m_pos;
        }
        return value;
    }

    /// One or more digits of a decimal fraction, as microseconds (digits past the sixth ignored).
    std::optional<int> fractionMicros()
    {
        int micros = 0;
        int count = 0;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
            // Digits past the sixth are consumed but cut off, not rounded: "1234567" gives 123456.
            if (count < 6)
                micros = micros * 10 + (peek().unicode() - u'0');
            ++count;
            ++m_pos;
        }
        if (count == 0)
            return std::nullopt;
        // Scales short fractions up to six digits: ".5" is read as 5 and becomes 500000.
        for (int i = count; i < 6; ++i)
            micros *= 10;
        return micros;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// `present` separates a text without a zone, which means local time, from an explicit zero offset,
// which means UTC.
struct ParsedZone {
    bool present = false;
    int offsetSeconds = 0;
};

std::optional<ParsedZone> readZone(IsoReader& reader)
{
    if (reader.atEnd())
        return ParsedZone{};
    if (reader.take(u'Z') || reader.take(u'z'))
        return ParsedZone{true, 0};
    int sign = 0;
    if (reader.take(u'+'))
        sign = 1;
    else if (reader.take(u'-'))
        sign = -1;
    else
        return std::nullopt;
    const auto hours = reader.digits(2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (!reader.atEnd()) {
        // The colon and the minutes are optional: "+05:30", "+0530" and "+05" pass, while "+05:"
        // fails because two digits must follow.
        reader.take(u':');
        const auto parsed = reader.digits(2);
        if (!parsed || *parsed > 59)
            return std::nullopt;
        minutes = *parsed;
    }
    // The sign covers the minutes too: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return ParsedZone{true, sign * (*hours * 3600 + minutes * 60)};
}

} // namespace

DateTime DateTime::fromQDateTime(const QDateTime& dateTime, int extraMicros)
{
    DateTime result;
    if (!dateTime.isValid())
        return result;
    const Qt::TimeSpec spec = dateTime.timeSpec();
    // The stored text can only express UTC or local time, so other time specs are converted to
    // UTC, keeping the instant.
    result.m_dateTime = (spec == Qt::UTC || spec == Qt::LocalTime) ? dateTime : dateTime.toUTC();
    // A value outside 0..999 would spill into the milliseconds and break the three-digit suffix
    // toIso8601 writes.
    result.m_extraMicros = std::clamp(extraMicros, 0, 999);
    return result;
}

DateTime DateTime::fromMicrosSinceEpoch(qint64 micros, bool utc)
{
    const qint64 millis = floorDiv(micros, kMicrosPerMilli);
    DateTime result;
    result.m_dateTime = QDateTime::fromMSecsSinceEpoch(millis, utc ? Qt::UTC : Qt::LocalTime);
    // Floor division keeps this remainder within 0..999 for negative counts as well.
    result.m_extraMicros = static_cast<int>(micros - millis * kMicrosPerMilli);
    return result;
}

DateTime DateTime::currentUtc()
{
    return fromMicrosSinceEpoch(systemMicrosNow(), true);
}

DateTime DateTime::currentLocal()
{
    return fromMicrosSinceEpoch(systemMicrosNow(), false);
}

std::optional<DateTime> DateTime::parseIso8601(QStringView text)
{
    IsoReader reader(text);
    const auto year = reader.digits(4);
    if (!year || !reader.take(u'-'))
        return std::nullopt;
    const auto month = reader.digits(2);
    if (!month || !reader.take(u'-'))
        return std::nullopt;
    const auto day = reader.digits(2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    // QDate has no year 0 and rolls nothing over: an impossible date is invalid here.
    if (*year == 0 || !date.isValid())
        return std::nullopt;

    int hour = 0;
    int minute = 0;
    int second = 0;
    int micros = 0;
    // The time may be missing, which leaves midnight, but once a separator is taken, hours and
    // minutes are required; seconds and fraction stay optional. A zone may also directly follow
    // the date.
    if (reader.take(u'T') || reader.take(u't') || reader.take(u' ')) {
        const auto h = reader.digits(2);
        if (!h || !reader.take(u':'))
            return std::nullopt;
        const auto m = reader.digits(2);
        if (!m)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (reader.take(u':')) {
            const auto s = reader.digits(2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (reader.take(u'.') || reader.take(u',')) {
                const auto fraction = reader.fractionMicros();
                if (!fraction)
                    return std::nullopt;
                micros = *fraction;
            }
        }
        // Leap seconds (":60") and "24:00" are refused.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    const auto zone = readZone(reader);
    if (!zone || !reader.atEnd())
        return std::nullopt;

    // The fraction is split here: 123456 puts 123 ms into the QTime and leaves 456 for the extra
    // microseconds.
    const QTime time(hour, minute, second, micros / 1000);
    QDateTime dateTime;
    if (zone->present) {
        // The offset is subtracted to reach UTC: "14:00+02:00" becomes 12:00. Offsets are whole
        // minutes, so the fraction is unaffected.
        dateTime = QDateTime(date, time, Qt::UTC).addSecs(-zone->offsetSeconds);
    } else {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    }
    // An offset can carry a date past year 1 or 9999, which the stored form cannot hold.
    if (!dateTime.isValid() || dateTime.date().year() < 1 || dateTime.date().year() > 9999)
        return std::nullopt;
    DateTime result;
    result.m_dateTime = dateTime;
    result.m_extraMicros = micros % 1000;
    return result;
}

QString DateTime::toIso8601() const
{
    if (!isValid())
        return {};
    const QDate date = m_dateTime.date();
    const QTime time = m_dateTime.time();
    // Zero padding matters because parseIso8601 reads fixed digit counts for the date and time
    // fields.
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'))
                       .arg(time.msec(), 3, 10, QLatin1Char('0'));
    // Padded to three digits so they continue the milliseconds: 123 ms and 45 extra give
    // ".123045". With no extra part the fraction stays at three digits.
    if (m_extraMicros != 0)
        text += QStringLiteral("%1").arg(m_extraMicros, 3, 10, QLatin1Char('0'));
    if (isUtc())
        text += QLatin1Char('Z');
    return text;
}

DateTime DateTime::toUtc() const
{
    // Copying first carries the extra microseconds along; a change of zone never alters them.
    DateTime result = *this;
    result.m_dateTime = m_dateTime.toUTC();
    return result;
}

DateTime DateTime::toLocal() const
{
    DateTime result = *this;
    result.m_dateTime = m_dateTime.toLocalTime();
    return result;
}

qint64 DateTime::toMicrosSinceEpoch() const
{
    // Qt counts from the UTC epoch whatever the time spec, so UTC and local values of one instant
    // give the same number, which operator< relies on.
    return m_dateTime.toMSecsSinceEpoch() * kMicrosPerMilli + m_extraMicros;
}

DateTime DateTime::addDays(qint64 days) const
{
    DateTime result = *this;
    // Steps calendar days in the value's own time spec, so a local time keeps its clock reading
    // across a daylight-saving change where that reading exists.
    result.m_dateTime = m_dateTime.addDays(days);
    return result;
}

} // namespace corvane
