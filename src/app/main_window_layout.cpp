// The main window's widgets, their layout and the wiring of buttons, grid, link and session.
#include "app/main_window.h"
#include "app/main_window_internal.h"

#include "app/identity_edit.h"
#include "app/option_grid.h"
#include "app/progress_window.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/gas_select.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <array>

namespace {

// The interval choices in the order the combo box shows them: the activated handler uses the combo
// index as an index into this array, so index 3 gives 60. Reordering or adding values here changes
// which value each item stores.
constexpr std::array<int, 7> IntervalSeconds{10, 20, 30, 60, 180, 300, 600};

// Creates a button parented to the central widget with only its object name set; no caption or
// signal is attached here.
QPushButton* MakeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// Builds the whole central widget and wires it up. The record edits and the grid are given the
// address of mainRecord_, so they work on that same record rather than a copy. The session is
// created only after the link's signals are connected, and every method that calls session_ needs
// this method to have run first.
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
    // The order of this list is the top-to-bottom order of the instrument commands.
    for (QPushButton* button : {cmdInformation_, cmdInformationSave_, cmdUpdate_, cmdUpdateID_, cmdDateTime_,
                                cmdPowerOff_, cmdCalibration_, cmdDetail_})
        commands->addWidget(button);
    // A 12-pixel gap separates the instrument commands from the file commands, and the same gap
    // comes before the service panel.
    commands->addSpacing(12);
    commands->addWidget(cmdImportSetting_);
    commands->addWidget(cmdExportSetting_);
    commands->addWidget(cmdFleet_);
    // The service panel exists only when at least one of the two service options is set, so
    // service_ stays empty otherwise; its frame sits below the file commands.
    if (options_.service.one || options_.service.two) {
        service_ = std::make_unique<ServiceCommands>(*this, options_.service, central);
        commands->addSpacing(12);
        commands->addWidget(service_->Frame());
    }
    // The stretch takes all spare height, which keeps Exit at the bottom of the column whatever
    // the window height.
    commands->addStretch(1);
    commands->addWidget(cmdExit_);

    // Status: the lamps and the two clocks.
    auto* status = new QGroupBox(central);
    status->setObjectName(QStringLiteral("fraStatus"));
    auto* statusLayout = new QGridLayout(status);
    // Four lamp-and-caption pairs side by side in row 0, one per column. SetLamp and OnDisconnect
    // address them by index, and OnDisconnect hides indexes 2 and 3.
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
    // Each time label spans columns 1 to 3, under the last three lamps, and its caption sits in
    // column 0.
    statusLayout->addWidget(lblPcTime_, 1, 1, 1, 3);
    statusLayout->addWidget(lblInstTimeCaption_, 2, 0);
    statusLayout->addWidget(lblInstTime_, 2, 1, 1, 3);

    // Identity, interval and the record suffix.
    auto* identity = new QGroupBox(central);
    identity->setObjectName(QStringLiteral("fraIdentity"));
    auto* identityLayout = new QGridLayout(identity);
    // Three identity edits, each told its own index 0 to 2 and pointed at the main record, laid
    // out one per row with their labels.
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
    // Each interval is added as its decimal text, such as "180"; the handler reads the number back
    // from the array, not from the text.
    for (const int seconds : IntervalSeconds)
        cmbInterval_->addItem(QString::number(seconds));
    lblSuffix_ = new QLabel(identity);
    txtSuffix_ = new QLineEdit(identity);
    txtSuffix_->setObjectName(QStringLiteral("txtSuffix"));
    identityLayout->addWidget(lblInterval_, 0, 2);
    identityLayout->addWidget(cmbInterval_, 0, 3);
    identityLayout->addWidget(lblSuffix_, 1, 2);
    identityLayout->addWidget(txtSuffix_, 1, 3);
    // The two edit columns share extra width 2:1, so the identity edits grow twice as fast as the
    // interval and suffix column.
    identityLayout->setColumnStretch(1, 2);
    identityLayout->setColumnStretch(3, 1);

    vfgOption_ = new OptionGrid(central);
    vfgOption_->setRecord(&mainRecord_);
    lblGridStatus_ = new QLabel(central);
    lblGridStatus_->setObjectName(QStringLiteral("lblGridStatus"));
    lblGridStatus_->setWordWrap(true);
    // The grid's refusal text is shown in red under the grid; the grid sends an empty string to
    // clear it.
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
    // The grid gets no stretch because it sets its own fixed height; the log's stretch of 1 takes
    // all the remaining height.
    right->addWidget(vfgOption_, 0);
    right->addWidget(lblGridStatus_);
    right->addWidget(rtbLog_, 1);

