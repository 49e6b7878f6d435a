// The factory settings dialog: edits the factory settings, the station list and the selectable
// hydrocarbon gas entries on a private copy of the main record, and copies back only what
// changed when the user presses OK, so the next write sends exactly those settings.
#pragma once

#include "model/instrument.h"

#include <QDialog>
#include <QString>

class GasTableGrid;
class QLabel;
class QPushButton;
class QTableWidget;
class SettingsGrid;
class StationGrid;

class frmFsDialog : public QDialog {
    Q_OBJECT
public:
    // The working copy is taken here; the main record is touched only by OK. The CSV file
    // dialogs start in folder (the program folder) when one is given.
    explicit frmFsDialog(clsInstrument& mainRecord, QWidget* parent = nullptr, const QString& folder = {});
    ~frmFsDialog() override;

    clsInstrument& Instrument() const { return m_main; }
    const clsInstrument& WorkingCopy() const { return m_work; }

    QTableWidget* vfgDatas() const { return m_vfgDatas; }
    QTableWidget* vfgStation() const { return m_vfgStation; }
    QTableWidget* vfgGasTbl() const { return m_vfgGasTbl; }
    QLabel* lblSpaceCount() const { return m_lblSpaceCount; }
    QLabel* lblStationNote() const { return m_lblStationNote; }
    // Why the last key or value was refused in any of the grids; empty after an accepted edit.
    QLabel* lblStatus() const { return m_lblStatus; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }
    QPushButton* cmdStationExport() const { return m_cmdStationExport; }
    QPushButton* cmdStationImport() const { return m_cmdStationImport; }

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdStationExport_Click();
    void cmdStationImport_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString startFolder() const;
    void showSpaceCount(const QString& text);
    void updateSpaceCount(const QTableWidget* grid);
    void focusMoved(QWidget* now);
    void improperData(int what);

    clsInstrument& m_main;
    clsInstrument m_work;
    QString m_folder;

    QTableWidget* m_vfgDatas;
    QTableWidget* m_vfgStation;
    QTableWidget* m_vfgGasTbl;
    QLabel* m_lblStation;
    QLabel* m_lblSpaceCount;
    QLabel* m_lblStationNote;
    QLabel* m_lblStatus;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdStationExport;
    QPushButton* m_cmdStationImport;

    SettingsGrid* m_settings;
    StationGrid* m_stations;
    GasTableGrid* m_gasTable;
    QMetaObject::Connection m_focusConnection;
};
