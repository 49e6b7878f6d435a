// The configured font as a Qt font, so each screen applies the same face and size as the main
// window when it loads.
#pragma once

#include <QFont>

struct SharedFont;
class QWidget;

QFont ToQFont(const SharedFont& shared);
// Sets the font on the window; its controls inherit it.
void ApplySharedFont(QWidget& window, const SharedFont& shared);
