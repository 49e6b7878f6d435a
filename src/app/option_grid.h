// The gas settings grid vfgOption: one row per gas slot with its alarm points and calibration
// concentration. Every accepted edit goes through the record's setters, so the change flags that
// "Update" follows are raised exactly for what the user changed. The column rules live in one
// descriptor table so other gas grids can reuse them.
#pragma once

#include "model/value_checks.h"

#include <QColor>
#include <QTableWidget>
#include <array>
#include <functional>
#include <optional>

class clsInstrument;

class OptionGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int HeaderRows = 2;
    enum Column { ColGas = 0, ColEnable, ColWarning, ColAlarm, ColStel, ColTwa, ColAutoCal, ColumnCount };

    // One editable value column: its caption, the kind of gas value it is checked as and the
    // record property it edits.
    struct ValueColumn {
        int column;
        int captionText;
        ValueChecks::GasValue kind;
        float (clsInstrument::*get)(int) const;
        void (clsInstrument::*set)(int, const float&);
    };
    static const std::array<ValueColumn, 5>& ValueColumns();
    static const ValueColumn* FindValueColumn(int column);

    // Alarm test code for a modifier-click on a column.
    static qint16 AlarmTestCode(int column);

    explicit OptionGrid(QWidget* parent = nullptr);

    void setRecord(clsInstrument* record) { record_ = record; }
    clsInstrument* record() const { return record_; }
    // Whether the configuration marks a slot's sensor as not removable.
    void setSensorLocked(std::function<bool(int slot)> locked) { sensorLocked_ = std::move(locked); }
    // Offers the changed-gas list of a sensor kind; returns the chosen entry or -1.
    void setGasChooser(std::function<int(qint16 sensorKind)> chooser) { gasChooser_ = std::move(chooser); }
    // Copies a changed-gas table entry (group, entry) into a slot of the record.
    void setGasApplier(std::function<void(clsInstrument&, int slot, qint16 group, int entry)> applier) {
        gasApplier_ = std::move(applier);
    }

    int SlotCount() const;
    void BuildSettingsGrid();

    // Whether a cell editor may open on the cell.
    bool CanEdit(int row, int column) const;
    // Applies an edited text to the record; the text now shown, or nothing when refused.
    std::optional<QString> CommitEdit(int row, int column, const QString& text);
    // The user clicked the "Enable" box of a data row.
    void ToggleGas(int row);
    // Re-colours the cells whose values break the order or range rules.
    void MarkOutOfRange();
    bool IsMarked(int row, int column) const;
    bool Busy() const { return busy_; }
    QString StatusText() const { return status_; }

    QColor FixedColour() const;
    static QColor MarkColour() { return QColor(255, 0, 0); }

signals:
    void AlarmTestRequested(qint16 code);
    // Why the last edit was refused, with what the cell allows; empty after an accepted edit.
    void StatusChanged(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetCell(int row, int column, const QString& text, bool editable);
    void SetMarked(int row, int column, bool marked);
    QString ValueText(float value, int slot) const;
    void FitColumns();

    clsInstrument* record_ = nullptr;
    bool busy_ = false;
    QString status_;
    std::function<bool(int)> sensorLocked_;
    std::function<int(qint16)> gasChooser_;
    std::function<void(clsInstrument&, int, qint16, int)> gasApplier_;
};
