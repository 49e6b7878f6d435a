/*
 * Builds the factory settings dialog: three grids for settings, station list and gas table, plus
 * the station file buttons and a red status line. Each grid is driven by its own helper object,
 * and all three share one working copy of the instrument record. The constructor copies the main
 * record and clears the copy's change flags before the helpers fill their grids, so only later
 * edits count as changes. Delegate signals feed the status line, while cell moves, closed editors
 * and focus moves keep the leading-space count current. OK checks the station list and gas curves,
 * writes the settings rows back, and only then copies the working copy into the main record.
 */
#include "factory/fs_dialog.h"

#include "factory/factory_settings_grid.h"
#include "factory/factory_texts.h"
#include "factory/gas_table_grid.h"
#include "factory/grid_cells.h"
#include "factory/grid_delegate.h"
#include "factory/station_file.h"
#include "factory/station_grid.h"
#include "model/messages.h"
#include "records/config.h"
#include "screens/window_font.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString CsvFilter = QStringLiteral("Comma separated (*.csv);;All files (*.*)");

QTableWidget* makeGrid(const char* name, QWidget* parent) {
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    // Any key press on a selected cell starts editing, so no double click is needed before typing.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    return grid;
}

QPushButton* makeButton(const char* name, int text, QWidget* parent) {
    auto* button = new QPushButton(FsText(text), parent);
    button->setObjectName(QLatin1String(name));
    // With auto-default off, a focused button does not become the dialog's default button for
    // Enter.
    button->setAutoDefault(false);
    return button;
}

// True for the grid itself or any widget inside it, such as an open cell editor; false for a null
// widget.
bool holds(const QWidget* grid, const QWidget* widget) {
    return widget && (widget == grid || grid->isAncestorOf(widget));
}
} // namespace

frmFsDialog::frmFsDialog(clsInstrument& mainRecord, QWidget* parent, const QString& folder)
    : QDialog(parent)
    , m_main(mainRecord)
    , m_folder(folder) {
    setWindowTitle(FsText(fs_text::Caption));
    setModal(true);
    // Before the grids are made: their row heights and column widths follow the font.
    ApplySharedFont(*this, AppConfig().settings.font);

    m_vfgDatas = makeGrid("vfgDatas", this);
    m_vfgStation = makeGrid("vfgStation", this);
    m_vfgGasTbl = makeGrid("vfgGasTbl", this);
    m_lblStation = new QLabel(FsText(fs_text::StationList), this);
    m_lblStation->setObjectName(QStringLiteral("lblStation"));
    m_lblSpaceCount = new QLabel(this);
    m_lblSpaceCount->setObjectName(QStringLiteral("lblSpaceCount"));
    // Nobody should expect Update to send the list: the instrument has no command for it.
    m_lblStationNote = new QLabel(FsText(fs_text::StationNote), this);
    m_lblStationNote->setObjectName(QStringLiteral("lblStationNote"));
    m_lblStationNote->setWordWrap(true);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setWordWrap(true);
    m_lblStatus->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    m_cmdOK = makeButton("cmdOK", fs_text::Ok, this);
    m_cmdCancel = makeButton("cmdCancel", fs_text::Cancel, this);
    m_cmdStationExport = makeButton("cmdStationExport", fs_text::ExportButton, this);
    m_cmdStationImport = makeButton("cmdStationImport", fs_text::ImportButton, this);

    auto* stationColumn = new QVBoxLayout;
    stationColumn->addWidget(m_lblStation);
    stationColumn->addWidget(m_lblSpaceCount);
    stationColumn->addWidget(m_vfgStation, 1);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(m_cmdStationExport);
    fileButtons->addWidget(m_cmdStationImport);
    stationColumn->addLayout(fileButtons);
    stationColumn->addWidget(m_lblStationNote);

    auto* top = new QHBoxLayout;
    top->addWidget(m_vfgDatas, 3);
    top->addLayout(stationColumn, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 3);
    layout->addWidget(m_vfgGasTbl, 2);
    layout->addWidget(m_lblStatus);
    layout->addLayout(buttons);
    ResizeWithinScreen(*this, QSize(1200, 760));

    // The copy starts clean, so only what is edited here is copied back.
    m_main.CopyTo(m_work, false);
    m_work.ClearChangeFlags();
    // These two flags are cleared through their own setters as well as by ClearChangeFlags.
    m_work.setChange_FlowLevel(false);
    m_work.setChange_pressOffset(false);

    // Shared by the settings and station helpers, so both drive the same leading-space label.
    const auto editText = [this](const QString& text) { showSpaceCount(text); };
    m_settings = new SettingsGrid(m_vfgDatas, m_work, editText, this);
    m_stations = new StationGrid(m_vfgStation, m_work, editText, this);
    m_gasTable = new GasTableGrid(m_vfgGasTbl, m_work, this);
    m_settings->Fill();
    m_stations->Fill();
    m_gasTable->Fill();

    // Only grids whose delegate is a GridDelegate get connected. A refused value puts its reason
    // in the red status line and an accepted one clears it, so the line shows the latest outcome
    // across the grids.
    for (QTableWidget* grid : {m_vfgDatas, m_vfgStation, m_vfgGasTbl}) {
        if (auto* delegate = qobject_cast<GridDelegate*>(grid->itemDelegate())) {
            connect(delegate, &GridDelegate::refused, m_lblStatus, &QLabel::setText);
            connect(delegate, &GridDelegate::accepted, m_lblStatus, &QLabel::clear);
        }
    }
    // The gas table has no space count. For the other two grids, a change of current cell or a
    // closed editor recomputes the count from the shown cell.
    for (QTableWidget* grid : {m_vfgDatas, m_vfgStation}) {
        connect(grid, &QTableWidget::currentCellChanged, this, [this, grid] { updateSpaceCount(grid); });
        connect(grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this, grid] { updateSpaceCount(grid); });
    }
    // Focus is watched application-wide so the label clears when focus leaves both counted grids,
    // for example for a button.
    m_focusConnection =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    connect(m_cmdOK, &QPushButton::clicked, this, &frmFsDialog::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmFsDialog::cmdCancel_Click);
    connect(m_cmdStationExport, &QPushButton::clicked, this, &frmFsDialog::cmdStationExport_Click);
    connect(m_cmdStationImport, &QPushButton::clicked, this, &frmFsDialog::cmdStationImport_Click);
}

