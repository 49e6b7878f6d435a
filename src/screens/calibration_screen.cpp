// The calibration screen: its grid and edit rules, the run buttons and the result text.
#include "screens/calibration_screen.h"

#include "fleet/fleet_store.h"
#include "link/ktif.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/operation_state.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/value_checks.h"
#include "records/config.h"
#include "screens/calibration_run.h"
#include "screens/certificate_save.h"
#include "screens/cylinder_dialog.h"
#include "screens/reading_chart.h"
#include "screens/screen_texts.h"
#include "screens/window_font.h"
#include "session/session.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <stdexcept>

namespace {

// 1440 twips make an inch: 120 twips give 8 pixels at 96 dpi and 12 at 144 dpi. Without a screen,
// 96 dpi is assumed.
int TwipsToPixels(int twips, const QWidget* widget) {
    const double dpi = widget->screen() ? widget->screen()->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

// The grid keeps its column shares (30 %, 10 %, 30 %, the rest) at any width.
class CalGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // Example: a 400-pixel viewport gives the gas column 120 and Select 40. If the Select caption
    // needs 52 pixels, extra is 12, so Select gets 52 and the auto-cal column 108, keeping the
    // sum. The reading column, as the stretched last section, takes what is left.
    void resizeEvent(QResizeEvent* event) override {
        QTableWidget::resizeEvent(event);
        const int width = viewport()->width();
        // The Select caption stays readable in a narrow grid.
        const QString select = horizontalHeaderItem(frmCalibration::ColSelect)
                                   ? horizontalHeaderItem(frmCalibration::ColSelect)->text()
                                   : QString();
        // 12 pixels of room around the caption text.
        const int selectWidth = horizontalHeader()->fontMetrics().horizontalAdvance(select) + 12;
        const int extra = std::max(0, selectWidth - width * 10 / 100);
        setColumnWidth(frmCalibration::ColGas, width * 30 / 100);
        setColumnWidth(frmCalibration::ColSelect, width * 10 / 100 + extra);
        setColumnWidth(frmCalibration::ColAutoCal, width * 30 / 100 - extra);
    }

    // Typed digits belong in the cell; as a search they would be lost.
    void keyboardSearch(const QString&) override {}
};

// Draws the Select box centred and routes clicks and edits to the screen's rules, so the grid
// never changes a value the screen has not accepted.
class CalDelegate : public QStyledItemDelegate {
public:
    // toggle flips the Select box of a row, commit takes an edited auto-cal text and reports
    // whether it was accepted, and opened is told of each new line editor.
    CalDelegate(QObject* parent, std::function<void(int row)> toggle,
                std::function<bool(int row, const QString& text)> commit,
                std::function<void(QLineEdit*)> opened)
        : QStyledItemDelegate(parent)
        , toggle_(std::move(toggle))
        , commit_(std::move(commit))
        , opened_(std::move(opened)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The screen keeps this editor so that a run can check its text before starting, in
        // OpenEditAccepted.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) opened_(line);
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != frmCalibration::ColSelect) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // The item's own background is kept, so a row that cannot be calibrated shows its colour
        // under the box; cells without a background get the palette base.
        const QBrush background = index.data(Qt::BackgroundRole).value<QBrush>();
        painter->fillRect(option.rect,
                          background.style() != Qt::NoBrush ? background : option.palette.base());
        QStyleOptionButton box;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
        // Only the indicator's size is taken from the style; the box is then centred in the cell
        // instead of sitting at the left.
        box.rect = QRect(QPoint(), indicator.size());
        box.rect.moveCenter(option.rect.center());
        box.state = QStyle::State_Enabled;
        // A cell without ItemIsEnabled draws its box as disabled.
        if (!(index.flags() & Qt::ItemIsEnabled)) box.state = QStyle::State_None;
        box.state |=
            index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() != frmCalibration::ColSelect)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        // A left-button release or the space key toggles the box through the screen's rules; the
        // model is not written here.
        const bool click = event->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool key =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (click || key) {
            toggle_(index.row());
            return true;
        }
        // Presses and double clicks on the Select column are taken here, so they do not open an
        // editor; all other events pass on unhandled.
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // A refresh of the row must not overwrite what the user is typing.
            if (line->isModified()) return;
            // The text is trimmed and fully selected, so the first key typed replaces the value.
            line->setText(index.data(Qt::DisplayRole).toString().trimmed());
            line->selectAll();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // The model is never written here: commit_ stores the value, and RefreshRow then sets the cell
    // text from it. A refused text only beeps, and the cell keeps its old value.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && !commit_(index.row(), line->text())) QApplication::beep();
    }

