// Layout, editing rules and marking of the gas settings grid.
#include "app/option_grid.h"

#include "model/instrument.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <array>

using namespace ValueChecks;

namespace {

// Item data roles above Qt::UserRole: one records whether a cell may be edited, the other whether
// it is marked as out of range.
constexpr int EditableRole = Qt::UserRole + 1;
constexpr int MarkedRole = Qt::UserRole + 2;

// A guard for the grid's busy flag: edits arriving while it is set are refused.
class BusyScope {
public:
    // Sets the flag for the scope's lifetime and clears it on every exit, including early returns.
    // Clearing ignores any outer holder, so nested scopes end together.
    explicit BusyScope(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~BusyScope() { flag_ = false; }

private:
    bool& flag_;
};

// Opens editors only where the grid allows it, applies the rules when an edit is committed and
// keeps the editor open on a refused value.
class OptionGridDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the grid, so it is deleted together with it.
    explicit OptionGridDelegate(OptionGrid* grid)
        : QStyledItemDelegate(grid)
        , grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // A null editor means the view opens nothing, so fixed cells, disabled slots and the check
        // box column cannot be typed into.
        if (!grid_->CanEdit(index.row(), index.column())) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // Leaving the cell by focus: a refused value is dropped and the cell keeps its old text.
        auto* line = qobject_cast<QLineEdit*>(editor);
        // Only line edits are handled. The model is never written directly: CommitEdit sets the
        // cell text itself, and only for an accepted value.
        if (!line) return;
        if (!grid_->CommitEdit(index.row(), index.column(), line->text())) QApplication::beep();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() != OptionGrid::ColEnable)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const bool click = event->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool key =
            event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                                  static_cast<QKeyEvent*>(event)->key() == Qt::Key_Select);
        if (click || key) {
            // The box follows the record, never the click: the toggle decides and rebuilds.
            const int row = index.row();
            // The toggle is queued to run after this event is handled, because ToggleGas rebuilds
            // the grid and replaces the cells this event refers to.
            QTimer::singleShot(0, grid_, [grid = grid_, row] { grid->ToggleGas(row); });
            return true;
        }
        // On the check box column, presses and double clicks are swallowed so the view neither
        // toggles the box nor starts editing. Other events are left unhandled.
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* line = qobject_cast<QLineEdit*>(object);
        if (line && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Return, Enter, Tab and Backtab commit on the spot. Closing with NoHint means Tab
            // does not move on to the next cell.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                key == Qt::Key_Backtab) {
                const QModelIndex index = grid_->currentIndex();
                if (!grid_->CommitEdit(index.row(), index.column(), line->text())) {
                    QApplication::beep();
                    return true; // the editor stays open on the refused text
                }
                emit closeEditor(line, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    OptionGrid* grid_;
};

} // namespace

// Maps each value column to its caption text number, value kind, getter and setter. The array is
// static, so the pointers FindValueColumn returns stay valid.
const std::array<OptionGrid::ValueColumn, 5>& OptionGrid::ValueColumns() {
    static const std::array<ValueColumn, 5> columns{{
        {ColWarning, 5650, GasValue::Warning, &clsInstrument::Warning, &clsInstrument::setWarning},
        {ColAlarm, 5651, GasValue::Alarm, &clsInstrument::Alarm, &clsInstrument::setAlarm},
        {ColStel, 5652, GasValue::Stel, &clsInstrument::Stel, &clsInstrument::setStel},
        {ColTwa, 5653, GasValue::Twa, &clsInstrument::Twa, &clsInstrument::setTwa},
        {ColAutoCal, 5654, GasValue::AutoCal, &clsInstrument::AutoCalib, &clsInstrument::setAutoCalib},
    }};
    return columns;
}

// Returns null for the gas and check box columns, and for -1 from columnAt; CanEdit uses this to
// keep edits to value columns.
const OptionGrid::ValueColumn* OptionGrid::FindValueColumn(int column) {
    for (const auto& value : ValueColumns())
        if (value.column == column) return &value;
    return nullptr;
}

