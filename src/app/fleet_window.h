// The "Fleet" window: every instrument in the fleet records with its calibration and bump due
// dates, coloured as the main window colours them, and the history of the selected one.
#pragma once

#include "fleet/fleet_store.h"

#include <QWidget>

class QLabel;
class QLineEdit;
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

private:
    void ApplyFilter();
    void ShowHistory();

    FleetLocation location_;
    int warningDays_;
    FleetStore store_;
    QLineEdit* filter_;
    QTableWidget* instruments_;
    QTableWidget* history_;
    QLabel* status_;
};
