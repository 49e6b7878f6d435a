// Painting of the status lamp.
#include "app/status_lamp.h"

#include <QPainter>

StatusLamp::StatusLamp(QWidget* parent)
    : QWidget(parent) {
    // Held at its 16 by 16 size hint, so no layout stretches the lamp.
    setFixedSize(sizeHint());
}

void StatusLamp::setColours(const LampColours& colours) {
    colours_ = colours;
    update();
}

void StatusLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours_.border, 2));
    painter.setBrush(colours_.fill);
    // Inset by 2 pixels so the 2-pixel antialiased border is not clipped at the widget's edge.
    painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
}
