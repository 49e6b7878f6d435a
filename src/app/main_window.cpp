// Layout, link events and command flows of the main window.
#include "app/main_window.h"

#include "app/date_colour.h"
#include "app/fleet_window.h"
#include "app/identity_edit.h"
#include "app/option_grid.h"
#include "app/progress_window.h"
#include "factory/fs_dialog.h"
#include "link/port_access.h"
#include "link/sequences.h"
#include "link/traffic_log.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/service_lists.h"
#include "records/settings_file.h"
#include "records/settings_record.h"
#include "screens/calibration_screen.h"
#include "screens/gas_select.h"
#include "screens/window_font.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {

const QColor Green(0, 192, 0);
const QColor Red(255, 0, 0);
const QColor LinkBlue(0, 0, 192);
const QColor ConnectBlue(0, 0, 255);

constexpr std::array<int, 7> IntervalSeconds{10, 20, 30, 60, 180, 300, 600};

// The hourglass for the length of a scope.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QPushButton* MakeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

int frmMain::TwipsToPixels(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

int frmMain::PixelsToTwips(int pixels, double dpi) {
    return static_cast<int>(std::lround(pixels * 1440.0 / dpi));
}

frmMain::frmMain(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , options_(options)
    , folder_(options.folder.isEmpty() ? QDir::currentPath() : options.folder)
    , config_(AppConfig()) {
    setObjectName(QStringLiteral("frmMain"));
    BuildWidgets();
    LoadWindow();
}

frmMain::~frmMain() {
    tmrInter_.stop();
    uclKT2100.setTimerEnabled(false);
    if (progress_) delete progress_;
}

double frmMain::Dpi() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInch() : 96.0;
}

void frmMain::BuildWidgets() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);

    // Commands on the left: instrument commands, then files, then exit at the bottom.
    cmdInformation_ = MakeButton(central, "cmdInformation");
    cmdInformationSave_ = MakeButton(central, "cmdInformationSave");
    cmdUpdate_ = MakeButton(central, "cmdUpdate");
    cmdUpdateID_ = MakeButton(central, "cmdUpdateID");
    cmdDateTime_ = MakeButton(central, "cmdDateTime");
    cmdPowerOff_ = MakeButton(central, "cmdPowerOff");
    cmdCalibration_ = MakeButton(central, "cmdCalibration");
    cmdDetail_ = MakeButton(central, "cmdDetail");
    cmdImportSetting_ = MakeButton(central, "cmdImportSetting");
    cmdExportSetting_ = MakeButton(central, "cmdExportSetting");
    cmdFleet_ = MakeButton(central, "cmdFleet");
    cmdExit_ = MakeButton(central, "cmdExit");

    auto* commands = new QVBoxLayout;
    for (QPushButton* button : {cmdInformation_, cmdInformationSave_, cmdUpdate_, cmdUpdateID_, cmdDateTime_,
                                cmdPowerOff_, cmdCalibration_, cmdDetail_})
        commands->addWidget(button);
    commands->addSpacing(12);
    commands->addWidget(cmdImportSetting_);
    commands->addWidget(cmdExportSetting_);
    commands->addWidget(cmdFleet_);
    if (options_.service.one || options_.service.two) {
        service_ = std::make_unique<ServiceCommands>(*this, options_.service, central);
        commands->addSpacing(12);
        commands->addWidget(service_->Frame());
    }
    commands->addStretch(1);
    commands->addWidget(cmdExit_);

    // Status: the lamps and the two clocks.
    auto* status = new QGroupBox(central);
    status->setObjectName(QStringLiteral("fraStatus"));
    auto* statusLayout = new QGridLayout(status);
    for (int i = 0; i < 4; ++i) {
        shpStatus_[i] = new StatusLamp(status);
        shpStatus_[i]->setObjectName(QStringLiteral("shpStatus%1").arg(i));
        lblStatus_[i] = new QLabel(status);
        lblStatus_[i]->setObjectName(QStringLiteral("lblStatus%1").arg(i));
        auto* lamp = new QHBoxLayout;
        lamp->addWidget(shpStatus_[i]);
        lamp->addWidget(lblStatus_[i]);
        lamp->addStretch(1);
        statusLayout->addLayout(lamp, 0, i);
    }
    lblPcTimeCaption_ = new QLabel(status);
    lblPcTime_ = new QLabel(status);
    lblPcTime_->setObjectName(QStringLiteral("lblPcTime"));
    lblInstTimeCaption_ = new QLabel(status);
    lblInstTime_ = new QLabel(status);
    lblInstTime_->setObjectName(QStringLiteral("lblInstTime"));
    statusLayout->addWidget(lblPcTimeCaption_, 1, 0);
    statusLayout->addWidget(lblPcTime_, 1, 1, 1, 3);
    statusLayout->addWidget(lblInstTimeCaption_, 2, 0);
    statusLayout->addWidget(lblInstTime_, 2, 1, 1, 3);

    // Identity, interval and the record suffix.
    auto* identity = new QGroupBox(central);
    identity->setObjectName(QStringLiteral("fraIdentity"));
    auto* identityLayout = new QGridLayout(identity);
    for (int i = 0; i < 3; ++i) {
        lblOption_[i] = new QLabel(identity);
        txtOption_[i] = new IdentityEdit(i, identity);
        txtOption_[i]->setObjectName(QStringLiteral("txtOption%1").arg(i));
        txtOption_[i]->setRecord(&mainRecord_);
        identityLayout->addWidget(lblOption_[i], i, 0);
        identityLayout->addWidget(txtOption_[i], i, 1);
    }
    lblInterval_ = new QLabel(identity);
    cmbInterval_ = new QComboBox(identity);
    cmbInterval_->setObjectName(QStringLiteral("cmbInterval"));
    for (const int seconds : IntervalSeconds)
        cmbInterval_->addItem(QString::number(seconds));
    lblSuffix_ = new QLabel(identity);
    txtSuffix_ = new QLineEdit(identity);
    txtSuffix_->setObjectName(QStringLiteral("txtSuffix"));
    identityLayout->addWidget(lblInterval_, 0, 2);
    identityLayout->addWidget(cmbInterval_, 0, 3);
    identityLayout->addWidget(lblSuffix_, 1, 2);
    identityLayout->addWidget(txtSuffix_, 1, 3);
    identityLayout->setColumnStretch(1, 2);
    identityLayout->setColumnStretch(3, 1);

    vfgOption_ = new OptionGrid(central);
    vfgOption_->setRecord(&mainRecord_);
    lblGridStatus_ = new QLabel(central);
    lblGridStatus_->setObjectName(QStringLiteral("lblGridStatus"));
    lblGridStatus_->setWordWrap(true);
    lblGridStatus_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    connect(vfgOption_, &OptionGrid::StatusChanged, lblGridStatus_, &QLabel::setText);

    rtbLog_ = new QTextEdit(central);
    rtbLog_->setObjectName(QStringLiteral("rtbLog"));
    rtbLog_->setReadOnly(true);
    rtbLog_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Some log lines (the A/D list) are aligned with blanks: the log uses a fixed-pitch font.

    auto* right = new QVBoxLayout;
    right->addWidget(status);
    right->addWidget(identity);
    right->addWidget(vfgOption_, 0);
    right->addWidget(lblGridStatus_);
    right->addWidget(rtbLog_, 1);

    auto* main = new QHBoxLayout(central);
    main->addLayout(commands);
    main->addLayout(right, 1);

    connect(cmdInformation_, &QPushButton::clicked, this, &frmMain::cmdInformation_Click);
    connect(cmdInformationSave_, &QPushButton::clicked, this, &frmMain::cmdInformationSave_Click);
    connect(cmdUpdate_, &QPushButton::clicked, this, &frmMain::cmdUpdate_Click);
    connect(cmdUpdateID_, &QPushButton::clicked, this, &frmMain::cmdUpdateID_Click);
    connect(cmdDateTime_, &QPushButton::clicked, this, &frmMain::cmdDateTime_Click);
    connect(cmdPowerOff_, &QPushButton::clicked, this, &frmMain::cmdPowerOff_Click);
    connect(cmdCalibration_, &QPushButton::clicked, this, &frmMain::cmdCalibration_Click);
    connect(cmdDetail_, &QPushButton::clicked, this, &frmMain::cmdDetail_Click);
    connect(cmdImportSetting_, &QPushButton::clicked, this, &frmMain::cmdImportSetting_Click);
    connect(cmdExportSetting_, &QPushButton::clicked, this, &frmMain::cmdExportSetting_Click);
    connect(cmdFleet_, &QPushButton::clicked, this, &frmMain::cmdFleet_Click);
    connect(cmdExit_, &QPushButton::clicked, this, &QWidget::close);
    connect(cmbInterval_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(IntervalSeconds.size()))
            mainRecord_.setIntervals(static_cast<qint16>(IntervalSeconds[index]));
    });
    connect(txtSuffix_, &QLineEdit::textEdited, this,
            [this](const QString& text) { config_.settings.recordSuffix = text; });

    vfgOption_->setSensorLocked([this](int slot) {
        return slot >= 0 && slot < int(config_.settings.gasLocked.size()) && config_.settings.gasLocked[slot];
    });
    vfgOption_->setGasChooser(options_.chooseGas ? options_.chooseGas : [this](qint16 kind) {
        return ChooseChangedGas(kind, this);
    });
    vfgOption_->setGasApplier([this](clsInstrument& record, int slot, qint16 group, int entry) {
        if (group < 0 || group >= ChangedGasGroups || entry < 0 || entry >= ChangedGasEntries) return;
        ApplyChangedGas(config_.settings.changedGas[group][entry], record, slot);
    });
    connect(vfgOption_, &OptionGrid::AlarmTestRequested, this, &frmMain::OnAlarmTest);

    connect(&uclKT2100, &uclKtif::OnConnect, this, &frmMain::OnConnect);
    connect(&uclKT2100, &uclKtif::OnDisconnect, this, &frmMain::OnDisconnect);
    connect(&uclKT2100, &uclKtif::Densty, this, &frmMain::OnDensty);
    connect(&uclKT2100, &uclKtif::ConnectRetry, this, &frmMain::OnConnectRetry);
    connect(&uclKT2100, &uclKtif::InstMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::InterMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::AlarmMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::DumpMessage, this, &frmMain::OnDumpMessage);
    connect(&uclKT2100, &uclKtif::IrDAError, this, &frmMain::OnIrDAError);
    connect(&tmrInter_, &QTimer::timeout, this, &frmMain::ClockTick);

    session_ = std::make_unique<session::Session>(uclKT2100, folder_);
    connect(session_.get(), &session::Session::backupWritten, this,
            [this](const QString& path) { AddInfo(LoadText(5231, QDir::toNativeSeparators(path)), Green); });
    connect(session_.get(), &session::Session::unfinishedWrite, this,
            [this](const QString& started, const QString& backup) {
                const QString text = LoadText(5287, started, QDir::toNativeSeparators(backup));
                AddInfo(text, Red);
                Messages().Message(text, LoadText(5310), MsgButtons::Ok, MsgIcon::Warning);
            });
    // Nothing has been sent yet while the backup is taken: until then Cancel stops the write.
    connect(session_.get(), &session::Session::fleetUnavailable, this,
            [this](const QString& text) { AddInfo(text, Red); });
    connect(session_.get(), &session::Session::writeStarted, this, [this] {
        if (progress_) progress_->setCancellable(false);
    });
}

