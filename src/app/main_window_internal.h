// What the main window's source files share: the log colours and the busy cursor.
#pragma once

#include <QApplication>
#include <QColor>

namespace {

const QColor Green(0, 192, 0);
const QColor Red(255, 0, 0);
const QColor LinkBlue(0, 0, 192);
const QColor ConnectBlue(0, 0, 255);

// The hourglass for the length of a scope.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace
