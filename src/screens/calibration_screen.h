// frmCalibration: the modal screen from which the user zeroes and spans the connected instrument.
// It reads the gas description and calibration-gas concentration into a record of its own, shows
// the live reading in its grid and on a chart, starts each run in the run window and reports the
// outcome per gas.
#pragma once

#include "fleet/fleet_event.h"
#include "model/instrument.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ReadingChart;
class uclKtif;
namespace session {
class Session;
}

// The instrument has one gas row; every per-gas loop covers it.
inline constexpr int CalibrationGases = 1;
using GasFlags = std::array<bool, CalibrationGases>;

class frmCalibration : public QDialog {
    Q_OBJECT
public:
    enum Column { ColGas = 0, ColSelect, ColAutoCal, ColReading, ColumnCount };
    static QColor NotCalibratableColour() { return QColor(192, 192, 192); }
    static QColor AutoCalColour() { return QColor(192, 255, 255); }

    // mainRecord is the working record bound to the link; the span run re-reads its latest
    // calibration history.
    // session runs and records the calibrations and holds the cylinder register; without one the
    // screen runs them through a session of its own, unrecorded and without cylinders.
    frmCalibration(uclKtif& link, clsInstrument& mainRecord, QWidget* parent = nullptr,
                   session::Session* session = nullptr);
    ~frmCalibration() override;

    // A new live reading of gas 0: stored, shown in the grid and added to the chart.
    void Refresh_InstMoment(float value);
    // Called by the run window when a run ends; builds the result text.
    void SetCalibResult(bool result, const GasFlags& Status, bool AsZero);
    // Called by the run window when a step of the run failed: which step and why.
    void SetCalibFailure(const QString& text) { calibFailure_ = text; }

    // Reads the calibration record and fills the grid; only the first call does anything.
    void FirstActivation();
    void FillGrid();

    // The Auto Cal. edit rule: the value to store, or nothing with the reason and the allowed
    // range in why.
    std::optional<float> CheckAutoCalText(int gas, const QString& text, QString* why = nullptr) const;
    // Applies the rule to an edit: the text the cell shows afterwards, or nothing when refused
    // (the status line then says why).
    std::optional<QString> CommitAutoCal(int gas, const QString& text);
    // A click on the Select box; a gas that cannot take part stays unselected.
    void SetSpanSelected(int gas, bool on);

    // An edited calibration-gas concentration of a selected gas that the instrument does not hold
    // yet: the span must not run against the old one.
    std::optional<float> PendingCalibrationGas(int gas) const;
    // The instrument now holds value as its calibration-gas concentration.
    void CalibrationGasWritten(int gas, float value);

    // The cylinder chosen for the next span; none: a span without a cylinder.
    std::optional<FleetCylinder> ChosenCylinder() const;
    // Fills the cylinder choice from the register, keeping the chosen lot when it is still there.
    void ReloadCylinders();
    QComboBox* CylinderChoice() const { return cmbCylinder_; }
    QPushButton* CertificateButton() const { return cmdCertificate_; }
    session::Session& Session();

    const clsInstrument& CalibRecord() const { return calib_; }
    bool Calibratable(int gas) const { return calibratable_[gas]; }
    bool SpanSelected(int gas) const { return spanSelected_[gas]; }
    bool Selectable(int gas) const;
    float LatestReading(int gas) const { return latest_[gas]; }
    bool ReadingArrived() const { return readingArrived_; }
    void ClearReadingArrived() { readingArrived_ = false; }
    bool CalibOk() const { return calibOk_; }
    QString CalibText() const { return calibText_; }
    // The reason the last edit was refused, shown under the grid; empty after an accepted one.
    QString StatusText() const;

    QTableWidget* Grid() const { return vfgCal_; }
    ReadingChart* Chart() const { return chart_; }
    QPushButton* Button(int index) const;

public slots:
    void cmdZero_Click();
    void cmdSpan_Click();
    void cmdExit_Click();
    void cmdCylinderAdd_Click();
    void cmdCylinderEdit_Click();
    void cmdCertificate_Click();

signals:
    // A line for the main window's information log.
    void Info(const QString& text, const QColor& colour);
    // A zero (operation state 3) or span (4) run begins or has ended.
    void RunStarted(qint16 operationState);
    void RunFinished(qint16 operationState, bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void Run(qint16 operationState);
    // False when an edit still open in the Auto Cal. cell is refused; the user is told why.
    bool OpenEditAccepted(int titleText);
    void ShowStatus(const QString& text);
    void RefreshRow(int gas);
    void StopReadings();
    QString ReadingText(int gas) const;

    uclKtif& link_;
    clsInstrument& mainRecord_;
    clsInstrument calib_;
    GasFlags calibratable_{};
    GasFlags spanSelected_{};
    std::array<float, CalibrationGases> latest_{};
    bool readingArrived_ = false;
    bool activated_ = false;
    bool closing_ = false;
    bool filling_ = false;
    bool committing_ = false;
    bool calibOk_ = false;
    QString calibText_;
    QString calibFailure_;
    QPointer<QLineEdit> editor_;
    session::Session* session_;
    std::unique_ptr<session::Session> ownSession_;
    QList<FleetCylinder> cylinders_;

    QGroupBox* fraCalibration_ = nullptr;
    QTableWidget* vfgCal_ = nullptr;
    ReadingChart* chart_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    std::array<QPushButton*, 4> cmdCal_{};
    QComboBox* cmbCylinder_ = nullptr;
    QPushButton* cmdCylinderAdd_ = nullptr;
    QPushButton* cmdCylinderEdit_ = nullptr;
    QPushButton* cmdCertificate_ = nullptr;
};