void frmMain::LoadWindow() {
    const double dpi = Dpi();
    setMinimumSize(TwipsToPixels(MinimumWidthTwips, dpi), TwipsToPixels(MinimumHeightTwips, dpi));

    InitUserConfig(config_);
    tmrInter_.setInterval(100);
    tmrInter_.start();
    SetLamp(0, Lamp::On);
    for (int i = 1; i < 4; ++i)
        SetLamp(i, Lamp::Off);
    rtbLog_->clear();
    for (int i = 2; i < 4; ++i) {
        shpStatus_[i]->hide();
        lblStatus_[i]->hide();
    }

    ReportConfigProblems(ReadUserConfig(config_, folder_));
    ApplySharedFont();
    SetCaptions();
    uclKT2100.setLogFolder(folder_);
    session_->ApplySettings(config_.settings);
    session_->EnableFleet(config_.settings.fleetDatabase, QStringLiteral("km17setup"));
    uclKT2100.setSerialComm(false);
    if (!options_.linkTimer) uclKT2100.setTimerEnabled(false);

    // Rotate or clear the traffic log before the port produces its first lines.
    if (config_.settings.serialLog) uclKT2100.Log().Rotate();
    uclKT2100.Log().Reset();

    DetectAndOpenPort();

    // Window size: the stored size, or on the first run a share of the screen.
    int width = config_.window.width;
    int height = config_.window.height;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (config_.settings.executeCount == 1 && s) {
        const int screenWidth = PixelsToTwips(s->availableGeometry().width(), dpi);
        const int screenHeight = PixelsToTwips(s->availableGeometry().height(), dpi);
        width = qMax(int(0.8 * screenWidth), MinimumWidthTwips);
        height = qMax(int(0.6 * screenHeight), MinimumHeightTwips);
    }
    resize(qMax(TwipsToPixels(width, dpi), minimumWidth()),
           qMax(TwipsToPixels(height, dpi), minimumHeight()));
    if (s) move(s->availableGeometry().center() - rect().center());
    if (config_.window.state == 2) setWindowState(Qt::WindowMaximized);

    txtSuffix_->setText(config_.settings.recordSuffix);
    masterDataPath_ = QDir(folder_).filePath(QStringLiteral("KM17.DAT"));
    cmdCalibration_->setVisible(true);
    RefreshCommandStates();
    ClockTick();
}