private:
    std::function<void(int)> toggle_;
    std::function<bool(int, const QString&)> commit_;
    std::function<void(QLineEdit*)> opened_;
};

// Returns the item at the cell, creating and installing one when the cell is empty, so callers can
// set flags and text without checking.
QTableWidgetItem* CellAt(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* cell = grid->item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        grid->setItem(row, column, cell);
    }
    return cell;
}

} // namespace

frmCalibration::frmCalibration(uclKtif& link, clsInstrument& mainRecord, QWidget* parent,
                               session::Session* session)
    : QDialog(parent)
    , link_(link)
    , mainRecord_(mainRecord)
    , session_(session) {
    setObjectName(QStringLiteral("frmCalibration"));
    setModal(true);
    // Every reading starts as NoDataValue until the first live value arrives.
    latest_.fill(NoDataValue);

    fraCalibration_ = new QGroupBox(this);
    fraCalibration_->setObjectName(QStringLiteral("fraCalibration"));
    vfgCal_ = new CalGrid(fraCalibration_);
    vfgCal_->setObjectName(QStringLiteral("vfgCal"));
    vfgCal_->verticalHeader()->hide();
    vfgCal_->horizontalHeader()->setStretchLastSection(true);
    vfgCal_->horizontalHeader()->setSectionsClickable(false);
    vfgCal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vfgCal_->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editing on a click into the selected cell: that trigger waits for a possible double
    // click, and keys typed meanwhile would be lost.
    vfgCal_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    // The toggle goes through SetSpanSelected, which refuses a row that is not selectable; a
    // commit counts as accepted only when CommitAutoCal returns a text.
    vfgCal_->setItemDelegate(new CalDelegate(
        vfgCal_, [this](int row) { SetSpanSelected(row, !spanSelected_[row]); },
        [this](int row, const QString& text) { return CommitAutoCal(row, text).has_value(); },
        [this](QLineEdit* editor) { editor_ = editor; }));
    lblStatus_ = new QLabel(fraCalibration_);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setWordWrap(true);
    lblStatus_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    chart_ = new ReadingChart(fraCalibration_);

    const QStringList captions{LoadText(screen_text::Zero), LoadText(screen_text::Span),
                               LoadText(screen_text::SetRange), LoadText(screen_text::ExitCalibration)};
    auto* buttons = new QHBoxLayout;
    // Index 0 is Zero, 1 Span, 2 the hidden range button and 3 Exit; Button() hands them out by
    // the same index.
    for (int i = 0; i < 4; ++i) {
        cmdCal_[i] = new QPushButton(captions[i], fraCalibration_);
        cmdCal_[i]->setObjectName(QStringLiteral("cmdCal%1").arg(i));
        // With autoDefault off, Enter, such as when finishing a grid edit, does not press one of
        // these buttons.
        cmdCal_[i]->setAutoDefault(false);
        // The range button has no function and is never shown.
        if (i == 2)
            cmdCal_[i]->hide();
        else
            buttons->addWidget(cmdCal_[i], 1);
    }
    connect(cmdCal_[0], &QPushButton::clicked, this, &frmCalibration::cmdZero_Click);
    connect(cmdCal_[1], &QPushButton::clicked, this, &frmCalibration::cmdSpan_Click);
    connect(cmdCal_[3], &QPushButton::clicked, this, &frmCalibration::cmdExit_Click);

    auto* cylinderRow = new QVBoxLayout;
    auto* cylinderLabel = new QLabel(LoadText(screen_text::CylinderLabel), fraCalibration_);
    cmbCylinder_ = new QComboBox(fraCalibration_);
    cmbCylinder_->setObjectName(QStringLiteral("cmbCylinder"));
    cmbCylinder_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbCylinder_->setMinimumContentsLength(8);
    cylinderLabel->setBuddy(cmbCylinder_);
    cmdCylinderAdd_ = new QPushButton(LoadText(screen_text::CylinderAdd), fraCalibration_);
    cmdCylinderAdd_->setObjectName(QStringLiteral("cmdCylinderAdd"));
    cmdCylinderEdit_ = new QPushButton(LoadText(screen_text::CylinderEdit), fraCalibration_);
    cmdCylinderEdit_->setObjectName(QStringLiteral("cmdCylinderEdit"));
    cmdCertificate_ = new QPushButton(LoadText(screen_text::CertificateButton), fraCalibration_);
    cmdCertificate_->setObjectName(QStringLiteral("cmdCertificate"));
    for (QPushButton* b : {cmdCylinderAdd_, cmdCylinderEdit_, cmdCertificate_})
        b->setAutoDefault(false);
    // Two rows, so that a large font does not widen the screen past the display.
    auto* cylinderChoice = new QHBoxLayout;
    cylinderChoice->addWidget(cylinderLabel);
    cylinderChoice->addWidget(cmbCylinder_, 1);
    auto* cylinderButtons = new QHBoxLayout;
    cylinderButtons->addWidget(cmdCylinderAdd_);
    cylinderButtons->addWidget(cmdCylinderEdit_);
    cylinderButtons->addStretch(1);
    cylinderButtons->addWidget(cmdCertificate_);
    cylinderRow->addLayout(cylinderChoice);
    cylinderRow->addLayout(cylinderButtons);
    connect(cmdCylinderAdd_, &QPushButton::clicked, this, &frmCalibration::cmdCylinderAdd_Click);
    connect(cmdCylinderEdit_, &QPushButton::clicked, this, &frmCalibration::cmdCylinderEdit_Click);
    connect(cmdCertificate_, &QPushButton::clicked, this, &frmCalibration::cmdCertificate_Click);
    // Combo entry 0 is the no-cylinder choice, so only a real cylinder can be edited.
    connect(cmbCylinder_, &QComboBox::currentIndexChanged, this,
            [this](int index) { cmdCylinderEdit_->setEnabled(index > 0); });

    // Frame 120 twips inside the window; grid above the buttons, 120 twips between them; the
    // chart beside both.
    const int gap = TwipsToPixels(120, this);
    auto* frame = new QGridLayout(fraCalibration_);
    frame->setHorizontalSpacing(gap);
    frame->setVerticalSpacing(gap);
    frame->addWidget(vfgCal_, 0, 0);
    frame->addLayout(cylinderRow, 1, 0);
    frame->addWidget(lblStatus_, 2, 0);
    frame->addLayout(buttons, 3, 0);
    // The chart spans all four rows beside the first column, and the stretch of 5 to 4 shares the
    // width between them.
    frame->addWidget(chart_, 0, 1, 4, 1);
    frame->setColumnStretch(0, 5);
    frame->setColumnStretch(1, 4);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(gap, gap, gap, gap);
    outer->addWidget(fraCalibration_);

    setWindowTitle(LoadText(screen_text::Caption));
    fraCalibration_->setTitle(LoadText(screen_text::CalibrationFrame));
    ApplySharedFont(*this, AppConfig().settings.font);
    // Filled once here so the window has its rows before FirstActivation reads the instrument and
    // fills them again.
    FillGrid();
    ReloadCylinders();
    // The certificate button is enabled only when the session holds a last calibration.
    cmdCertificate_->setEnabled(Session().LastCalibration().has_value());
    // The wanted size is 130 average characters by 20 lines, passed to ResizeWithinScreen.
    ResizeWithinScreen(*this, QSize(fontMetrics().averageCharWidth() * 130, fontMetrics().height() * 20));

    // The link's cancel flag is cleared before anything runs, and live readings are switched on.
    link_.setCancel(false);
    link_.setRunDensty(true);
}