// Each alarm column has its own test bit and the gas column its own. The check box,
// auto-calibration and unknown columns give 0; for example, a Shift-press on the STEL column asks
// for 0x08.
qint16 OptionGrid::AlarmTestCode(int column) {
    switch (column) {
    case ColGas:
        return 0x80;
    case ColWarning:
        return 0x01;
    case ColAlarm:
        return 0x02;
    case ColStel:
        return 0x08;
    case ColTwa:
        return 0x10;
    default:
        return 0;
    }
}

OptionGrid::OptionGrid(QWidget* parent)
    : QTableWidget(parent) {
    setObjectName(QStringLiteral("vfgOption"));
    setItemDelegate(new OptionGridDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing can start by double click, the edit key or any typed key, but createEditor still
    // refuses cells that CanEdit rejects.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setColumnCount(ColumnCount);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The grid is exactly as tall as its rows and as wide as its frame: no scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OptionGrid::FitColumns() {
    // Each column first gets what its texts need in the current font, so no heading or caption
    // is cut; what is left is shared out as the gas caption 22, the check box 10 and each value
    // column 13.6 parts of a hundred. The grid asks for at least the needed widths.
    static constexpr int Parts[ColumnCount] = {220, 100, 136, 136, 136, 136, 136};
    // The padding is the focus frame margin on both sides plus 6 pixels, added to every measured
    // text.
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 6;
    std::array<int, ColumnCount> needed{};
    for (int column = 0; column < ColumnCount; ++column) {
        for (int row = 0; row < rowCount(); ++row) {
            const QTableWidgetItem* cell = item(row, column);
            // Spanned cells are skipped, so the header caption across the alarm columns does not
            // widen the warning column.
            if (!cell || columnSpan(row, column) > 1) continue;
            const int check =
                column == ColEnable ? style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) : 0;
            const QFontMetrics metrics(cell->font());
            needed[column] =
                std::max(needed[column], metrics.horizontalAdvance(cell->text()) + check + padding);
        }
    }
    int total = 0;
    for (const int w : needed)
        total += w;
    // The minimum width is the sum of the needed widths plus the frame on both sides, so the
    // layout cannot squeeze a caption.
    setMinimumWidth(total + 2 * frameWidth());
    const int spare = std::max(0, viewport()->width() - total);
    int used = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        // Parts add up to 1000. With 500 spare pixels, the gas column gets 110 more and the check
        // box 50. The last column takes whatever width is left, so rounding losses end up there.
        const int width = column == ColumnCount - 1 ? std::max(needed[column], viewport()->width() - used)
                                                    : needed[column] + spare * Parts[column] / 1000;
        setColumnWidth(column, width);
        used += width;
    }
}

void OptionGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // Column widths are recomputed on every resize because the spare width depends on the
    // viewport.
    FitColumns();
}

int OptionGrid::SlotCount() const {
    return clsInstrument::GuardedGasSlots;
}

QColor OptionGrid::FixedColour() const {
    return palette().color(QPalette::Button);
}

// A value is shown in the reading format set by its slot's GasPoint, so the same number can read
// differently in two slots.
QString OptionGrid::ValueText(float value, int slot) const {
    return FormatReading(value, record_->GasPoint(slot));
}

void OptionGrid::SetCell(int row, int column, const QString& text, bool editable) {
    auto* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    cell->setText(text);
    // The cell's roles are reset here: the editable flag is set again and any out-of-range mark is
    // dropped. MarkOutOfRange must run again afterwards to restore the marks.
    cell->setData(EditableRole, editable);
    cell->setData(MarkedRole, false);
    cell->setTextAlignment(column == ColGas ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    cell->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled);
    // Editable cells use the view's default background and fixed cells the button colour of the
    // palette.
    if (editable)
        cell->setData(Qt::BackgroundRole, QVariant());
    else
        cell->setBackground(FixedColour());
}

