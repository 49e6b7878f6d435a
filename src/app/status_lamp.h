// A round status lamp drawn in a fill and a border colour.
#pragma once

#include <QColor>
#include <QWidget>

struct LampColours {
    QColor fill;
    QColor border;
};

namespace Lamp {
// Each preset pairs a fill with a darker border of the same hue: green for On, grey for Off,
// yellow for Calibration, red for Error.
inline const LampColours On{QColor(0, 255, 0), QColor(0, 192, 0)};
inline const LampColours Off{QColor(160, 160, 160), QColor(128, 128, 128)};
inline const LampColours Calibration{QColor(255, 255, 0), QColor(192, 192, 0)};
inline const LampColours Error{QColor(254, 0, 0), QColor(192, 0, 0)};
} // namespace Lamp

class StatusLamp : public QWidget {
    Q_OBJECT
public:
    explicit StatusLamp(QWidget* parent = nullptr);
    void setColours(const LampColours& colours);
    LampColours colours() const { return colours_; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A new lamp is grey until setColours gives it other colours and repaints it.
    LampColours colours_ = Lamp::Off;
};
