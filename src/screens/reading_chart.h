// A small live chart of the instrument's reading over the last minutes, with the calibration-gas
// concentration drawn as a line, so the person calibrating sees whether the reading has settled.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <deque>

class ReadingChart : public QWidget {
    Q_OBJECT
public:
    struct Sample {
        QDateTime at;
        float value;
    };
    struct Range {
        double low;
        double high;
        double step; // distance between value grid lines
    };

    explicit ReadingChart(QWidget* parent = nullptr);

    // How far back the chart looks at most; older samples are dropped.
    void setSpanSeconds(int seconds);
    int SpanSeconds() const { return spanSeconds_; }
    // The time the chart shows: the history so far in whole minutes, at most the span, so a short
    // history fills the width instead of hiding at its right edge.
    int VisibleSeconds() const;
    void setDecimals(qint16 decimals);
    void setUnit(const QString& unit);
    // The concentration the reading should settle at; a negative value draws no line.
    void setCalibrationGas(float value);
    float CalibrationGas() const { return calibrationGas_; }

    // A status code (no number) breaks the line instead of being drawn; one that says the gas is
    // off the scale (OVER, *****, a failure) is marked at the top of the chart.
    void AddSample(const QDateTime& at, float value);
    void Clear();
    const std::deque<Sample>& Samples() const { return samples_; }

    // The value range the chart shows for its samples and calibration gas.
    Range ValueRange() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QColor OffScaleColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static bool Plottable(float value);
    static bool OffScale(float value);

    std::deque<Sample> samples_;
    int spanSeconds_ = 300;
    qint16 decimals_ = 0;
    QString unit_;
    float calibrationGas_ = -101.0f;
};
