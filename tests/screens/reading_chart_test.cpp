// The reading chart's bookkeeping: how much history it keeps and shows, and the value range it
// draws for the reading and the calibration gas.
#include "screens/reading_chart.h"

#include <QImage>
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

// Pixels of the mark colour in the top or bottom band of the chart, right half.
int MarkPixels(const QImage& image, bool top) {
    int n = 0;
    const int band = image.height() / 4;
    for (int y = top ? 0 : image.height() - band; y < (top ? band : image.height()); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            if (image.pixelColor(x, y) == ReadingChart::OffScaleColour()) ++n;
    return n;
}

TEST(ReadingChart, OffScaleReadingsAreMarkedAtTheTopNotDrawnAsValues) {
    const auto render = [](const std::vector<float>& values) {
        ReadingChart chart;
        chart.resize(400, 200);
        for (size_t i = 0; i < values.size(); ++i)
            chart.AddSample(Start.addSecs(qint64(i)), values[i]);
        QImage image(chart.size(), QImage::Format_ARGB32);
        chart.render(&image);
        return image;
    };
    EXPECT_EQ(MarkPixels(render({5, 5, 5}), true), 0);
    for (const float code : {-107.0f, -121.0f, -132.0f}) {
        const QImage image = render({5, 5, code});
        EXPECT_GT(MarkPixels(image, true), 0) << code;
        EXPECT_EQ(MarkPixels(image, false), 0) << code;
    }
    // No data is a gap, not an alarm.
    EXPECT_EQ(MarkPixels(render({5, 5, -101.0f}), true), 0);
}