bool frmMain::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The configured minimum, or more when a larger font needs it: nothing may be cut.
    if (event->type() == QEvent::LayoutRequest && layout()) {
        const double dpi = Dpi();
        const QSize wanted =
            QSize(TwipsToPixels(MinimumWidthTwips, dpi), TwipsToPixels(MinimumHeightTwips, dpi))
                .expandedTo(layout()->minimumSize());
        if (wanted != minimumSize()) setMinimumSize(wanted);
    }
    return handled;
}

void frmMain::ApplySharedFont() {
    const QFont font = ToQFont(config_.settings.font);
    setFont(font);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    rtbLog_->setFont(fixed);
}

void frmMain::SetCaptions() {
    setWindowTitle(LoadText(5011) + QStringLiteral(" [P.No.") + QLatin1String(PartNumber) +
                   QStringLiteral("]") + (service_ ? service_->CaptionSuffix() : QString()));
    cmdInformation_->setText(LoadText(5201));
    cmdInformationSave_->setText(LoadText(5202));
    cmdUpdate_->setText(LoadText(5310));
    cmdUpdateID_->setText(LoadText(5203));
    cmdDateTime_->setText(LoadText(5204));
    cmdPowerOff_->setText(LoadText(5205));
    cmdCalibration_->setText(LoadText(5206));
    cmdDetail_->setText(LoadText(5207));
    cmdImportSetting_->setText(LoadText(5228));
    cmdExportSetting_->setText(LoadText(5229));
    cmdFleet_->setText(QStringLiteral("Fleet"));
    cmdExit_->setText(LoadText(5208));
    lblStatus_[0]->setText(LoadText(5022));
    lblStatus_[1]->setText(LoadText(5023));
    lblPcTimeCaption_->setText(LoadText(5210));
    lblInstTimeCaption_->setText(LoadText(5211));
    for (int i = 0; i < 3; ++i)
        lblOption_[i]->setText(LoadText(5608 + i));
    lblInterval_->setText(LoadText(5223));
    lblSuffix_->setText(LoadText(5209));
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstActivation_) FirstActivation();
}

