// frmMain: the program's main window. It owns the link and the working instrument record, turns
// the link's events into log lines and lamps, runs the read, write, clock and power-off commands,
// and keeps the command buttons usable only where they make sense.
#pragma once

#include "app/port_select.h"
#include "app/service_commands.h"
#include "app/sound.h"
#include "app/status_lamp.h"
#include "link/ktif.h"
#include "model/instrument.h"
#include "model/operation_state.h"
#include "session/session.h"

#include <QColor>

class FleetWindow;
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class IdentityEdit;
class OptionGrid;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class frmCalibration;
class frmUpload;
struct ConfigReadStatus;
struct UserConfig;

// How the window reaches its instrument; the defaults are the real adapters of the system.
struct MainWindowOptions {
    QString folder;        // program folder; empty: the current directory
    QString portName;      // a serial device to use instead of detecting adapters
    QString irdaEndpoint;  // "host:port" of the IrDA stand-in
    bool linkTimer = true; // tests drive the engine themselves
    // Installs an in-process transport (the simulator) instead of a real port.
    std::function<void(uclKtif&)> prepareLink;
    std::function<QList<session::PortEntry>()> enumeratePorts = session::SystemPorts;
    std::function<int(const QStringList&)> choosePort = ShowPortSelection;
    // Offers the changed-gas list of a sensor kind; returns the entry or -1.
    std::function<int(qint16)> chooseGas;
    // Service switches: off unless a service technician turns them on at start.
    ServiceSwitches service;
    // Folder of the sounds and reference images; empty: the executable's folder.
    QString programDir;
    std::function<void(const QString& path)> playSound = PlayWaveFile;
};

class frmMain : public QMainWindow {
    Q_OBJECT
    friend class ServiceCommands;

public:
    static constexpr int MinimumWidthTwips = 11640;
    static constexpr int MinimumHeightTwips = 9285;

    explicit frmMain(const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~frmMain() override;

    uclKtif& Link() { return uclKT2100; }
    session::Session& Session() { return *session_; }
    clsInstrument& MainRecord() { return mainRecord_; }
    clsInstrument& ScratchRecord() { return scratchRecord_; }
    OptionGrid* Grid() const { return vfgOption_; }
    QString Folder() const { return folder_; }

    // The information log: a new line in the given colour, scrolled into view.
    void AddInfo(const QString& text, const QColor& colour);
    QString InfoText() const;
    // Date colouring with the configuration's warning days.
    QColor DueDateColour(DateTime date, int days) const;

    void RefreshCommandStates();
    bool SettingsLoaded() const;
    void FirstActivation();
    void ClockTick();
    int OperationState() const { return ::OperationState(); }
    frmUpload* ProgressWindow() const;
    StatusLamp* StatusLampAt(int index) const { return shpStatus_[index]; }
    qint16 PortSelectionIndex() const { return portSelectionIndex_; }
    float LatestReading() const { return latestReading_; }
    ServiceCommands* Service() const { return service_.get(); } // null with both switches off
    bool ReadingArrived() const { return readingArrived_; }
    // The user closed the window although its settings could not be saved.
    bool ConfigSaveFailed() const { return configSaveFailed_; }

    static int TwipsToPixels(int twips, double dpi);
    static int PixelsToTwips(int pixels, double dpi);

public slots:
    void cmdInformation_Click();
    void cmdInformationSave_Click();
    void cmdUpdate_Click();
    void cmdUpdateID_Click();
    void cmdDateTime_Click();
    void cmdPowerOff_Click();
    void cmdCalibration_Click();
    void cmdDetail_Click();
    void cmdImportSetting_Click();
    void cmdExportSetting_Click();
    void cmdFleet_Click();
    void DetectAndOpenPort();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildWidgets();
    void LoadWindow();
    void ApplySharedFont();
    void ReportConfigProblems(const ConfigReadStatus& status);
    QString ConfigNotSavedText() const;
    void SetCaptions();
    void RefreshRecordFields();
    void SetBusy(bool busy);
    bool ReadInstrument();
    bool WriteInstrument(session::WriteMode mode);
    // The refusal of the write guard as a message box, naming what is wrong.
    void ShowRefusal(const session::GuardResult& guard);
    void ShowProgress(const QString& caption, const QString& message, bool cancellable);
    void CloseProgress();
    void SetLamp(int index, const LampColours& colours);
    double Dpi() const;

    // Link events
    void OnConnect();
    void OnDisconnect();
    void OnDensty(float value);
    void OnConnectRetry(qint16 count);
    void OnLinkMessage(const QString& text);
    void OnDumpMessage(const QString& text);
    void OnIrDAError(qint16 code);
    void OnAlarmTest(qint16 code);

    MainWindowOptions options_;
    QString folder_;
    UserConfig& config_;
    uclKtif uclKT2100;
    // Every operation on the instrument goes through the session; the window shows its outcomes.
    std::unique_ptr<session::Session> session_;
    clsInstrument mainRecord_;
    clsInstrument scratchRecord_;
    bool configSaveFailed_ = false;

    bool firstActivation_ = true;
    qint32 tickCounter_ = 0;
    qint16 portSelectionIndex_ = 0;
    float latestReading_ = -101.0f;
    bool readingArrived_ = false;
    QString lastClockText_;
    QString masterDataPath_;
    QTimer tmrInter_;
    QPointer<frmUpload> progress_;
    // The calibration screen while it is open; it gets every live reading.
    QPointer<frmCalibration> calibration_;

    QTextEdit* rtbLog_ = nullptr;
    std::array<StatusLamp*, 4> shpStatus_{};
    std::array<QLabel*, 4> lblStatus_{};
    QLabel* lblGridStatus_ = nullptr; // why the grid refused the last edit
    QLabel* lblPcTimeCaption_ = nullptr;
    QLabel* lblPcTime_ = nullptr;
    QLabel* lblInstTimeCaption_ = nullptr;
    QLabel* lblInstTime_ = nullptr;
    std::array<QLabel*, 3> lblOption_{};
    std::array<IdentityEdit*, 3> txtOption_{};
    QLabel* lblInterval_ = nullptr;
    QComboBox* cmbInterval_ = nullptr;
    QLabel* lblSuffix_ = nullptr;
    QLineEdit* txtSuffix_ = nullptr;
    OptionGrid* vfgOption_ = nullptr;
    QPushButton* cmdInformation_ = nullptr;
    QPushButton* cmdInformationSave_ = nullptr;
    QPushButton* cmdUpdate_ = nullptr;
    QPushButton* cmdUpdateID_ = nullptr;
    QPushButton* cmdDateTime_ = nullptr;
    QPushButton* cmdPowerOff_ = nullptr;
    QPushButton* cmdCalibration_ = nullptr;
    QPushButton* cmdDetail_ = nullptr;
    QPushButton* cmdImportSetting_ = nullptr;
    QPushButton* cmdExportSetting_ = nullptr;
    QPushButton* cmdFleet_ = nullptr;
    QPointer<FleetWindow> fleet_;
    QPushButton* cmdExit_ = nullptr;
    std::unique_ptr<ServiceCommands> service_; // only with a service switch on
};
