/*
 * Shows the fleet records in two linked tables. Reload fills the instrument table from a
 * FleetStore that is opened once and kept open, and the filter box hides rows that do not match.
 * Selecting an instrument loads its history into the lower table and its zeros and spans into
 * serial_ and calibrations_. The certificate button is enabled only when the selected history
 * row's stored event id matches one of those calibrations, and SaveCertificate writes that event's
 * certificate. Each load first clears what it replaces, so a failed read leaves only the status
 * text and no stale rows.
 */
#include "app/fleet_window.h"

#include "app/date_colour.h"
#include "model/datetime.h"
#include "model/text_table.h"
#include "screens/certificate_save.h"

#include <QDir>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The column order must match the header list in the constructor and the text list in Reload. Each
// due column sits right after its last-date column because the due helper writes to lastColumn +
// 1. InstrumentColumns equals the column count, nine.
enum InstrumentColumn {
    Serial,
    Type,
    Gas,
    Spec,
    LastSeen,
    LastCal,
    CalDue,
    LastBump,
    BumpDue,
    InstrumentColumns
};

// An invalid time gives empty text, so a missing date shows as a blank cell.
QString dateText(const QDateTime& at) {
    return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}

// The tables are read-only with whole-row single selection, so taking the first selected item's
// row always gives the one selected row.
QTableWidget* makeTable(QWidget* parent, const QStringList& headers, const char* name) {
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QTableWidgetItem* item(const QString& text) {
    return new QTableWidgetItem(text);
}

} // namespace

