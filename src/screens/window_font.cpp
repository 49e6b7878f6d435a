// Configured font to Qt font.
#include "screens/window_font.h"

#include "records/config.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

// Starts from the application font so an unset field keeps its default: an empty name keeps the
// family, and a size of zero or less keeps the point size. The four style flags are always
// applied.
QFont ToQFont(const SharedFont& shared) {
    QFont font = QApplication::font();
    if (!shared.name.isEmpty()) font.setFamily(shared.name);
    if (shared.size > 0) font.setPointSizeF(shared.size);
    font.setBold(shared.bold);
    font.setItalic(shared.italic);
    font.setUnderline(shared.underline);
    font.setStrikeOut(shared.strikethrough);
    return font;
}

void ApplySharedFont(QWidget& window, const SharedFont& shared) {
    window.setFont(ToQFont(shared));
}

void ResizeWithinScreen(QWidget& window, QSize wanted) {
    // Without a screen the wanted size is used unchanged; with one, each side is capped at 95% of
    // the available area, e.g. 2000 wide on a 1920-wide area becomes 1824.
    if (const QScreen* screen = window.screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 0.95);
    window.resize(wanted);
}
