// The service commands behind the two service switches: logger download and FRAM dump, factory
// defaults and log clearing, the identity writes, the master comparison and the check-data run.
// They exist in the main window only when a service technician turns a switch on.
#pragma once

#include "session/session.h"

#include <QObject>
#include <QString>
#include <optional>

class QFrame;
class QPushButton;
class QWidget;
class frmMain;
class uclKtif;

struct ServiceSwitches {
    bool one = false; // logger and FRAM dumps, defaults, log clearing, check data
    bool two = false; // logger-area check, identity writes, master comparison
};

// The switches named on the command line: "1", "2", "1,2" or "2,1"; nothing for other text.
std::optional<ServiceSwitches> ParseServiceSwitches(const QString& text);

class ServiceCommands : public QObject {
    Q_OBJECT
public:
    // Builds the buttons of the switches that are on into a frame for the command column.
    ServiceCommands(frmMain& main, const ServiceSwitches& switches, QWidget* parent);

    QFrame* Frame() const { return fraService_; }
    void RefreshStates(bool connected, bool loaded, bool masterLoaded);
    // Ending of the main window's caption: switch 2 marks a manufacturing set-up under Japanese.
    QString CaptionSuffix() const;
    // Folder of the sounds and the check-data reference images.
    QString ProgramDir() const;

public slots:
    void cmdDownloadLogger_Click();
    void cmdFramDump_Click();
    void cmdDefault_Click();
    void cmdClearPowerLog_Click();
    void cmdClearLoggerData_Click();
    void cmdWriteCheckData_Click();
    void cmdLoggerAreaCheck_Click();
    void cmdWriteSerialNo_Click();
    void cmdWriteFactoryNo_Click();
    void cmdCompareMaster_Click();

private:
    void ReportDumpFile();
    QPushButton* AddButton(const char* name, const QString& caption, void (ServiceCommands::*slot)());
    // Reads the logger image into the master data path, once more after a block time-out.
    bool DownloadLoggerData();
    // Compares the downloaded logger image with the reference image of the instrument's gas.
    void CompareLoggerArea();
    // A confirmed maintenance operation on the instrument with its start, done and failed lines.
    void RunMaintenance(const QString& question, const QString& title, int startText, int doneText,
                        int failedText, session::ServiceOp operation, int notConnectedLog = 0);

    frmMain& main_;
    ServiceSwitches switches_;
    QFrame* fraService_ = nullptr;
    QPushButton* cmdDownloadLogger_ = nullptr;
    QPushButton* cmdFramDump_ = nullptr;
    QPushButton* cmdDefault_ = nullptr;
    QPushButton* cmdClearPowerLog_ = nullptr;
    QPushButton* cmdClearLoggerData_ = nullptr;
    QPushButton* cmdWriteCheckData_ = nullptr;
    QPushButton* cmdLoggerAreaCheck_ = nullptr;
    QPushButton* cmdWriteSerialNo_ = nullptr;
    QPushButton* cmdWriteFactoryNo_ = nullptr;
    QPushButton* cmdCompareMaster_ = nullptr;
};