void frmMain::FirstActivation() {
    firstActivation_ = false;
    uclKT2100.AddLog(LoadText(5541, DateText()));
    scratchRecord_.SetChangeFlags(false, false);
    scratchRecord_.setImportFlag(0);
    mainRecord_.SetChangeFlags(true, false);
    // Nothing is loaded yet: "Update" must wait for a read or an import, or it would send the
    // empty record's values to the instrument.
    mainRecord_.setImportFlag(0);
    uclKT2100.setInstrument(&mainRecord_);
    uclKT2100.setStatus(LinkStatus::Done);
    vfgOption_->BuildSettingsGrid();
    RefreshRecordFields();
    RefreshCommandStates();
}

void frmMain::AddInfo(const QString& text, const QColor& colour) {
    QTextCursor cursor = rtbLog_->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    // The first line needs no break before it.
    if (!rtbLog_->document()->isEmpty()) cursor.insertBlock();
    QString line = text;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    cursor.insertText(line, format);
    rtbLog_->setTextCursor(cursor);
    rtbLog_->ensureCursorVisible();
}

QString frmMain::InfoText() const {
    return rtbLog_->toPlainText();
}

QColor frmMain::DueDateColour(DateTime date, int days) const {
    return ::DueDateColour(date, days, config_.settings.limitDays);
}

