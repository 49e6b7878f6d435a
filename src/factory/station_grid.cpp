/*
 * Shows the instrument's station names as a numbered, fixed column beside an editable name column.
 * Edits go through a GridDelegate limited to 16 name characters. Each accepted edit copies the
 * cell into the working copy's station list and repaints the cell white or red by IsStationText.
 * Import does the same for a whole list, and HasInvalid reports whether any name cell is red.
 */
#include "factory/station_grid.h"

#include "factory/grid_cells.h"
#include "factory/grid_delegate.h"
#include "factory/station_file.h"
#include "model/instrument.h"
#include "model/validators.h"

#include <QHeaderView>
#include <QTableWidget>

StationGrid::StationGrid(QTableWidget* grid, clsInstrument& work,
                         std::function<void(const QString&)> editTextChanged, QObject* parent)
    : QObject(parent)
    , m_grid(grid)
    , m_work(work) {
    CellRules rules;
    // The same limit bounds typing and pasting.
    rules.maxLength = [](const QModelIndex&) { return 16; };
    rules.keyRule = [](const QModelIndex&, QChar key, const QString&) { return IsNameChar(key); };
    rules.allowed = [](const QModelIndex&) {
        return QStringLiteral("up to 16 of A-Z, a-z, 0-9, blank, '-', '_', '/', '<', '>'");
    };
    rules.committed = [this](const QModelIndex& index) {
        const int row = index.row();
        const QString text = CellText(m_grid, row, NameColumn);
        // The working copy is written only when the name differs from the stored one.
        if (text != m_work.StationList(row)) m_work.setStationList(row, text);
        paintValidity(row);
    };
    rules.editTextChanged = std::move(editTextChanged);
    m_delegate = new GridDelegate(std::move(rules), this);
    m_grid->setItemDelegate(m_delegate);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
}

void StationGrid::Fill() {
    m_grid->clear();
    m_grid->setColumnCount(2);
    m_grid->setRowCount(clsInstrument::StationCount);
    for (int row = 0; row < clsInstrument::StationCount; ++row) {
        SetCellText(m_grid, row, 0, QString::number(row + 1));
        SetFixed(m_grid, row, 0, false);
        // Fill paints no validity, so HasInvalid stays false until an edit or an import paints the
        // cells.
        SetCellText(m_grid, row, NameColumn, m_work.StationList(row));
    }
    m_grid->setColumnWidth(0, NumberColumnWidth(m_grid, 400));
    m_grid->horizontalHeader()->setStretchLastSection(true);
}

QStringList StationGrid::Names() const {
    QStringList names;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        names.append(CellText(m_grid, row, NameColumn));
    return names;
}

bool StationGrid::HasInvalid() const {
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (IsRedCell(m_grid, row, NameColumn)) return true;
    return false;
}

void StationGrid::Import(const QStringList& names) {
    // Names beyond the row count are ignored, and rows beyond the list keep their text.
    for (int row = 0; row < names.size() && row < m_grid->rowCount(); ++row) {
        SetCellText(m_grid, row, NameColumn, names.at(row));
        m_work.setStationList(row, names.at(row));
    }
    // Every row is repainted, including rows the import did not reach.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        paintValidity(row);
    m_grid->resizeColumnToContents(NameColumn);
    // The column is fitted to its content, then narrowed by 100 twips: 100 * 96 / 1440 = 6 pixels
    // at 96 DPI.
    m_grid->setColumnWidth(NameColumn, m_grid->columnWidth(NameColumn) - TwipsToPixels(m_grid, 100));
}

void StationGrid::paintValidity(int row) {
    SetCellColour(m_grid, row, NameColumn,
                  IsStationText(CellText(m_grid, row, NameColumn)) ? ValidColour : InvalidColour);
}