frmCalibration::~frmCalibration() = default;

QPushButton* frmCalibration::Button(int index) const {
    // An index out of range gives nullptr.
    return index >= 0 && index < int(cmdCal_.size()) ? cmdCal_[index] : nullptr;
}

bool frmCalibration::Selectable(int gas) const {
    // A gas can be chosen for a span only if the instrument allows it and its calibration-gas
    // value is not negative.
    return calibratable_[gas] && calib_.AutoCalib(gas) >= 0;
}

void frmCalibration::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Read once the window is up, so the user sees what is being waited for.
    if (!activated_) QTimer::singleShot(0, this, &frmCalibration::FirstActivation);
}

void frmCalibration::FirstActivation() {
    // Runs once, however often the window is shown.
    if (activated_) return;
    activated_ = true;
    // The frame stays disabled during the reads, so nothing can be edited or started meanwhile.
    fraCalibration_->setEnabled(false);
    // The reading poll would take the link's state from under these reads.
    const bool polling = link_.RunDensty();
    // Polling is paused here; whether it was running is remembered so it can be restored at the
    // end.
    link_.setRunDensty(false);
    calib_.ClearDatas();
    link_.GetGasInfo(&calib_);
    link_.GetAutoCalDensty(&calib_);
    // What was just read is what the instrument holds; only later edits count as changes.
    calib_.setChange_AutoCal(0, false);
    for (int gas = 0; gas < CalibrationGases; ++gas) {
        // A gas counts as calibratable when the instrument reports a non-negative calibration-gas
        // value and the gas is enabled; each such gas starts out selected for a span.
        calibratable_[gas] = calib_.AutoCalib(gas) >= 0 && calib_.GasEnabled(gas);
        spanSelected_[gas] = calibratable_[gas];
    }
    FillGrid();
    fraCalibration_->setEnabled(true);
    // Polling resumes only if it was running before, and not if the screen began closing during
    // the reads.
    if (polling && !closing_) link_.setRunDensty(true);
}