bool frmMain::SettingsLoaded() const {
    return mainRecord_.CommFlags() != 0 || mainRecord_.ImportFlag() != 0;
}

void frmMain::RefreshCommandStates() {
    const bool connected = uclKT2100.Connected();
    const bool loaded = SettingsLoaded();
    cmdInformation_->setEnabled(connected);
    cmdInformationSave_->setEnabled(connected);
    cmdPowerOff_->setEnabled(connected);
    cmdDetail_->setEnabled(true);
    cmdImportSetting_->setEnabled(true);
    cmdExportSetting_->setEnabled(true);
    cmdUpdate_->setEnabled(connected && loaded);
    cmdUpdateID_->setEnabled(connected && loaded);
    cmdCalibration_->setEnabled(connected && loaded);
    cmdDateTime_->setEnabled(connected);
    for (auto* field : txtOption_)
        field->setEnabled(loaded);
    cmbInterval_->setEnabled(loaded);
    txtSuffix_->setEnabled(connected);
    vfgOption_->setEnabled(loaded);
    if (service_) service_->RefreshStates(connected, loaded, scratchRecord_.ImportFlag() != 0);
}

void frmMain::RefreshRecordFields() {
    for (auto* field : txtOption_)
        field->Refresh();
    cmbInterval_->setCurrentIndex(IntervalListIndex(mainRecord_.Intervals()));
}

void frmMain::SetLamp(int index, const LampColours& colours) {
    shpStatus_[index]->setColours(colours);
}

void frmMain::SetBusy(bool busy) {
    centralWidget()->setEnabled(!busy);
}

void frmMain::ClockTick() {
    ++tickCounter_;
    const int status = uclKT2100.Status();
    const QString now = DateText();
    if (status != 0 && status != 1 && mainRecord_.CommFlags() != 0) {
        if (now == lastClockText_) return;
        lastClockText_ = now;
        lblPcTime_->setText(now);
        const DateTime instrument = Now() - mainRecord_.SysDateOffset();
        if (IsRealDate(instrument)) {
            lblInstTime_->setText(FormatGeneralDate(instrument));
        } else {
            lblInstTime_->setText(now);
            mainRecord_.setSysDateOffset(0);
        }
    } else {
        lastClockText_.clear();
        lblPcTime_->setText(now);
        lblInstTime_->clear();
    }
}

// ---- Port ----

void frmMain::DetectAndOpenPort() {
    uclKT2100.setPortOpen(false);
    session::LinkRequest request;
    QList<session::PortEntry> ports;
    if (options_.prepareLink) {
        request.kind = session::PortKind::InProcess;
        request.prepare = options_.prepareLink;
    } else if (!options_.irdaEndpoint.isEmpty()) {
        request.kind = session::PortKind::Irda;
        request.irda = options_.irdaEndpoint;
    } else if (!options_.portName.isEmpty()) {
        request.kind = session::PortKind::Named;
        request.port = options_.portName;
    } else {
        request.kind = session::PortKind::Adapter;
        if (options_.enumeratePorts) ports = options_.enumeratePorts();
        request.enumerate = [&ports] { return ports; };
        request.chooseAdapter = [this](const QStringList& adapters) {
            return ChooseAdapterPort(adapters, portSelectionIndex_, options_.choosePort);
        };
    }
    session::LinkPlan plan = session_->Configure(request, config_.settings);
    if (!plan.outcome.Ok() && request.kind == session::PortKind::Adapter && !plan.usage) {
        // No adapter: said plainly, with any serial port of the system to choose instead.
        AddInfo(LoadText(5286), Red);
        SetLamp(0, Lamp::Error);
        const int chosen =
            plan.available.isEmpty() || !options_.choosePort ? 0 : options_.choosePort(plan.available);
        if (chosen < 1 || chosen > plan.available.size()) {
            // The port an earlier run chose may be another device by now.
            config_.settings.irCommPort = 0;
            uclKT2100.setPortName(QString());
            uclKT2100.setSerialComm(false);
            return;
        }
        request.kind = session::PortKind::Named;
        request.port = plan.available.at(chosen - 1);
        plan = session_->Configure(request, config_.settings);
    }
    if (!plan.outcome.Ok()) {
        AddInfo(plan.outcome.message, Red);
        SetLamp(0, Lamp::Error);
        return;
    }
    if (request.kind == session::PortKind::Named || request.kind == session::PortKind::Adapter)
        config_.settings.irCommPort = PortNumber(plan.target);
    const session::Outcome opened = session_->Open();
    if (!opened.Ok()) {
        const Transport* port = uclKT2100.ActiveTransport();
        if (port && port->AccessDenied()) {
            // Without this the user sees only lamps that never light; say how to get access.
            const QString group = DeviceGroup(port->PortName());
            AddInfo(LoadText(9401, port->PortName(), group.isEmpty() ? QString() : LoadText(9402, group)),
                    Red);
        } else {
            AddInfo(opened.message, Red);
        }
        SetLamp(0, Lamp::Error);
    }
}

