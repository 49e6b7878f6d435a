// frmGasSel: the small chooser the settings grid opens to switch the instrument to another gas
// type of the changed-gas table for its sensor type.
#pragma once

#include "records/config.h"

#include <QDialog>
#include <array>

class QGridLayout;
class QGroupBox;
class QPushButton;
class QRadioButton;

class frmGasSel : public QDialog {
    Q_OBJECT
public:
    static constexpr int Positions = 16;
    // Only the first eight positions are ever offered.
    static constexpr int Offered = 8;

    explicit frmGasSel(const ChangedGasTable& table, QWidget* parent = nullptr);
    // The table of the process-wide configuration.
    explicit frmGasSel(QWidget* parent = nullptr);

    // The sensor type whose list is offered; setting it rebuilds the list.
    void setgasno(qint16 sensorType);
    qint16 gasno() const { return gasno_; }
    // The list position chosen last, -1 when none.
    qint16 SelNum() const { return selNum_; }
    // True when the dialog was closed with OK.
    bool Flags() const { return flags_; }

    // The enabled entries among the sixteen positions, before the cut to eight.
    int Count() const { return count_; }
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    QRadioButton* Option(int position) const { return optGas_[position]; }
    // Grid cell (row, column) of a shown option; (-1, -1) when hidden.
    QPoint CellOf(int position) const;

public slots:
    void cmdOk_Click();
    void cmdCancel_Click();

private:
    void BuildList();

    const ChangedGasTable& table_;
    qint16 gasno_ = -1;
    qint16 selNum_ = -1;
    bool flags_ = false;
    int count_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    QGroupBox* fraList_;
    QGridLayout* listLayout_;
    std::array<QRadioButton*, Positions> optGas_{};
    QPushButton* cmdOk_;
    QPushButton* cmdCancel_;
};

// Opens the dialog for a sensor type; the chosen position, or -1 when cancelled or none chosen.
int ChooseChangedGas(qint16 sensorType, QWidget* parent = nullptr);
