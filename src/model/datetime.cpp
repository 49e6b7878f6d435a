/*
 * Converts between QDateTime and DateTime, a number of days counted from kEpoch with the time of
 * day as the fraction. It formats and parses these values as text, and supplies the current time
 * through a clock that SetClock can replace. Now and DateText read the time through
 * CurrentDateTime.
 */
#include "model/datetime.h"

#include <QLocale>
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
std::function<QDateTime()>& clockSource() {
    // It is empty until SetClock is called; while it is empty, CurrentDateTime uses the system
    // clock.
    static std::function<QDateTime()> source;
    return source;
}
} // namespace

DateTime ToDateTime(const QDateTime& dt) {
    // An invalid input gives 0, which is kEpoch at midnight.
    if (!dt.isValid()) return 0.0;
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    // The time of day becomes a fraction: 06:00 gives 0.25.
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the classic representation keeps the fraction positive.
    return days >= 0 ? days + frac : days - frac;
}

DateTime ToDateTime(int year, int month, int day, int hour, int minute, int second) {
    return ToDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

QDateTime FromDateTime(DateTime value) {
    // The number is split into whole days and the absolute fraction, which undoes the negative
    // encoding: -1.25 gives day -1 at 06:00.
    const double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    qint64 ms = std::llround(frac * 86400000.0);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can reach a full day, for example from a fraction of 0.9999999999. That case
    // becomes 0 ms of the next day, or of the previous day for negative values.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

bool IsRealDate(DateTime value) {
    // Zero, negative values and any value before the year 2000 count as no real date.
    return value > 0 && FromDateTime(value).date().year() >= 2000;
}

QString FormatFileDate(DateTime value) {
    return FromDateTime(value).toString("yyyy/MM/dd hh:mm:ss");
}

bool ParseFileDate(const QString& text, DateTime& out) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), "yyyy/MM/dd hh:mm:ss");
    // The second pattern accepts fields without leading zeros; out is left unchanged when neither
    // pattern matches.
    if (!dt.isValid()) dt = QDateTime::fromString(text.trimmed(), "yyyy/M/d h:m:s");
    if (!dt.isValid()) return false;
    out = ToDateTime(dt);
    return true;
}

QString FormatGeneralDate(DateTime value) {
    // The locale's short form, but with seconds: clocks shown side by side must differ visibly
    // when they differ by seconds, and short time forms usually stop at minutes.
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // A short format such as "HH:mm" becomes "HH:mm:ss". A short format without "mm" falls back to
    // the long format.
    if (!time.contains(QLatin1Char('s'))) {
        const qsizetype minutes = time.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            time.insert(minutes + 2, QLatin1String(":ss"));
        else
            time = locale.timeFormat(QLocale::LongFormat);
    }
    const QDateTime dt = FromDateTime(value);
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), time);
}

QDateTime CurrentDateTime() {
    const auto& source = clockSource();
    // Passing an empty function to SetClock brings back the system clock.
    return source ? source() : QDateTime::currentDateTime();
}

DateTime Now() {
    return ToDateTime(CurrentDateTime());
}

QString DateText() {
    return FormatGeneralDate(Now());
}

void SetClock(std::function<QDateTime()> source) {
    clockSource() = std::move(source);
}
