// The colour of a date that falls due.
#include "app/date_colour.h"
#include "app_support.h"

#include <gtest/gtest.h>

TEST(DateColour, DueDateColour) {
    SetClock([] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0)); });
    const DateTime calibrated = ToDateTime(2024, 5, 1);
    EXPECT_EQ(DueDateColour(calibrated, 20, 5), QColor(255, 0, 0));   // due 21 May: past
    EXPECT_EQ(DueDateColour(calibrated, 33, 5), QColor(255, 128, 0)); // due 3 June: within 5 days
    EXPECT_EQ(DueDateColour(calibrated, 90, 5), QColor(0, 0, 0));
    EXPECT_EQ(DueDateColour(-101, 0, 5), QColor(0, 0, 0));
    SetClock({});
}
