// Painting of the reading chart with QPainter: value grid, minute marks, the reading as a line that
// breaks where no number arrived, and the calibration-gas concentration as a dashed line.
#include "screens/reading_chart.h"

#include "model/reading.h"
#include "model/text_table.h"
#include "screens/screen_texts.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// A pause longer than this (a calibration run, a lost reply) breaks the line.
constexpr qint64 GapMs = 5000;

const QColor ReadingColour(0, 0, 192);
const QColor CalGasColour(230, 110, 0);
const QColor OffScaleMark(220, 0, 0);
const QColor GridColour(222, 222, 222);
const QColor AxisColour(120, 120, 120);

// 1, 2 or 5 times a power of ten, at least raw.
double NiceStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * 0.999) return m * power;
    return 10.0 * power;
}

} // namespace

ReadingChart::ReadingChart(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chtReading"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ReadingChart::setSpanSeconds(int seconds) {
    spanSeconds_ = std::max(10, seconds);
    update();
}

void ReadingChart::setDecimals(qint16 decimals) {
    decimals_ = decimals;
    update();
}

void ReadingChart::setUnit(const QString& unit) {
    unit_ = unit;
    update();
}

void ReadingChart::setCalibrationGas(float value) {
    calibrationGas_ = value;
    update();
}

bool ReadingChart::Plottable(float value) {
    return std::isfinite(value) && !IsStatusCode(value);
}

bool ReadingChart::OffScale(float value) {
    // Every status but "no data": those say the gas is not where a number could show it.
    return IsStatusCode(value) && value != NoDataValue && value != 65535.0f;
}

QColor ReadingChart::OffScaleColour() {
    return OffScaleMark;
}

void ReadingChart::AddSample(const QDateTime& at, float value) {
    // A clock set back would fold the line over itself: start afresh instead.
    if (!samples_.empty() && at < samples_.back().at) samples_.clear();
    samples_.push_back({at, value});
    const QDateTime oldest = at.addSecs(-spanSeconds_);
    // Keep one sample beyond the left edge so the line enters the chart from it.
    while (samples_.size() > 2 && samples_[1].at < oldest)
        samples_.pop_front();
    update();
}

void ReadingChart::Clear() {
    samples_.clear();
    update();
}

int ReadingChart::VisibleSeconds() const {
    const qint64 history = samples_.empty() ? 0 : samples_.front().at.secsTo(samples_.back().at);
    const int minutes = int(std::max<qint64>(1, (history + 59) / 60));
    return std::min(spanSeconds_, minutes * 60);
}

ReadingChart::Range ReadingChart::ValueRange() const {
    double low = INFINITY, high = -INFINITY;
    for (const Sample& s : samples_)
        if (Plottable(s.value)) {
            low = std::min(low, double(s.value));
            high = std::max(high, double(s.value));
        }
    if (calibrationGas_ >= 0) {
        low = std::min(low, double(calibrationGas_));
        high = std::max(high, double(calibrationGas_));
    }
    if (!std::isfinite(low)) low = high = 0;
    const bool nonNegative = low >= 0;
    // At least ten display steps tall, so the last digit's flicker does not fill the chart.
    const double minimumSpan = 10.0 * std::pow(10.0, -std::clamp<int>(decimals_, 0, 3));
    const double span = std::max(high - low, minimumSpan);
    const double middle = (low + high) / 2;
    low = middle - span * 0.55;
    high = middle + span * 0.55;
    if (nonNegative && low < 0) {
        high -= low;
        low = 0;
    }
    const double step = NiceStep((high - low) / 4);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QSize ReadingChart::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() * 10};
}

QSize ReadingChart::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 24, fontMetrics().height() * 6};
}

void ReadingChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setRenderHint(QPainter::Antialiasing, true);

    const QFontMetrics fm = fontMetrics();
    const Range range = ValueRange();
    const int labelDecimals = range.step >= 1 ? 0 : std::min(3, int(std::ceil(-std::log10(range.step))));
    const auto valueText = [&](double v) { return FormatReading(float(v), qint16(labelDecimals)); };

    int labelWidth = 0;
    for (double v = range.low; v <= range.high + range.step / 2; v += range.step)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(valueText(v)));
    const int pad = fm.height() / 2;
    const QRect plot(pad + labelWidth + pad / 2, pad + fm.height(),
                     width() - (pad + labelWidth + pad / 2) - pad, height() - 2 * pad - 2 * fm.height());
    if (plot.width() < 10 || plot.height() < 10) return;
    p.fillRect(plot, Qt::white);

    // Caption: what is drawn, in which unit.
    p.setPen(palette().color(QPalette::WindowText));
    QString caption = LoadText(screen_text::ChartReading);
    if (!unit_.trimmed().isEmpty()) caption += QStringLiteral(" (%1)").arg(unit_.trimmed());
    p.drawText(QRect(plot.left(), pad / 2, plot.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               caption);

    const auto yOf = [&](double v) {
        return plot.bottom() - (v - range.low) / (range.high - range.low) * plot.height();
    };
    const QDateTime right = samples_.empty() ? QDateTime() : samples_.back().at;
    const int visible = VisibleSeconds();
    const auto xOf = [&](const QDateTime& at) {
        const double ago = at.msecsTo(right) / 1000.0;
        return plot.right() - ago / visible * plot.width();
    };

    // Value grid and labels.
    for (double v = range.low; v <= range.high + range.step / 2; v += range.step) {
        const double y = yOf(v);
        p.setPen(GridColour);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(AxisColour);
        p.drawText(QRectF(pad / 2.0, y - fm.height() / 2.0, labelWidth + pad / 2.0, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, valueText(v));
    }
    // Time marks counted back from the newest sample: every 30 s over a short history, else
    // every minute or two.
    const int every = visible <= 120 ? 30 : visible <= 300 ? 60 : 120;
    for (int ago = 0; ago <= visible; ago += every) {
        const double x = plot.right() - double(ago) / visible * plot.width();
        p.setPen(GridColour);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(AxisColour);
        const QString label = ago == 0     ? LoadText(screen_text::ChartNow)
                              : every < 60 ? LoadText(screen_text::ChartSeconds, ago)
                                           : LoadText(screen_text::ChartMinutes, ago / 60);
        const int w = fm.horizontalAdvance(label);
        const double left = std::clamp(x - w / 2.0, double(plot.left()), double(plot.right() - w + 1));
        p.drawText(QRectF(left, plot.bottom() + 2, w, fm.height()), Qt::AlignCenter, label);
    }

    p.save();
    p.setClipRect(plot.adjusted(0, -1, 1, 1));
    // Calibration gas.
    if (calibrationGas_ >= 0) {
        const double y = yOf(calibrationGas_);
        p.setPen(QPen(CalGasColour, 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    // Reading.
    QPainterPath path;
    bool drawing = false;
    QDateTime previous;
    for (const Sample& s : samples_) {
        if (!Plottable(s.value) || (drawing && previous.msecsTo(s.at) > GapMs)) drawing = false;
        if (Plottable(s.value)) {
            const QPointF point(xOf(s.at), yOf(s.value));
            if (drawing)
                path.lineTo(point);
            else
                path.moveTo(point);
            drawing = true;
        }
        previous = s.at;
    }
    p.setPen(QPen(ReadingColour, 2));
    p.drawPath(path);
    if (!samples_.empty() && Plottable(samples_.back().value)) {
        p.setBrush(ReadingColour);
        p.drawEllipse(QPointF(xOf(samples_.back().at), yOf(samples_.back().value)), 3, 3);
    }
    // Off-scale readings: a mark at the top edge, and the newest one's text beside it.
    p.setPen(Qt::NoPen);
    p.setBrush(OffScaleMark);
    const double mark = std::max(4, fm.height() / 3);
    for (const Sample& s : samples_) {
        if (!OffScale(s.value)) continue;
        const double x = xOf(s.at);
        p.drawPolygon(QPolygonF({QPointF(x - mark, plot.top()), QPointF(x + mark, plot.top()),
                                 QPointF(x, plot.top() + 1.5 * mark)}));
    }
    if (!samples_.empty() && OffScale(samples_.back().value)) {
        const QString text = FormatReading(samples_.back().value, decimals_);
        const int w = fm.horizontalAdvance(text);
        p.setPen(OffScaleMark);
        p.drawText(QRectF(plot.right() - w - 2 * mark, plot.top() + 1, w, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // The calibration gas's label goes on top of the reading.
    if (calibrationGas_ >= 0) {
        const double y = yOf(calibrationGas_);
        p.setPen(CalGasColour);
        const QString label = LoadText(screen_text::ChartCalGas, FormatReading(calibrationGas_, decimals_));
        const int w = fm.horizontalAdvance(label);
        const double top = y - fm.height() - 1 < plot.top() ? y + 2 : y - fm.height() - 1;
        // On a light backing, so a reading that runs along the line leaves it readable.
        const QRectF box(plot.left() + 4, top, w + 6, fm.height());
        p.fillRect(box, QColor(255, 255, 255, 220));
        p.drawText(box.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.restore();

    p.setPen(AxisColour);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}
