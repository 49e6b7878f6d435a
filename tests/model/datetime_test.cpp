/*
 * Tests the DateTime value, a day count whose fraction is the time of day. The tests cover its
 * conversion to and from QDateTime, the slash form used in files, the replaceable clock and the
 * locale-dependent general form that log lines use. Each test that sets the clock or the default
 * locale puts it back at its end.
 */
#include "model/datetime.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(DateTime, DayCountFromEpoch) {
    // The epoch date is day 0.0, a date two days later is 2.0, and noon adds 0.5 to its day.
    EXPECT_DOUBLE_EQ(ToDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(ToDateTime(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(ToDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    EXPECT_EQ(FromDateTime(36526.5), QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    EXPECT_EQ(FromDateTime(ToDateTime(2026, 12, 12, 23, 59, 59)),
              QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59)));
    // A value of -101 and the day before the checked boundary are not real dates, while the
    // boundary day itself is.
    EXPECT_FALSE(IsRealDate(-101.0));
    EXPECT_FALSE(IsRealDate(ToDateTime(1999, 12, 31)));
    EXPECT_TRUE(IsRealDate(ToDateTime(2000, 1, 1)));
}

TEST(DateTime, FileFormRoundTrip) {
    const DateTime d = ToDateTime(2024, 2, 29, 7, 5, 9);
    EXPECT_EQ(FormatFileDate(d), "2024/02/29 07:05:09");
    DateTime back = 0;
    ASSERT_TRUE(ParseFileDate("2024/02/29 07:05:09", back));
    EXPECT_DOUBLE_EQ(back, d);
    // Text for a day the calendar lacks is refused just like unparseable text.
    EXPECT_FALSE(ParseFileDate("2023/02/29 07:05:09", back));
    EXPECT_FALSE(ParseFileDate("garbage", back));
}

TEST(DateTime, ClockCanBeSet) {
    SetClock([] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); });
    EXPECT_EQ(CurrentDateTime(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    EXPECT_DOUBLE_EQ(Now(), ToDateTime(2030, 1, 2, 3, 4, 5));
    SetClock({});
    EXPECT_GE(CurrentDateTime().date().year(), 2024);
}

// Shown clocks keep their seconds in every locale, also where the short time form has none.
TEST(DateTime, GeneralFormKeepsSeconds) {
    const QLocale saved;
    const DateTime d = ToDateTime(2026, 12, 12, 19, 5, 7);
    for (const char* name : {"en_US", "de_DE", "ja_JP", "fr_FR", "C"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QString text = FormatGeneralDate(d);
        EXPECT_TRUE(text.contains(QLatin1String("05:07")) || text.contains(QLatin1String("5:07")))
            << name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("12")) && text.contains(QLatin1String("26")))
            << name << ": " << text.toStdString();
        // A value one second later (1/86400 of a day) must give different text, which proves the
        // seconds are shown.
        EXPECT_NE(text, FormatGeneralDate(d + 1.0 / 86400)) << name;
    }
    QLocale::setDefault(saved);
}

// Every log line's date comes from here: the set clock, in the general form, byte for byte.
TEST(DateTime, DateTextIsThePresentInTheGeneralForm) {
    const QLocale saved;
    SetClock([] { return QDateTime(QDate(2026, 12, 3), QTime(19, 5, 7)); });
    const struct {
        const char* locale;
        QString text;
    } cases[] = {{"C", "3 Dec 2026 19:05:07"}, {"de_DE", "03.12.26 19:05:07"}};
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(DateText(), c.text) << c.locale;
    }
    SetClock({});
    QLocale::setDefault(saved);
}
