/*
 * Helpers over QTableWidget cells shared by the grids. The write helpers create a missing item
 * first, so callers can set text, flags or colours on any cell without checking. The read helpers
 * never create items and give empty text or false for a missing one. Validity lives only in the
 * painted background, which IsRedCell compares against InvalidColour.
 */
#include "factory/grid_cells.h"

#include <QStyle>
#include <QTableWidget>
#include <algorithm>

QTableWidgetItem* CellItem(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

void SetCellText(QTableWidget* grid, int row, int column, const QString& text) {
    CellItem(grid, row, column)->setText(text);
}

QString CellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void SetFixed(QTableWidget* grid, int row, int column, bool readOnlyColour) {
    QTableWidgetItem* item = CellItem(grid, row, column);
    // Only the editable flag is cleared, so the cell stays selectable and enabled but never opens
    // an editor.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (readOnlyColour) item->setBackground(ReadOnlyColour);
}

void SetCellColour(QTableWidget* grid, int row, int column, const QColor& colour) {
    CellItem(grid, row, column)->setBackground(colour);
}

bool IsRedCell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item && item->background().style() != Qt::NoBrush && item->background().color() == InvalidColour;
}

int TwipsToPixels(const QWidget* widget, int twips) {
    // 1440 twips make an inch: at 96 DPI, 400 twips give 400 * 96 / 1440 = 26 pixels, with the
    // fraction truncated.
    return twips * widget->logicalDpiX() / 1440;
}

int LeadingSpaceCount(const QString& text) {
    int n = 0;
    while (n < text.size() && text.at(n) == u' ')
        ++n;
    return n;
}

int NumberColumnWidth(const QTableWidget* grid, int twips) {
    const int margins = 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 8;
    // The wider of the two wins, so a large font never clips a three-digit row number.
    return std::max(TwipsToPixels(grid, twips),
                    grid->fontMetrics().horizontalAdvance(QStringLiteral("000")) + margins);
}