void frmCalibration::FillGrid() {
    // filling_ makes SetSpanSelected ignore toggles while the rows are rebuilt.
    filling_ = true;
    // clear() drops the header labels too, so they are set again from the '|'-separated text.
    vfgCal_->clear();
    vfgCal_->setColumnCount(ColumnCount);
    vfgCal_->setRowCount(CalibrationGases);
    vfgCal_->setHorizontalHeaderLabels(LoadText(screen_text::GridHeader).split(QLatin1Char('|')));

    // The caption comes from the instrument once settings are loaded from it or a file.
    const bool fromInstrument = link_.Status() != LinkStatus::NotConnected && link_.Status() != 1 &&
                                (mainRecord_.ImportFlag() != 0 || mainRecord_.CommFlags() != 0);
    // The instrument's names are used only with a link status other than NotConnected and 1, and a
    // non-zero ImportFlag or CommFlags on the working record; otherwise the configured defaults
    // name the rows.
    const clsInstrument& names = fromInstrument ? calib_ : AppConfig().defaults;
    for (int gas = 0; gas < CalibrationGases; ++gas) {
        QTableWidgetItem* label = CellAt(vfgCal_, gas, ColGas);
        label->setText(GasLabelText(names.GasName(gas), names.GasUnit(gas), names.GasFullScale(gas),
                                    names.GasPoint(gas)));
        // The gas label can be neither selected nor edited.
        label->setFlags(Qt::ItemIsEnabled);
        RefreshRow(gas);
    }
    filling_ = false;
    vfgCal_->viewport()->update();
}

