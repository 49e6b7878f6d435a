// The main window's power-off, calibration, detail settings, settings files and fleet commands.
#include "app/main_window.h"
#include "app/main_window_internal.h"

#include "app/fleet_window.h"
#include "app/option_grid.h"
#include "factory/fs_dialog.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/settings_file.h"
#include "screens/calibration_screen.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

// ---- Power off ----

void frmMain::cmdPowerOff_Click() {
    if (Messages().Message(LoadText(5347), LoadText(5348), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return;
    SetBusy(true);
    {
        WaitCursor wait;
        if (!uclKT2100.Connected()) {
            AddInfo(LoadText(5409), Red);
        } else {
            AddInfo(LoadText(5406), Green);
            if (session_->PowerOff().Ok()) {
                AddInfo(LoadText(5407), Green);
                mainRecord_.setCommFlags(0);
                mainRecord_.setImportFlag(0);
                mainRecord_.ClearDatas();
                // Unsaved settings stay in memory rather than being replaced by the old file,
                // so that closing the window can try to save them again.
                if (WriteUserConfig(config_, folder_)) {
                    InitUserConfig(config_);
                    ReadUserConfig(config_, folder_);
                    session_->ApplySettings(config_.settings);
                    ApplySharedFont();
                    txtSuffix_->setText(config_.settings.recordSuffix);
                } else {
                    Messages().Message(ConfigNotSavedText(), LoadText(5348), MsgButtons::Ok,
                                       MsgIcon::Warning);
                }
                SetLamp(1, Lamp::Off);
                FirstActivation();
                DetectAndOpenPort();
            } else {
                AddInfo(LoadText(5408), Red);
            }
        }
    }
    SetBusy(false);
    RefreshCommandStates();
}

// ---- Detail settings and files ----

void frmMain::cmdCalibration_Click() {
    frmCalibration screen(uclKT2100, mainRecord_, this, session_.get());
    calibration_ = &screen;
    connect(&screen, &frmCalibration::Info, this, &frmMain::AddInfo);
    screen.exec();
    calibration_ = nullptr;
    // A span re-reads the calibration history and may have written a new calibration gas.
    vfgOption_->BuildSettingsGrid();
}

void frmMain::cmdDetail_Click() {
    frmFsDialog dialog(mainRecord_, this, folder_);
    dialog.exec();
    vfgOption_->BuildSettingsGrid();
    RefreshRecordFields();
}

void frmMain::cmdImportSetting_Click() {
    const QString path = Messages().OpenFileName(LoadText(5228), folder_,
                                                 QStringLiteral("Config Data (*.seq);;All files (*)"));
    if (path.isEmpty()) return;
    SetBusy(true);
    bool ok = false;
    {
        WaitCursor wait;
        // A file that fails half-way leaves the record as it was.
        ok = session_->LoadFile(mainRecord_, path).Ok();
        if (ok) {
            // The same file again: its warnings were shown by the load above.
            QStringList shownAlready;
            LoadMasterRecord(scratchRecord_, path, &shownAlready);
            uclKT2100.setInstrument(&mainRecord_);
            uclKT2100.setStatus(LinkStatus::Done);
            vfgOption_->BuildSettingsGrid();
            RefreshRecordFields();
        }
    }
    SetBusy(false);
    RefreshCommandStates();
    if (ok)
        AddInfo(LoadText(5235, QDir::toNativeSeparators(path)), Green);
    else
        Messages().Message(LoadText(5233, QDir::toNativeSeparators(path)), LoadText(5228), MsgButtons::Ok,
                           MsgIcon::Critical);
}

// The fleet records are only read here; the window works on while it is open.
void frmMain::cmdFleet_Click() {
    if (fleet_) {
        fleet_->Reload();
    } else {
        QString error;
        const FleetLocation location = FleetChooseLocation(config_.settings.fleetDatabase, folder_, &error);
        if (!error.isEmpty()) {
            AddInfo(error, QColor(255, 0, 0));
            return;
        }
        fleet_ = new FleetWindow(location, config_.settings.limitDays, this);
        fleet_->setAttribute(Qt::WA_DeleteOnClose);
    }
    fleet_->show();
    fleet_->raise();
    fleet_->activateWindow();
}

void frmMain::cmdExportSetting_Click() {
    // A record never read nor loaded is a blank template: written to an instrument it would
    // switch the sensor off.
    if (!SettingsLoaded()) {
        Messages().Message(LoadText(9342), LoadText(5229), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    QString path = Messages().SaveFileName(LoadText(5229), folder_,
                                           QStringLiteral("Config Data (*.seq);;All files (*)"));
    if (path.isEmpty()) return;
    // Without a suffix the file would not show under the "Config Data" filter when loading.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".seq");
    if (!ExportSettingsFile(mainRecord_, path))
        Messages().Message(LoadText(5234, QDir::toNativeSeparators(path)), LoadText(5229), MsgButtons::Ok,
                           MsgIcon::Critical);
}