frmFsDialog::~frmFsDialog() {
    // Deleting the grids moves the focus; the label must not be updated from half-destroyed grids.
    disconnect(m_focusConnection);
}

void frmFsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The editable gas entry is the last row; show it without the user having to scroll.
    m_vfgGasTbl->scrollToItem(CellItem(m_vfgGasTbl, GasTableGrid::EditRow, 1));
}

QString frmFsDialog::startFolder() const {
    // An empty folder falls back to the process's current directory.
    return m_folder.isEmpty() ? QDir::currentPath() : m_folder;
}

void frmFsDialog::showSpaceCount(const QString& text) {
    m_lblSpaceCount->setText(FsText(fs_text::LeftSpace, {QString::number(LeadingSpaceCount(text))}));
}

void frmFsDialog::updateSpaceCount(const QTableWidget* grid) {
    // The count is shown only for column 1. In the station grid any current row qualifies, but in
    // the settings grid only the rows SettingsGrid reports as text rows. With no current cell,
    // currentRow is -1 and the station test fails.
    const int row = grid->currentRow();
    const bool counted =
        grid->currentColumn() == 1 && (grid == m_vfgStation ? row >= 0 : m_settings->IsTextRow(row));
    if (counted)
        showSpaceCount(CellText(grid, row, 1));
    else
        m_lblSpaceCount->clear();
}

void frmFsDialog::focusMoved(QWidget* now) {
    if (holds(m_vfgStation, now))
        updateSpaceCount(m_vfgStation);
    else if (holds(m_vfgDatas, now))
        updateSpaceCount(m_vfgDatas);
    else
        m_lblSpaceCount->clear();
}

// The argument is a text number naming the faulty part; its text is passed as the argument of the
// improper-data message.
void frmFsDialog::improperData(int what) {
    Messages().Message(FsText(fs_text::ImproperData, {FsText(what)}), FsText(fs_text::ProgramTitle),
                       MsgButtons::Ok, MsgIcon::Critical);
}

void frmFsDialog::cmdOK_Click() {
    // Both checks run before anything is written back. A refusal therefore leaves the working copy
    // and the main record untouched and keeps the dialog open.
    if (m_stations->HasInvalid()) {
        improperData(fs_text::StationList);
        return;
    }
    if (m_gasTable->HasInvalidCurve()) {
        improperData(fs_text::GasTable);
        return;
    }
    // The settings rows reach the working copy only here, so WriteBack must come before the copy
    // into the main record.
    m_settings->WriteBack();
    m_work.CopyTo(m_main, true);
    accept();
}

void frmFsDialog::cmdCancel_Click() {
    reject();
}

void frmFsDialog::cmdStationExport_Click() {
    // An invalid station list is not exported, and the user gets the same message as on OK.
    if (m_stations->HasInvalid()) {
        improperData(fs_text::StationList);
        return;
    }
    // Offers Station.csv in the start folder; an empty result ends without writing anything.
    const QString path = Messages().SaveFileName(
        QString(), QDir(startFolder()).filePath(QStringLiteral("Station.csv")), CsvFilter);
    if (path.isEmpty()) return;
    QString error;
    if (!WriteStationFile(path, m_stations->Names(), &error)) {
        // The export must not look finished when nothing was written.
        Messages().Message(FsText(fs_text::WriteFailed, {error}), FsText(fs_text::ProgramTitle),
                           MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    Messages().Message(FsText(fs_text::ExportComplete), FsText(fs_text::ProgramTitle), MsgButtons::Ok,
                       MsgIcon::Information);
}

void frmFsDialog::cmdStationImport_Click() {
    // The file's contents are handed to the station helper. Like any other edit, they reach the
    // main record only through OK.
    const QString path = Messages().OpenFileName(QString(), startFolder(), CsvFilter);
    if (path.isEmpty()) return;
    m_stations->Import(ReadStationFile(path));
}
