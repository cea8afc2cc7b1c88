#pragma once
// Date-times as the meter and the measurement files keep them: days since 30 December 1899
// 00:00 local time, the fraction being the time of day.

#include <QDateTime>

#include <cmath>

namespace ergolux {

inline QDate DateTimeEpoch() { return QDate(1899, 12, 30); }

inline double QDateTimeToDateTime(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    return static_cast<double>(DateTimeEpoch().daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

inline double NowAsDateTime() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }

// Rounded to the millisecond.
inline QDateTime DateTimeToQDateTime(double dateTime) {
    const qint64 totalMs = static_cast<qint64>(std::llround(dateTime * 86400000.0));
    const qint64 dayMs = 86400000;
    qint64 days = totalMs / dayMs;
    qint64 ms = totalMs % dayMs;
    if (ms < 0) {
        ms += dayMs;
        --days;
    }
    return QDateTime(DateTimeEpoch().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

}  // namespace ergolux
