// The small dialog that adds a calibration gas cylinder to the register or edits one: lot number,
// gas, certified concentration and unit, expiry date.
#pragma once

#include "fleet/fleet_event.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;

class CylinderDialog : public QDialog {
    Q_OBJECT
public:
    // Editing keeps the lot number: it identifies the cylinder.
    explicit CylinderDialog(const std::optional<FleetCylinder>& editing = std::nullopt,
                            QWidget* parent = nullptr);

    // The cylinder as entered; nothing while an entry is missing, too long or no number.
    std::optional<FleetCylinder> Cylinder() const;

    QLineEdit* Lot() const { return lot_; }
    QLineEdit* Gas() const { return gas_; }
    QLineEdit* Concentration() const { return concentration_; }
    QLineEdit* Unit() const { return unit_; }
    QDateEdit* Expires() const { return expires_; }

public slots:
    void accept() override;

private:
    FleetCylinder Entered() const; // the texts and date as entered, unchecked

    QLineEdit* lot_;
    QLineEdit* gas_;
    QLineEdit* concentration_;
    QLineEdit* unit_;
    QDateEdit* expires_;
    QLabel* problem_;
};