FleetWindow::FleetWindow(FleetLocation location, int warningDays, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , location_(std::move(location))
    , warningDays_(warningDays) {
    setObjectName(QStringLiteral("frmFleet"));
    setWindowTitle(QStringLiteral("Fleet"));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("txtFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter: serial number, type, gas or spec number"));
    filter_->setClearButtonEnabled(true);
    auto* reload = new QPushButton(QStringLiteral("Reload"), this);
    reload->setObjectName(QStringLiteral("cmdReload"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblFleetStatus"));
    status_->setWordWrap(true);
    instruments_ = makeTable(this,
                             {"Serial No.", "Type", "Gas", "Spec No", "Last seen", "Last calibration",
                              "Calibration due", "Last bump test", "Bump test due"},
                             "grdInstruments");
    history_ = makeTable(
        this, {"Time", "Operation", "Outcome", "Program", "Station ID", "User ID", "Changes"}, "grdHistory");

    certificate_ = new QPushButton(QStringLiteral("Certificate..."), this);
    certificate_->setObjectName(QStringLiteral("cmdCertificate"));
    certificate_->setToolTip(
        QStringLiteral("The calibration certificate of the zero or span selected below"));
    // The button stays off until a history row that is a zero or span is selected.
    certificate_->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(reload);
    top->addWidget(certificate_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(instruments_);
    split->addWidget(history_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
    resize(900, 600);

    connect(filter_, &QLineEdit::textChanged, this, &FleetWindow::ApplyFilter);
    connect(reload, &QPushButton::clicked, this, &FleetWindow::Reload);
    // Changing the instrument selection reloads the history, which also turns the certificate
    // button off.
    connect(instruments_, &QTableWidget::itemSelectionChanged, this, &FleetWindow::ShowHistory);
    connect(history_, &QTableWidget::itemSelectionChanged, this,
            [this] { certificate_->setEnabled(SelectedCalibration().has_value()); });
    connect(certificate_, &QPushButton::clicked, this, &FleetWindow::SaveCertificate);
    // This runs after the widgets and connections exist, because it fills the tables and applies
    // the filter.
    Reload();
}

void FleetWindow::Reload() {
    // Both tables are emptied before the store is touched, so a failure leaves nothing from an
    // earlier load.
    instruments_->setRowCount(0);
    history_->setRowCount(0);
    // The store is opened only once; later reloads reuse the open store.
    if (!store_.IsOpen() && !store_.Open(location_)) {
        status_->setText(store_.Error());
        return;
    }
    const QList<FleetInstrument> list = store_.Instruments();
    // A read error closes the store, so the next Reload opens it again from the start.
    if (!store_.Error().isEmpty()) {
        status_->setText(store_.Error());
        store_.Close();
        return;
    }
    instruments_->setRowCount(int(list.size()));
    for (int r = 0; r < list.size(); ++r) {
        const FleetInstrument& i = list[r];
        // These fill the first five columns, Serial through Last seen, in that order.
        const QStringList texts = {i.serialNo, i.model, i.gas, i.specNo, dateText(i.lastSeen)};
        for (int c = 0; c < texts.size(); ++c)
            instruments_->setItem(r, c, item(texts[c]));
        // Due dates use the main window's rule and colours: the last date plus the limit.
        const auto due = [&](int lastColumn, const QDateTime& last, const std::optional<int>& limit) {
            instruments_->setItem(r, lastColumn, item(dateText(last)));
            QTableWidgetItem* cell = item(QString());
            // No limit, or a limit of zero or less, leaves the due cell empty. A limit without a
            // last date shows red text in place of a date.
            if (limit && *limit > 0) {
                // Example: a calibration with a 180-day limit shows its date plus 180 days,
                // turning orange once fewer than warningDays days remain.
                cell->setText(last.isValid() ? dateText(last.addDays(*limit))
                                             : QStringLiteral("no date reported"));
                cell->setForeground(last.isValid() ? DueDateColour(ToDateTime(last), *limit, warningDays_)
                                                   : QColor(255, 0, 0));
            }
            instruments_->setItem(r, lastColumn + 1, cell);
        };
        due(LastCal, i.lastCalibration, i.calLimitDays);
        due(LastBump, i.lastBump, i.bumpLimitDays);
    }
    instruments_->resizeColumnsToContents();
    status_->setText(QStringLiteral("%1 instruments").arg(list.size()));
    // The current filter text is applied again to the new rows.
    ApplyFilter();
}

void FleetWindow::ApplyFilter() {
    const QString text = filter_->text().trimmed();
    for (int r = 0; r < instruments_->rowCount(); ++r) {
        // Empty filter text shows every row. Otherwise a case-insensitive substring match in the
        // serial, type, gas or spec column keeps the row.
        bool match = text.isEmpty();
        for (int c : {Serial, Type, Gas, Spec})
            match = match || instruments_->item(r, c)->text().contains(text, Qt::CaseInsensitive);
        instruments_->setRowHidden(r, !match);
    }
}

void FleetWindow::ShowHistory() {
    // These are cleared first so the button and the stored calibrations never belong to a
    // different instrument than the one shown.
    history_->setRowCount(0);
    serial_.clear();
    calibrations_.clear();
    certificate_->setEnabled(false);
    const QList<QTableWidgetItem*> selected = instruments_->selectedItems();
    if (selected.isEmpty()) return;
    // The serial is read from the selected row's Serial column, whichever cell was clicked.
    const QString serial = instruments_->item(selected.first()->row(), Serial)->text();
    const QList<FleetEvent> events = store_.History(serial);
    if (!store_.Error().isEmpty()) {
        status_->setText(store_.Error());
        return;
    }
    // serial_ and calibrations_ are set only after the history read succeeds.
    serial_ = serial;
    calibrations_ = store_.Calibrations(serial);
    history_->setRowCount(int(events.size()));
    // Newest first: the question is usually what happened last.
    for (int r = 0; r < events.size(); ++r) {
        // Row r shows element size-1-r, so the last event in the list appears at the top.
        const FleetEvent& e = events[events.size() - 1 - r];
        // Each change reads as "name: old -> new", and the changes are joined with semicolons.
        QStringList changes;
        for (const FleetSettingChange& c : e.changes)
            changes << QStringLiteral("%1: %2 -> %3").arg(c.name, c.oldValue, c.newValue);
        const QStringList texts = {dateText(e.at),
                                   FleetOperationName(e.kind),
                                   e.ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + e.message,
                                   e.program,
                                   e.station,
                                   e.userId,
                                   changes.join(QStringLiteral("; "))};
        for (int c = 0; c < texts.size(); ++c)
            history_->setItem(r, c, item(texts[c]));
        // The event id stored on column 0 links the row back to calibrations_ in
        // SelectedCalibration.
        history_->item(r, 0)->setData(Qt::UserRole, e.id);
        // Only the outcome cell of a failed operation turns red.
        if (!e.ok) history_->item(r, 2)->setForeground(QColor(255, 0, 0));
    }
    history_->resizeColumnsToContents();
}

std::optional<FleetEvent> FleetWindow::SelectedCalibration() {
    const QList<QTableWidgetItem*> selected = history_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    // The id comes from column 0 whichever cell was selected. A row whose id is not among the
    // zeros and spans returns none.
    const QString id = history_->item(selected.first()->row(), 0)->data(Qt::UserRole).toString();
    for (const FleetEvent& e : calibrations_)
        if (e.id == id) return e;
    return std::nullopt;
}

void FleetWindow::SaveCertificate() {
    const std::optional<FleetEvent> event = SelectedCalibration();
    if (!event) return;
    // The save dialog starts in the current directory. An empty path leaves the status unchanged;
    // otherwise the status shows text loaded with the saved path.
    const QString path = SaveCertificateAs(*event, QDir::currentPath());
    if (!path.isEmpty()) status_->setText(LoadText(9527, path));
}