void OptionGrid::BuildSettingsGrid() {
    // Without a record nothing is built, and the old contents stay.
    if (!record_) return;
    BusyScope busy(busy_);
    // A refusal of the values shown before says nothing about the new ones.
    status_.clear();
    emit StatusChanged(status_);
    clearSpans();
    clearContents();
    // Two header rows are followed by one row per guarded gas slot.
    setRowCount(HeaderRows + SlotCount());

    // Header rows: the caption of the alarm columns spans them.
    for (int column = 0; column < ColumnCount; ++column)
        SetCell(0, column, QString(), false);
    SetCell(0, ColWarning, LoadText(5672), false);
    // The caption in row 0 spans from the warning column to the TWA column.
    setSpan(0, ColWarning, 1, ColTwa - ColWarning + 1);
    SetCell(1, ColGas, LoadText(5648), false);
    SetCell(1, ColEnable, LoadText(5649), false);
    for (const auto& value : ValueColumns()) {
        // When AK() is non-zero, the TWA heading uses caption 20012 instead of its usual one.
        const int caption = value.column == ColTwa && record_->AK() != 0 ? 20012 : value.captionText;
        SetCell(1, value.column, LoadText(caption), false);
    }
    // Every header cell is bold and centred, which replaces the left alignment SetCell gave the
    // gas caption.
    for (int row = 0; row < HeaderRows; ++row)
        for (int column = 0; column < ColumnCount; ++column) {
            QFont bold = font();
            bold.setBold(true);
            item(row, column)->setFont(bold);
            item(row, column)->setTextAlignment(Qt::AlignCenter);
        }

    for (int slot = 0; slot < SlotCount(); ++slot) {
        const int row = HeaderRows + slot;
        SetCell(row, ColGas,
                GasLabelText(record_->GasName(slot), record_->GasUnit(slot), record_->GasFullScale(slot),
                             record_->GasPoint(slot)),
                false);
        SetCell(row, ColEnable, QString(), false);
        // The check box is added to a fixed cell, so it shows the record's state but cannot be
        // ticked directly; toggling goes through the delegate.
        item(row, ColEnable)->setCheckState(record_->GasEnabled(slot) ? Qt::Checked : Qt::Unchecked);
        for (const auto& value : ValueColumns()) {
            // Whether a value column can be edited depends on the record and the value kind, not
            // on the slot; disabled slots are blocked later in CanEdit.
            const bool editable = GasValueEditable(*record_, value.kind);
            SetCell(row, value.column, ValueText((record_->*value.get)(slot), slot), editable);
        }
    }
    resizeRowsToContents();
    int height = 2 * frameWidth();
    for (int row = 0; row < rowCount(); ++row)
        height += rowHeight(row);
    // The height is fixed to the sum of all rows plus the frame, so every slot is visible without
    // scrolling.
    setFixedHeight(height);
    FitColumns();
    busy_ = false;
    // The busy flag is cleared before the marks are worked out from the new values.
    MarkOutOfRange();
}

bool OptionGrid::CanEdit(int row, int column) const {
    // No edits are allowed while busy, without a record, or in header rows. The slot must also be
    // switched on and the cell must be editable in a value column.
    if (busy_ || !record_ || row < HeaderRows || row >= rowCount()) return false;
    const auto* enable = item(row, ColEnable);
    if (!enable || enable->checkState() != Qt::Checked) return false;
    const auto* cell = item(row, column);
    return cell && cell->data(EditableRole).toBool() && FindValueColumn(column);
}

// Returns the text now shown for an accepted value and nullopt for a refusal; a refused value
// leaves both the record and the cell as they were.
std::optional<QString> OptionGrid::CommitEdit(int row, int column, const QString& text) {
    if (busy_ || !CanEdit(row, column)) return std::nullopt;
    const ValueColumn* value = FindValueColumn(column);
    BusyScope busy(busy_);
    const int slot = row - HeaderRows;
    clsInstrument& record = *record_;
    QString why;
    const auto stored = CheckGasValueText(record, slot, value->kind, text, &why);
    // An accepted value clears the status line. A refusal fills it with the column's caption, the
    // trimmed text and the reason given by the check.
    status_ = stored ? QString() : LoadText(9343, LoadText(value->captionText), text.trimmed(), why);
    emit StatusChanged(status_);
    if (!stored) return std::nullopt;
    (record.*value->set)(slot, *stored);
    // The cell shows the value read back from the record and formatted again, not the typed text.
    const QString shown = ValueText((record.*value->get)(slot), slot);
    item(row, column)->setText(shown);
    busy_ = false;
    MarkOutOfRange();
    return shown;
}

