#pragma once
// A point in time as stored in mail records: microsecond precision, and either UTC or
// the machine's local time (the stored text says which: a trailing "Z" or no zone).
// QDateTime alone keeps only milliseconds, so the extra microseconds ride alongside.

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

class DateTime {
public:
    DateTime() = default;

    /// `dateTime` must be UTC or local time; `extraMicros` (0..999) adds to its milliseconds.
    static DateTime fromQDateTime(const QDateTime& dateTime, int extraMicros = 0);
    static DateTime fromMicrosSinceEpoch(qint64 micros, bool utc);
    static DateTime currentUtc();
    static DateTime currentLocal();

    /// ISO 8601 as stored: "2026-03-05T14:07:09.123Z", "2026-03-05T14:07:09.123456" (local).
    /// Parsing also accepts fewer or more fraction digits, no fraction, a space for "T",
    /// and "+hh:mm" offsets (converted to UTC). None for anything else, and for instants
    /// outside the years 1 to 9999, which the stored form cannot write.
    static std::optional<DateTime> parseIso8601(QStringView text);
    QString toIso8601() const;

    bool isValid() const { return m_dateTime.isValid(); }
    bool isUtc() const { return m_dateTime.timeSpec() == Qt::UTC; }
    DateTime toUtc() const;
    DateTime toLocal() const;

    /// Millisecond precision view, for display and arithmetic with Qt types.
    QDateTime toQDateTime() const { return m_dateTime; }
    int extraMicros() const { return m_extraMicros; }
    qint64 toMicrosSinceEpoch() const;

    DateTime addDays(qint64 days) const;

    friend bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.m_dateTime == b.m_dateTime && a.m_dateTime.timeSpec() == b.m_dateTime.timeSpec()
            && a.m_extraMicros == b.m_extraMicros;
    }
    /// Ordered by instant.
    friend bool operator<(const DateTime& a, const DateTime& b)
    {
        return a.toMicrosSinceEpoch() < b.toMicrosSinceEpoch();
    }

private:
    QDateTime m_dateTime;
    int m_extraMicros = 0;
};

} // namespace corvane
