// Date-times as the instrument record keeps them: days since 1899-12-30 as a double,
// the fraction being the time of day. Day 0 and day -101 are meaningful markers.
// The present time comes from one clock that tests can set.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

using DateTime = double;

// Conversions to and from Qt's local date-time.
DateTime ToDateTime(const QDateTime& dt);
DateTime ToDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
QDateTime FromDateTime(DateTime value);

// True for a date that can stand for a real reading: year 2000 or later and a positive day count.
bool IsRealDate(DateTime value);

// "yyyy/mm/dd hh:nn:ss", the form used in every file.
QString FormatFileDate(DateTime value);
// Parses the file form; returns false and leaves out untouched when the text is not a valid date.
bool ParseFileDate(const QString& text, DateTime& out);
// The system's general date format, as log lines show dates.
QString FormatGeneralDate(DateTime value);
// The present time in the general date format: the date every log line carries.
QString DateText();

// The present time. Tests replace the source with SetClock and restore it with SetClock({}).
QDateTime CurrentDateTime();
DateTime Now();
void SetClock(std::function<QDateTime()> source);
