#pragma once
// Day numbers (see data/day_number.h) to and from Qt's date-times, in local time.

#include <QDateTime>

#include "data/day_number.h"

namespace ergolux {

inline QDate DateTimeEpoch() { return QDate(1899, 12, 30); }

inline double QDateTimeToDateTime(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    return JoinDayNumber(DateTimeEpoch().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

inline double NowAsDateTime() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }

// Rounded to the millisecond as a whole, so never a 24th hour.
inline QDateTime DateTimeToQDateTime(double dateTime) {
    const DayAndTime t = SplitDayNumber(dateTime);
    return QDateTime(DateTimeEpoch().addDays(t.day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(t.millisecond)));
}

}  // namespace ergolux