void OptionGrid::ToggleGas(int row) {
    if (busy_ || !record_ || row < HeaderRows || row >= rowCount()) return;
    const int slot = row - HeaderRows;
    {
        BusyScope busy(busy_);
        // A locked slot cannot be changed: a notice is shown and the box is set back to checked.
        if (sensorLocked_ && sensorLocked_(slot)) {
            Messages().Message(LoadText(5331), LoadText(5332), MsgButtons::Ok, MsgIcon::Information);
            item(row, ColEnable)->setCheckState(Qt::Checked);
            return;
        }
        const qint16 kind = SensorType(*record_);
        // No chooser, or a negative entry, means no change; the box is set back to match the
        // record.
        const int entry = gasChooser_ ? gasChooser_(kind) : -1;
        if (entry < 0 || !gasApplier_) {
            item(row, ColEnable)->setCheckState(record_->GasEnabled(slot) ? Qt::Checked : Qt::Unchecked);
            return;
        }
        gasApplier_(*record_, slot, kind, entry);
        record_->setGasEnabled(slot, true);
        // Picking an oxygen gas also sets the record's oxygen alarm setting to 1.
        if (IsOxygenGas(record_->GasName(slot))) record_->setAlarmO2(1);
    }
    // The busy scope ends before the rebuild, which takes its own busy guard and shows the new gas
    // and values.
    BuildSettingsGrid();
}

void OptionGrid::SetMarked(int row, int column, bool marked) {
    auto* cell = item(row, column);
    if (!cell) return;
    cell->setData(MarkedRole, marked);
    // Clearing a mark brings back the background the cell was built with: the default for editable
    // cells and the button colour for fixed ones.
    if (marked)
        cell->setBackground(MarkColour());
    else if (cell->data(EditableRole).toBool())
        cell->setData(Qt::BackgroundRole, QVariant());
    else
        cell->setBackground(FixedColour());
}

bool OptionGrid::IsMarked(int row, int column) const {
    const auto* cell = item(row, column);
    return cell && cell->data(MarkedRole).toBool();
}

void OptionGrid::MarkOutOfRange() {
    if (!record_) return;
    // The row check keeps this within the rows already built, for example when it runs before the
    // first build.
    for (int slot = 0; slot < SlotCount() && HeaderRows + slot < rowCount(); ++slot) {
        const int row = HeaderRows + slot;
        // A slot without a gas holds no values to judge.
        if (!record_->GasEnabled(slot)) {
            // Marks on a switched-off slot are removed; STEL and TWA are never marked here.
            for (const int column : {ColWarning, ColAlarm, ColAutoCal})
                SetMarked(row, column, false);
            continue;
        }
        // When the alarm order check fails, both the warning and the alarm cell are marked,
        // whatever their own ranges.
        const bool ordered = CheckAlarmOrder(*record_, slot);
        const bool warningOk =
            ordered && CheckAlarmRange(*record_, slot, record_->Warning(slot), GasValue::Warning);
        const bool alarmOk =
            ordered && CheckAlarmRange(*record_, slot, record_->Alarm(slot), GasValue::Alarm);
        SetMarked(row, ColWarning, !warningOk);
        SetMarked(row, ColAlarm, !alarmOk);
        SetMarked(row, ColAutoCal, !CheckAutoCal(*record_, slot, record_->AutoCalib(slot)));
    }
}

void OptionGrid::mousePressEvent(QMouseEvent* event) {
    // With Shift, Ctrl or Alt held, a press only requests an alarm test for the column under the
    // cursor. Selection and editing are skipped, and an area outside the columns gives code 0.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        emit AlarmTestRequested(AlarmTestCode(columnAt(event->position().toPoint().x())));
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}
