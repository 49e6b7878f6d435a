// The configured font as a Qt font, so each screen applies the same face and size as the main
// window when it loads.
#pragma once

#include <QFont>
#include <QSize>

struct SharedFont;
class QWidget;

QFont ToQFont(const SharedFont& shared);
// Sets the font on the window; its controls inherit it.
void ApplySharedFont(QWidget& window, const SharedFont& shared);
// Resizes the window to the wanted size, but never beyond its screen: sizes that grow with the
// font would otherwise push buttons off a small screen.
void ResizeWithinScreen(QWidget& window, QSize wanted);