// ---- Link events ----

void frmMain::OnConnect() {
    if (!uclKT2100.Connected()) return;
    AddInfo(LoadText(5432), ConnectBlue);
    SetLamp(0, Lamp::On);
    SetLamp(1, Lamp::On);
    RefreshCommandStates();
}

void frmMain::OnDisconnect() {
    SetLamp(0, Lamp::On);
    SetLamp(1, Lamp::Off);
    RefreshCommandStates();
    for (int i = 2; i < 4; ++i) {
        shpStatus_[i]->hide();
        lblStatus_[i]->hide();
    }
}

void frmMain::OnDensty(float value) {
    latestReading_ = value;
    readingArrived_ = true;
    if (calibration_) calibration_->Refresh_InstMoment(value);
}

void frmMain::OnConnectRetry(qint16 count) {
    AddInfo(LoadText(5412, count), Green);
}

void frmMain::OnLinkMessage(const QString& text) {
    AddInfo(text, LinkBlue);
}

void frmMain::OnDumpMessage(const QString& text) {
    if (progress_) progress_->setMessage(text);
}

void frmMain::OnIrDAError(qint16 code) {
    if (code != 10060 && code != 10048) return;
    AddInfo(LoadText(5371), Red);
    SetLamp(0, Lamp::Error);
    SetLamp(1, Lamp::Off);
    Messages().Message(LoadText(5371), LoadText(5372), MsgButtons::Ok, MsgIcon::Critical);
}

void frmMain::OnAlarmTest(qint16 code) {
    if (!uclKT2100.Connected() || !centralWidget()->isEnabled()) return;
    SetBusy(true);
    const session::Outcome outcome = session_->AlarmTest(code);
    if (!outcome.Ok()) AddInfo(outcome.message, Red);
    SetBusy(false);
}

// ---- Progress window ----

void frmMain::ShowProgress(const QString& caption, const QString& message, bool cancellable) {
    CloseProgress();
    progress_ = new frmUpload(::OperationState(), &uclKT2100, this);
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    if (!message.isEmpty()) progress_->setMessage(message);
    progress_->setWindowTitle(caption);
    progress_->setCancellable(cancellable);
    progress_->show();
}

frmUpload* frmMain::ProgressWindow() const {
    return progress_.data();
}

void frmMain::CloseProgress() {
    if (progress_) progress_->close();
    progress_ = nullptr;
}

// ---- Read ----

bool frmMain::ReadInstrument() {
    WaitCursor wait;
    if (!uclKT2100.Connected()) {
        AddInfo(LoadText(5417), Red);
        uclKT2100.AddLog(LoadText(5522, DateText()));
        RefreshCommandStates();
        return false;
    }
    AddInfo(LoadText(5414), Green);
    const session::Outcome outcome = session_->ReadAll(mainRecord_, true);
    if (outcome.Ok()) {
        txtSuffix_->setText(config_.settings.recordSuffix);
        vfgOption_->BuildSettingsGrid();
        RefreshRecordFields();
        for (const InfoLine& line : AnalogValueLines(mainRecord_))
            AddInfo(line.text, QColor(line.colour.red, line.colour.green, line.colour.blue));
        AddInfo(LoadText(5415), Green);
    } else if (outcome.kind == session::OutcomeKind::Cancelled || (progress_ && progress_->Canceled())) {
        AddInfo(LoadText(5462), Red);
    } else {
        // A failed read is reported as failed even when some replies arrived.
        AddInfo(LoadText(5416), Red);
        if (outcome.command == QLatin1String("HC,R")) AddInfo(LoadText(5590), Red);
    }
    uclKT2100.setCancel(false);
    RefreshCommandStates();
    return outcome.Ok();
}

