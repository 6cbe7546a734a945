/*
 * Turns byte counts and dates into the short texts shown on screen. Month and weekday names come
 * from fixed English tables, so the system locale has no influence. Both date functions give an
 * empty result for an invalid date and otherwise convert the date and `now` to local time before
 * comparing calendar days.
 */
#include "model/display.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 4> kSizeUnits = {"B", "KB", "MB", "GB"};
constexpr qint64 kMicrosPerHour = 3'600'000'000;

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString hourAndMinute(const QTime& time)
{
    return twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

QString monthName(const QDate& date)
{
    // An invalid QDate has month 0, for which at() would throw, so callers check validity first.
    return QString::fromLatin1(kMonths.at(static_cast<size_t>(date.month() - 1)));
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Stops at GB, so 2048 GB shows as "2048.0 GB". Rounding comes after the unit is chosen:
    // 1048575 bytes is still below 1024 KB and shows as "1024.0 KB".
    while (value >= 1024 && unit < kSizeUnits.size() - 1) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 1);
    return number + u' ' + QString::fromLatin1(kSizeUnits.at(unit));
}

QString formatMessageDate(const DateTime& date, const DateTime& now)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocal().toQDateTime();
    const QDate today = now.toLocal().toQDateTime().date();
    // Calendar days, not elapsed time over 24 hours: a day cut short by a daylight-saving
    // change is still a whole day.
    const qint64 days = local.date().daysTo(today);
    // Zero or negative means today or a future day; both show only the time.
    if (days <= 0)
        return hourAndMinute(local.time());
    // The limit is six days back, since a message seven days old would carry today's weekday name.
    if (days < 7)
        return QString::fromLatin1(kWeekdays.at(static_cast<size_t>(local.date().dayOfWeek() - 1)));
    QString text = monthName(local.date()) + u' ' + QString::number(local.date().day());
    if (local.date().year() != today.year())
        text += QStringLiteral(", ") + QString::number(local.date().year());
    return text;
}

DetailedMessageDate formatMessageDateDetailed(const DateTime& date, const DateTime& now)
{
    if (!date.isValid())
        return {};
    const DateTime localDate = date.toLocal();
    const QDateTime local = localDate.toQDateTime();
    DetailedMessageDate result;
    result.absolute = QString::number(local.date().day()) + u' ' + monthName(local.date()) + u' '
        + QString::number(local.date().year()) + QStringLiteral(", ") + hourAndMinute(local.time());
    if (local.date() == now.toLocal().toQDateTime().date()) {
        // Whole hours, rounded down: 119 minutes gives "1 hour ago". A message dated later today
        // would come out negative, so it is held at 0 and reads "less than 1 hour ago".
        const qint64 hours = std::max<qint64>(0, (now.toMicrosSinceEpoch() - localDate.toMicrosSinceEpoch()) / kMicrosPerHour);
        if (hours == 0)
            result.relative = QStringLiteral("less than 1 hour ago");
        else
            result.relative = QString::number(hours) + (hours == 1 ? QStringLiteral(" hour ago") : QStringLiteral(" hours ago"));
    }
    return result;
}

} // namespace corvane
