// Cell conventions the three grids share: red marks invalid data, a grey background marks a
// read-only cell, sizes are given in twips, and the leading-space count of a name.
#pragma once

#include <QColor>
#include <QString>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

inline const QColor InvalidColour(255, 0, 0);
inline const QColor ValidColour(255, 255, 255);
inline const QColor ReadOnlyColour(212, 208, 200);

// The cell's item, created empty when missing.
QTableWidgetItem* CellItem(QTableWidget* grid, int row, int column);
void SetCellText(QTableWidget* grid, int row, int column, const QString& text);
QString CellText(const QTableWidget* grid, int row, int column);

// A cell that cannot be edited; readOnlyColour paints it as such.
void SetFixed(QTableWidget* grid, int row, int column, bool readOnlyColour);

void SetCellColour(QTableWidget* grid, int row, int column, const QColor& colour);
bool IsRedCell(const QTableWidget* grid, int row, int column);

int TwipsToPixels(const QWidget* widget, int twips);
// Width of a row-number column: the given twips, widened so three digits fit in the grid's font.
int NumberColumnWidth(const QTableWidget* grid, int twips);

// Blanks before the first other character; a text of blanks only counts all of them.
int LeadingSpaceCount(const QString& text);