void frmMain::cmdInformation_Click() {
    SetBusy(true);
    ShowProgress(LoadText(6056), QString(), true);
    ReadInstrument();
    CloseProgress();
    SetBusy(false);
    RefreshCommandStates();
}

void frmMain::cmdInformationSave_Click() {
    const QString suffix = txtSuffix_->text();
    if (!session::Session::ValidRecordSuffix(suffix)) {
        Messages().Message(LoadText(5382), LoadText(5011), MsgButtons::Ok, MsgIcon::Critical);
        txtSuffix_->setFocus();
        return;
    }
    config_.settings.recordSuffix = suffix;
    SetBusy(true);
    ShowProgress(LoadText(6056), QString(), true);
    const bool ok = ReadInstrument();
    CloseProgress();
    if (ok) {
        session_->setRecordSuffix(config_.settings.recordSuffix);
        session_->RecordRow(mainRecord_, session::RecordAction::Read);
        if (std::fabs(mainRecord_.SysDateOffset()) > 1.0) AddInfo(LoadText(5591), Red);
    }
    SetBusy(false);
    RefreshCommandStates();
}

// ---- Write ----

void frmMain::ShowRefusal(const session::GuardResult& guard) {
    QString text;
    switch (guard.refusal) {
    case session::GuardRefusal::None:
        return;
    case session::GuardRefusal::ValueCheck:
        Messages().Message(LoadText(5361), LoadText(5362), MsgButtons::Ok, MsgIcon::Critical);
        return;
    case session::GuardRefusal::BlankRecord:
        text = LoadText(5282);
        break;
    case session::GuardRefusal::OtherModel:
        text = LoadText(5281, guard.recordModel.isEmpty() ? QStringLiteral("?") : guard.recordModel,
                        guard.instrumentModel);
        break;
    case session::GuardRefusal::OtherInstrument:
        text = LoadText(5283, guard.recordSerial, guard.instrumentSerial);
        break;
    }
    AddInfo(text, Red);
    Messages().Message(text, LoadText(5310), MsgButtons::Ok, MsgIcon::Critical);
}