    auto* main = new QHBoxLayout(central);
    main->addLayout(commands);
    // The command column keeps its natural width and the right-hand column takes all extra width.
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
    // Exit goes through QWidget::close, so it takes the same path as closing the window from its
    // frame.
    connect(cmdExit_, &QPushButton::clicked, this, &QWidget::close);
    // activated fires only on a user's choice. The bounds check keeps the array index valid, and
    // every value up to 600 fits in qint16.
    connect(cmbInterval_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(IntervalSeconds.size()))
            mainRecord_.setIntervals(static_cast<qint16>(IntervalSeconds[index]));
    });
    // textEdited fires only on typing and not on setText, so ReadInstrument putting the configured
    // suffix into the box does not write it back.
    connect(txtSuffix_, &QLineEdit::textEdited, this,
            [this](const QString& text) { config_.settings.recordSuffix = text; });

    // A slot outside the configured gasLocked list counts as unlocked; for example, slot 5 with a
    // list of four entries returns false.
    vfgOption_->setSensorLocked([this](int slot) {
        return slot >= 0 && slot < int(config_.settings.gasLocked.size()) && config_.settings.gasLocked[slot];
    });
    // A chooser given in the options replaces the dialog; either way it gets the sensor kind and
    // returns an entry index, and the grid treats a negative index as no choice.
    vfgOption_->setGasChooser(options_.chooseGas ? options_.chooseGas : [this](qint16 kind) {
        return ChooseChangedGas(kind, this);
    });
    // group and entry index the configured changedGas table; out-of-range values do nothing rather
    // than read outside it.
    vfgOption_->setGasApplier([this](clsInstrument& record, int slot, qint16 group, int entry) {
        if (group < 0 || group >= ChangedGasGroups || entry < 0 || entry >= ChangedGasEntries) return;
        ApplyChangedGas(config_.settings.changedGas[group][entry], record, slot);
    });
    // A modified mouse press on the grid turns into an alarm test for the pressed column.
    connect(vfgOption_, &OptionGrid::AlarmTestRequested, this, &frmMain::OnAlarmTest);

    connect(&uclKT2100, &uclKtif::OnConnect, this, &frmMain::OnConnect);
    connect(&uclKT2100, &uclKtif::OnDisconnect, this, &frmMain::OnDisconnect);
    connect(&uclKT2100, &uclKtif::Densty, this, &frmMain::OnDensty);
    connect(&uclKT2100, &uclKtif::ConnectRetry, this, &frmMain::OnConnectRetry);
    // The instrument, inter and alarm messages all go to the log the same way, in the link colour.
    connect(&uclKT2100, &uclKtif::InstMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::InterMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::AlarmMessage, this, &frmMain::OnLinkMessage);
    connect(&uclKT2100, &uclKtif::DumpMessage, this, &frmMain::OnDumpMessage);
    connect(&uclKT2100, &uclKtif::IrDAError, this, &frmMain::OnIrDAError);
    // The timer's ticks drive ClockTick; this only connects it and does not start it.
    connect(&tmrInter_, &QTimer::timeout, this, &frmMain::ClockTick);

    // The session drives the same link object and writes under folder_, so it must outlive neither
    // of them.
    session_ = std::make_unique<session::Session>(uclKT2100, folder_);
    connect(session_.get(), &session::Session::backupWritten, this,
            [this](const QString& path) { AddInfo(LoadText(5231, QDir::toNativeSeparators(path)), Green); });
    connect(session_.get(), &session::Session::unfinishedWrite, this,
            [this](const QString& started, const QString& backup) {
                // An unfinished write from an earlier start is both logged and shown in a warning
                // box, using the same text.
                const QString text = LoadText(5287, started, QDir::toNativeSeparators(backup));
                AddInfo(text, Red);
                Messages().Message(text, LoadText(5310), MsgButtons::Ok, MsgIcon::Warning);
            });
    // Nothing has been sent yet while the backup is taken: until then Cancel stops the write.
    connect(session_.get(), &session::Session::fleetUnavailable, this,
            [this](const QString& text) { AddInfo(text, Red); });
    // When the write begins, the open progress window loses its Cancel. Without a progress window
    // nothing changes.
    connect(session_.get(), &session::Session::writeStarted, this, [this] {
        if (progress_) progress_->setCancellable(false);
    });
}
