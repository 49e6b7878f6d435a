// The "Fleet" window: every instrument in the fleet records with its calibration and bump due
// dates, coloured as the main window colours them, and the history of the selected one.
#pragma once

#include "fleet/fleet_store.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class FleetWindow : public QWidget {
    Q_OBJECT
public:
    FleetWindow(FleetLocation location, int warningDays, QWidget* parent = nullptr);

    // Reads the database again; on failure the window says why and shows nothing stale.
    void Reload();

    QTableWidget* Instruments() const { return instruments_; }
    QTableWidget* History() const { return history_; }
    QLineEdit* Filter() const { return filter_; }
    QLabel* Status() const { return status_; }
    QPushButton* CertificateButton() const { return certificate_; }

    // Saves the certificate of the zero or span selected in the history.
    void SaveCertificate();

private:
    void ApplyFilter();
    void ShowHistory();
    // The selected history row's zero or span with what it was done with; none for any other row.
    std::optional<FleetEvent> SelectedCalibration();

    FleetLocation location_;
    int warningDays_;
    FleetStore store_;
    QLineEdit* filter_;
    QTableWidget* instruments_;
    QTableWidget* history_;
    QLabel* status_;
    QPushButton* certificate_;
    QString serial_;                 // whose history is shown
    QList<FleetEvent> calibrations_; // its zeros and spans
};
