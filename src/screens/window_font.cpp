// Configured font to Qt font.
#include "screens/window_font.h"

#include "records/config.h"

#include <QApplication>
#include <QWidget>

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