QString frmCalibration::ReadingText(int gas) const {
    // A gas that cannot be calibrated always shows NoDataValue, whatever value was last read.
    return FormatReading(calibratable_[gas] ? latest_[gas] : NoDataValue, calib_.GasPoint(gas));
}

void frmCalibration::RefreshRow(int gas) {
    const bool selectable = Selectable(gas);
    // A gas that is no longer selectable loses its tick here, so a stale selection never survives
    // a refresh.
    if (!selectable) spanSelected_[gas] = false;

    QTableWidgetItem* select = CellAt(vfgCal_, gas, ColSelect);
    // Only a selectable row's box takes selection; every row stays enabled, so all boxes draw as
    // enabled.
    select->setFlags(selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
    select->setData(Qt::CheckStateRole, spanSelected_[gas] ? Qt::Checked : Qt::Unchecked);
    select->setBackground(selectable ? QBrush() : QBrush(NotCalibratableColour()));

    QTableWidgetItem* autoCal = CellAt(vfgCal_, gas, ColAutoCal);
    // Calibratable rows show the value with the gas's decimals, and others show NoDataValue. The
    // cell stays editable for a calibratable gas even when its value is negative, so a negative
    // entry can be replaced.
    autoCal->setText(calibratable_[gas] ? FormatReading(calib_.AutoCalib(gas), calib_.GasPoint(gas))
                                        : FormatReading(NoDataValue, 0));
    autoCal->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    autoCal->setBackground(AutoCalColour());
    autoCal->setFlags(calibratable_[gas] ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                         : Qt::ItemIsEnabled);

    QTableWidgetItem* reading = CellAt(vfgCal_, gas, ColReading);
    reading->setText(ReadingText(gas));
    reading->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reading->setFlags(Qt::ItemIsEnabled);

    // Gas 0 alone drives the chart: its decimals, its unit and the calibration-gas line, which is
    // NoDataValue when gas 0 is not selectable.
    if (gas == 0) {
        chart_->setDecimals(calib_.GasPoint(0));
        chart_->setUnit(calib_.GasUnit(0));
        chart_->setCalibrationGas(Selectable(0) ? calib_.AutoCalib(0) : NoDataValue);
    }
}

void frmCalibration::SetSpanSelected(int gas, bool on) {
    // Rows out of range and calls during FillGrid are ignored, and asking to select an
    // unselectable gas leaves it unselected.
    if (gas < 0 || gas >= CalibrationGases || filling_) return;
    spanSelected_[gas] = on && Selectable(gas);
    RefreshRow(gas);
}

std::optional<float> frmCalibration::CheckAutoCalText(int gas, const QString& text, QString* why) const {
    // Example: "--" is not a number and becomes "0", while "-1.5" parses and is kept as it is.
    QString trimmed = text.trimmed();
    // "--" stands for zero; the rule then judges zero like any other value.
    if (!trimmed.isEmpty() && !ParseDecimal(trimmed) && trimmed.contains(QStringLiteral("--")))
        trimmed = QStringLiteral("0");
    // The gas as the instrument describes it; the warning point and alarm type are settings,
    // held by the working record.
    clsInstrument rules = calib_;
    rules.setWarning(gas, mainRecord_.Warning(gas));
    rules.setAlarmO2(mainRecord_.AlarmO2());
    return ValueChecks::CheckGasValueText(rules, gas, ValueChecks::GasValue::AutoCal, trimmed, why);
}

std::optional<QString> frmCalibration::CommitAutoCal(int gas, const QString& text) {
    // Nested calls made while a commit is under way, rows out of range and gases that cannot be
    // calibrated all give nullopt; the scope guard clears committing_ on every return.
    if (gas < 0 || gas >= CalibrationGases || !calibratable_[gas] || committing_) return std::nullopt;
    committing_ = true;
    const auto done = qScopeGuard([this] { committing_ = false; });

    QString why;
    const auto stored = CheckAutoCalText(gas, text, &why);
    if (!stored) {
        // The status line names the refused text and the reason, and the stored value stays
        // unchanged.
        ShowStatus(
            LoadText(screen_text::ValueRefused, LoadText(screen_text::AutoCalCaption), text.trimmed(), why));
        return std::nullopt;
    }
    ShowStatus(QString());
    calib_.setAutoCalib(gas, *stored);
    // A negative value makes the gas unselectable, so its tick is dropped before the row is
    // redrawn.
    if (*stored < 0) spanSelected_[gas] = false;
    RefreshRow(gas);
    // The result is the cell text as RefreshRow formatted it, not the text that was typed.
    return vfgCal_->item(gas, ColAutoCal)->text();
}

QString frmCalibration::StatusText() const {
    return lblStatus_->text();
}

void frmCalibration::ShowStatus(const QString& text) {
    lblStatus_->setText(text);
}

std::optional<float> frmCalibration::PendingCalibrationGas(int gas) const {
    // A value is pending only for a selected gas whose change flag is set and whose
    // calibration-gas value is not negative.
    if (!spanSelected_[gas] || !calib_.Change_AutoCal(gas) || calib_.AutoCalib(gas) < 0) return std::nullopt;
    return calib_.AutoCalib(gas);
}

void frmCalibration::CalibrationGasWritten(int gas, float value) {
    calib_.setAutoCalib(gas, value);
    // The change flag is cleared so that the same value is not offered as pending again.
    calib_.setChange_AutoCal(gas, false);
    RefreshRow(gas);
}

session::Session& frmCalibration::Session() {
    if (session_) return *session_;
    // Without the owner's session, one is created on first use and kept.
    if (!ownSession_) ownSession_ = std::make_unique<session::Session>(link_, QString());
    return *ownSession_;
}

std::optional<FleetCylinder> frmCalibration::ChosenCylinder() const {
    // Combo entry 0 is the no-cylinder choice, so entry 2 maps to cylinders_[1]; entry 0, or
    // anything past the list, gives no cylinder.
    const int index = cmbCylinder_->currentIndex() - 1;
    if (index < 0 || index >= cylinders_.size()) return std::nullopt;
    return cylinders_[index];
}

void frmCalibration::ReloadCylinders() {
    // The current choice is kept across the reload by matching its lot.
    const std::optional<FleetCylinder> chosen = ChosenCylinder();
    FleetStore* store = Session().Cylinders();
    // Without a store, the list is empty and adding is disabled.
    cylinders_ = store ? store->Cylinders() : QList<FleetCylinder>();
    // Signals are blocked while the list is rebuilt, so the edit button's state is set below
    // rather than by currentIndexChanged.
    const QSignalBlocker block(cmbCylinder_);
    cmbCylinder_->clear();
    cmbCylinder_->addItem(LoadText(screen_text::NoCylinder));
    int current = 0;
    for (const FleetCylinder& c : cylinders_) {
        cmbCylinder_->addItem(QStringLiteral("%1: %2 %3 %4, %5")
                                  .arg(c.lot, c.gas, QLocale().toString(c.concentration, 'g', 10), c.unit,
                                       c.expires.toString(Qt::ISODate)));
        // When two cylinders share a lot, the last one in the list is chosen.
        if (chosen && chosen->lot == c.lot) current = cmbCylinder_->count() - 1;
    }
    cmbCylinder_->setCurrentIndex(current);
    cmdCylinderAdd_->setEnabled(store != nullptr);
    cmdCylinderEdit_->setEnabled(store != nullptr && current > 0);
}

void frmCalibration::cmdCylinderAdd_Click() {
    CylinderDialog dialog(std::nullopt, this);
    if (dialog.exec() != QDialog::Accepted) return;
    FleetStore* store = Session().Cylinders();
    const std::optional<FleetCylinder> cylinder = dialog.Cylinder();
    if (!store || !cylinder) return;
    if (!store->SaveCylinder(*cylinder)) {
        Messages().Message(LoadText(screen_text::CylinderNotStored, store->Error()),
                           LoadText(screen_text::CylinderTitle), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // The new cylinder is chosen by its lot after the reload; combo entries sit one past their
    // list index.
    ReloadCylinders();
    for (int i = 0; i < cylinders_.size(); ++i)
        if (cylinders_[i].lot == cylinder->lot) cmbCylinder_->setCurrentIndex(i + 1);
}

void frmCalibration::cmdCylinderEdit_Click() {
    const std::optional<FleetCylinder> chosen = ChosenCylinder();
    FleetStore* store = Session().Cylinders();
    if (!chosen || !store) return;
    CylinderDialog dialog(chosen, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::optional<FleetCylinder> cylinder = dialog.Cylinder();
    if (!cylinder) return;
    // A failed save is reported, and the list is reloaded either way.
    if (!store->SaveCylinder(*cylinder))
        Messages().Message(LoadText(screen_text::CylinderNotStored, store->Error()),
                           LoadText(screen_text::CylinderTitle), MsgButtons::Ok, MsgIcon::Critical);
    ReloadCylinders();
}

void frmCalibration::cmdCertificate_Click() {
    const std::optional<FleetEvent>& last = Session().LastCalibration();
    if (!last) return;
    // An empty path gives no Info line.
    const QString path = SaveCertificateAs(*last, Session().Folder());
    if (!path.isEmpty()) emit Info(LoadText(screen_text::CertificateWritten, path), QColor(0, 192, 0));
}

void frmCalibration::Refresh_InstMoment(float value) {
    // Only gas 0 receives live values. The reading cell and the chart are updated without a full
    // row refresh, and a gas that cannot be calibrated adds a NoDataValue sample.
    latest_[0] = value;
    readingArrived_ = true;
    if (QTableWidgetItem* reading = vfgCal_->item(0, ColReading)) reading->setText(ReadingText(0));
    chart_->AddSample(CurrentDateTime(), calibratable_[0] ? value : NoDataValue);
    vfgCal_->viewport()->update();
}

// Builds one line for each gas that took part, stating completion or failure with its current
// reading; Run() shows the text only after a successful run.
void frmCalibration::SetCalibResult(bool result, const GasFlags& Status, bool AsZero) {
    calibOk_ = result;
    QString text;
    for (int gas = 0; gas < CalibrationGases; ++gas) {
        // A zero run zeroes every gas the instrument has, with or without a calibration gas.
        const bool tookPart = AsZero ? calib_.GasEnabled(gas) : spanSelected_[gas];
        if (!tookPart) continue;
        const QString name = calib_.GasName(gas);
        if (Status[gas])
            text += LoadText(screen_text::GasComplete, name) + QLatin1Char('\n');
        else
            text += LoadText(screen_text::GasFailed, name, ReadingText(gas)) + QLatin1Char('\n');
    }
    calibText_ = text;
}

void frmCalibration::Run(qint16 operationState) {
    // Results of any earlier run are cleared, since the run window fills them in through
    // SetCalibResult and SetCalibFailure.
    calibOk_ = false;
    calibText_.clear();
    calibFailure_.clear();
    // The state must be set before the run window is built, because frmUploadCalib reads it in its
    // constructor to choose zero or span.
    SetOperationState(operationState);
    emit RunStarted(operationState);
    {
        // The block ends the run window's life before the state returns to Idle; exec() returns
        // once the run has finished and the window has accepted itself.
        frmUploadCalib run(link_, &mainRecord_, this, this, &Session());
        connect(&run, &frmUploadCalib::Info, this, &frmCalibration::Info);
        run.exec();
    }
    SetOperationState(OpState::Idle);
    // A span can leave a new last calibration, so the certificate button is checked again.
    cmdCertificate_->setEnabled(Session().LastCalibration().has_value());
    emit RunFinished(operationState, calibOk_);
    if (calibOk_ && !calibText_.isEmpty())
        Messages().Message(calibText_.trimmed(), LoadText(screen_text::Adjustment), MsgButtons::Ok,
                           MsgIcon::Information);
    // A failed run is told over this screen, not only in the main window's log beneath it.
    if (!calibOk_ && !calibFailure_.isEmpty())
        Messages().Message(calibFailure_,
                           LoadText(operationState == OpState::ZeroCal ? screen_text::ZeroFailedTitle
                                                                       : screen_text::SpanFailedTitle),
                           MsgButtons::Ok, MsgIcon::Critical);
}

bool frmCalibration::OpenEditAccepted(int titleText) {
    // With no editor, or one already closed, there is nothing pending to check.
    if (!editor_ || editor_->isHidden()) return true;
    QString why;
    // Only gas 0's rules are applied to the open text.
    if (CheckAutoCalText(0, editor_->text(), &why)) return true;
    const QString text = LoadText(screen_text::ValueRefused, LoadText(screen_text::AutoCalCaption),
                                  editor_->text().trimmed(), why);
    ShowStatus(text);
    Messages().Message(text + QStringLiteral("\r\n") + LoadText(screen_text::NothingSent),
                       LoadText(titleText), MsgButtons::Ok, MsgIcon::Critical);
    // Focus goes back to the editor so the value can be corrected, and the run is not started.
    editor_->setFocus();
    return false;
}

void frmCalibration::cmdZero_Click() {
    if (!OpenEditAccepted(screen_text::ZeroNotPerformed)) return;
    // Moving the cursor commits an edit still open in the grid.
    vfgCal_->setCurrentCell(0, ColSelect);
    // A zero run needs no Select tick.
    Run(OpState::ZeroCal);
}

void frmCalibration::cmdSpan_Click() {
    // The span must not run against an older value than the one the user sees.
    if (!OpenEditAccepted(screen_text::SpanNotPerformed)) return;
    // Moving the cursor commits an edit still open in the grid.
    vfgCal_->setCurrentCell(0, ColSelect);
    // A span needs at least one ticked gas.
    bool any = false;
    for (int gas = 0; gas < CalibrationGases; ++gas)
        any = any || spanSelected_[gas];
    if (!any) {
        Messages().Message(LoadText(screen_text::NoneSelected), LoadText(screen_text::SpanNotPerformed),
                           MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // An expired or unfitting cylinder is refused before the run window opens: nothing is sent.
    if (const std::optional<FleetCylinder> cylinder = ChosenCylinder()) {
        // The cylinder is judged against today's date and the gas data read from the instrument.
        const QString why = session::CylinderRefusal(*cylinder, calib_, CurrentDateTime().date());
        if (!why.isEmpty()) {
            Messages().Message(why + QStringLiteral("\r\n") + LoadText(screen_text::NothingSent),
                               LoadText(screen_text::SpanNotPerformed), MsgButtons::Ok, MsgIcon::Critical);
            return;
        }
    }
    Run(OpState::SpanCal);
}

void frmCalibration::cmdExit_Click() {
    // Polling stops before accept(), which also goes through done().
    StopReadings();
    accept();
}

void frmCalibration::StopReadings() {
    // closing_ keeps FirstActivation from turning polling back on.
    closing_ = true;
    link_.setRunDensty(false);
}

// Exit, Escape and the window's close button all end up here.
void frmCalibration::done(int result) {
    // However the screen is closed, the instrument stops being polled.
    StopReadings();
    QDialog::done(result);
}
