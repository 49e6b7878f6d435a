// The reading chart's bookkeeping: how much history it keeps and shows, and the value range it
// draws for the reading and the calibration gas.
#include "screens/reading_chart.h"

#include <gtest/gtest.h>

namespace {
const QDateTime Start(QDate(2024, 5, 14), QTime(10, 0));
}

TEST(ReadingChart, KeepsAndShowsTheRecentHistory) {
    ReadingChart chart;
    chart.setSpanSeconds(300);
    chart.AddSample(Start, 1);
    EXPECT_EQ(chart.VisibleSeconds(), 60);
    chart.AddSample(Start.addSecs(90), 2);
    EXPECT_EQ(chart.VisibleSeconds(), 120); // a short history fills the width in whole minutes
    chart.AddSample(Start.addSecs(400), 3);
    chart.AddSample(Start.addSecs(800), 4);
    // One sample before the visible span stays, so the line enters from the left edge.
    ASSERT_EQ(chart.Samples().size(), 2u);
    EXPECT_EQ(chart.Samples().front().value, 3.0f);
    EXPECT_EQ(chart.VisibleSeconds(), 300);

    // A clock set back starts the history afresh rather than folding the line over itself.
    chart.AddSample(Start, 5);
    ASSERT_EQ(chart.Samples().size(), 1u);
    EXPECT_EQ(chart.Samples().front().value, 5.0f);
}

TEST(ReadingChart, RangeCoversReadingAndCalibrationGas) {
    ReadingChart chart;
    chart.setDecimals(0);
    chart.AddSample(Start, 3);
    chart.AddSample(Start.addSecs(1), -107.0f); // "OVER": a status, not a value
    chart.setCalibrationGas(50);
    ReadingChart::Range range = chart.ValueRange();
    EXPECT_EQ(range.low, 0.0);
    EXPECT_GE(range.high, 50.0);
    EXPECT_LT(range.high, 100.0);

    // Without a calibration gas a flat reading still gets ten display steps of room.
    chart.setCalibrationGas(-101.0f);
    chart.setDecimals(1);
    chart.Clear();
    chart.AddSample(Start, 20.9f);
    range = chart.ValueRange();
    EXPECT_LE(range.low, 20.4);
    EXPECT_GE(range.high, 21.4);
    EXPECT_GT(range.step, 0.0);
}