bool frmMain::WriteInstrument(session::WriteMode mode) {
    // Refusals that need no instrument come before the question.
    const session::GuardResult guard = session_->Precheck(mainRecord_, mode);
    if (!guard.Passed()) {
        ShowRefusal(guard);
        return false;
    }
    if (Messages().Message(LoadText(5309), LoadText(5310), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return false;

    SetBusy(true);
    std::optional<WaitCursor> wait(std::in_place);
    ShowProgress(LoadText(6057), LoadText(6001), true);
    AddInfo(LoadText(5428), Green);
    session_->setRecordSuffix(config_.settings.recordSuffix);
    const session::WriteReport report = session_->Write(mainRecord_, mode);
    CloseProgress();
    // The record now holds what the instrument holds (or what it held, when nothing was sent).
    vfgOption_->BuildSettingsGrid();
    RefreshRecordFields();
    SetBusy(false);
    RefreshCommandStates();
    wait.reset();

    const session::Outcome& outcome = report.outcome;
    const QString backup = QDir::toNativeSeparators(report.backup);
    if (outcome.Ok()) {
        AddInfo(LoadText(5429), Green);
        Messages().Message(LoadText(5311), LoadText(5312), MsgButtons::Ok, MsgIcon::Information);
        return true;
    }
    if (!report.guard.Passed()) {
        ShowRefusal(report.guard);
        return false;
    }
    QString text;
    if (!report.differences.empty()) {
        AddInfo(LoadText(5230), Red);
        for (const session::Difference& d : report.differences)
            AddInfo(LoadText(5285, d.property, d.written, d.held), Red);
        text = LoadText(5284, QString::number(report.differences.size()), backup);
        QStringList lines{text};
        for (const session::Difference& d : report.differences)
            lines << LoadText(5285, d.property, d.written, d.held);
        text = lines.join(QStringLiteral("\n"));
    } else if (outcome.kind == session::OutcomeKind::Cancelled && !report.sent) {
        AddInfo(LoadText(5462), Red);
        return false;
    } else if (outcome.kind == session::OutcomeKind::FileError && !report.sent) {
        text =
            report.backup.isEmpty()
                ? LoadText(5232, QDir::toNativeSeparators(QDir(folder_).filePath(QStringLiteral("backups"))))
                : outcome.message;
        AddInfo(text, Red);
    } else if (outcome.kind == session::OutcomeKind::Refused) {
        AddInfo(LoadText(5230), Red);
        text = LoadText(5288, outcome.command, backup);
    } else {
        AddInfo(LoadText(5230), Red);
        text = report.sent ? LoadText(5289, outcome.command, backup) : outcome.message;
    }
    AddInfo(text, Red);
    Messages().Message(text, LoadText(5230), MsgButtons::Ok, MsgIcon::Critical);
    return false;
}

void frmMain::cmdUpdate_Click() {
    WriteInstrument(session::WriteMode::Update);
}

void frmMain::cmdUpdateID_Click() {
    WriteInstrument(session::WriteMode::UpdateId);
}

void frmMain::cmdDateTime_Click() {
    if (Messages().Message(LoadText(5309), LoadText(5310), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return;
    ShowProgress(LoadText(6057), LoadText(6001), false);
    AddInfo(LoadText(5428), Green);
    SetBusy(true);
    const bool ok = session_->SetClock(CurrentDateTime()).Ok();
    SetBusy(false);
    CloseProgress();
    if (ok) {
        // The instrument's clock now runs with the PC's.
        mainRecord_.setSysDateOffset(0);
        AddInfo(LoadText(5429), Green);
        Messages().Message(LoadText(5311), LoadText(5312), MsgButtons::Ok, MsgIcon::Information);
    } else {
        AddInfo(LoadText(5230), Red);
    }
    RefreshCommandStates();
}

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

// ---- Closing ----

void frmMain::closeEvent(QCloseEvent* event) {
    // While an operation runs the window stays.
    if (!cmdExit_->isEnabled()) {
        event->ignore();
        return;
    }
    if (Messages().Message(LoadText(5373), QStringLiteral("17-Series"), MsgButtons::YesNo,
                           MsgIcon::Question) != MsgResult::Yes) {
        event->ignore();
        return;
    }
    tmrInter_.stop();
    uclKT2100.setTimerEnabled(false);
    const double dpi = Dpi();
    config_.window.state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    config_.window.width = PixelsToTwips(size.width(), dpi);
    config_.window.height = PixelsToTwips(size.height(), dpi);
    config_.settings.recordSuffix = txtSuffix_->text();
    if (!WriteUserConfig(config_, folder_)) {
        // Give the user the chance to free space or fix the folder and close again.
        if (Messages().Message(ConfigNotSavedText() + QStringLiteral("\r\n\r\n") + LoadText(5245),
                               LoadText(5011), MsgButtons::YesNo, MsgIcon::Warning) != MsgResult::Yes) {
            tmrInter_.start();
            if (options_.linkTimer) uclKT2100.setTimerEnabled(true);
            event->ignore();
            return;
        }
        configSaveFailed_ = true;
    }
    event->accept();
}

QString frmMain::ConfigNotSavedText() const {
    return LoadText(5244, QDir::toNativeSeparators(UserConfigPath(folder_)));
}

void frmMain::ReportConfigProblems(const ConfigReadStatus& status) {
    if (status.complete()) return;
    const QString path = QDir::toNativeSeparators(UserConfigPath(folder_));
    QString text;
    if (!status.openError.isEmpty()) {
        text = LoadText(5242, path, status.openError);
    } else {
        // A damaged file may have many; the first few show where to look.
        constexpr int Shown = 10;
        QStringList lines;
        for (const SkippedConfigLine& skipped : status.skipped.first(qMin(status.skipped.size(), Shown)))
            lines << LoadText(5243, skipped.line, skipped.text.simplified());
        if (status.skipped.size() > Shown) lines << QStringLiteral("...");
        text = LoadText(5241, path, lines.join(QStringLiteral("\r\n")),
                        QDir::toNativeSeparators(UserConfigBackupPath(folder_)));
    }
    Messages().Message(text, LoadText(5011), MsgButtons::Ok, MsgIcon::Warning);
}
