// The main window's state: start-up, captions, the log, command states, the clocks and closing.
#include "app/main_window.h"

#include "app/date_colour.h"
#include "app/identity_edit.h"
#include "app/option_grid.h"
#include "app/progress_window.h"
#include "link/traffic_log.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/service_lists.h"
#include "screens/window_font.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <cmath>

// Twips are 1440 per inch, so the value is scaled by dpi/1440 and rounded to the nearest pixel.
// For example, MinimumWidthTwips 11640 at 96 dpi gives 11640*96/1440 = 776 pixels.
int frmMain::TwipsToPixels(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

// This is the inverse of TwipsToPixels, so stored sizes stay independent of the screen's dpi. For
// example, 776 pixels at 96 dpi gives 11640 twips again.
int frmMain::PixelsToTwips(int pixels, double dpi) {
    return static_cast<int>(std::lround(pixels * 1440.0 / dpi));
}

// An empty folder option means the current directory. config_ binds to the shared AppConfig()
// object rather than a copy. BuildWidgets must run before LoadWindow, because LoadWindow fills the
// log, lamps, labels and fields it creates.
frmMain::frmMain(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , options_(options)
    , folder_(options.folder.isEmpty() ? QDir::currentPath() : options.folder)
    , config_(AppConfig()) {
    setObjectName(QStringLiteral("frmMain"));
    BuildWidgets();
    LoadWindow();
}

// Both timers stop first so no tick reaches members that are being destroyed. progress_ is a
// QPointer, so it is null, and not deleted again, if the progress window has already gone.
frmMain::~frmMain() {
    tmrInter_.stop();
    uclKT2100.setTimerEnabled(false);
    if (progress_) delete progress_;
}

// This uses the window's own screen, then the primary screen, and 96 dpi when neither exists.
double frmMain::Dpi() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInch() : 96.0;
}

void frmMain::LoadWindow() {
    const double dpi = Dpi();
    setMinimumSize(TwipsToPixels(MinimumWidthTwips, dpi), TwipsToPixels(MinimumHeightTwips, dpi));

    // The configuration is reset to its defaults before the file is read, so keys missing from the
    // file keep default values.
    InitUserConfig(config_);
    tmrInter_.setInterval(100);
    tmrInter_.start();
    // Lamp 0 starts on and lamps 1 to 3 start off; lamps 2 and 3 and their captions are hidden.
    SetLamp(0, Lamp::On);
    for (int i = 1; i < 4; ++i)
        SetLamp(i, Lamp::Off);
    rtbLog_->clear();
    for (int i = 2; i < 4; ++i) {
        shpStatus_[i]->hide();
        lblStatus_[i]->hide();
    }

    // The font, captions, log folder and session settings all depend on the configuration read
    // here, so they follow it.
    ReportConfigProblems(ReadUserConfig(config_, folder_));
    ApplySharedFont();
    SetCaptions();
    uclKT2100.setLogFolder(folder_);
    session_->ApplySettings(config_.settings);
    session_->EnableFleet(config_.settings.fleetDatabase, QStringLiteral("km17setup"));
    uclKT2100.setSerialComm(false);
    // Tests set linkTimer false and drive the link engine themselves.
    if (!options_.linkTimer) uclKT2100.setTimerEnabled(false);

    // Rotate or clear the traffic log before the port produces its first lines.
    if (config_.settings.serialLog) uclKT2100.Log().Rotate();
    uclKT2100.Log().Reset();

    // The port is opened only after the traffic log is rotated or reset, so its first lines land
    // in the fresh log.
    DetectAndOpenPort();

    // Window size: the stored size, or on the first run a share of the screen.
    int width = config_.window.width;
    int height = config_.window.height;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // An executeCount of 1 marks the first run, which takes 80% of the available width and 60% of
    // the height, but never less than the minimum. For example, 1920 pixels at 96 dpi is 28800
    // twips, which becomes 23040 twips, or 1536 pixels.
    if (config_.settings.executeCount == 1 && s) {
        const int screenWidth = PixelsToTwips(s->availableGeometry().width(), dpi);
        const int screenHeight = PixelsToTwips(s->availableGeometry().height(), dpi);
        width = qMax(int(0.8 * screenWidth), MinimumWidthTwips);
        height = qMax(int(0.6 * screenHeight), MinimumHeightTwips);
    }
    // Neither dimension goes below the minimum size set above, even if the stored size is smaller.
    resize(qMax(TwipsToPixels(width, dpi), minimumWidth()),
           qMax(TwipsToPixels(height, dpi), minimumHeight()));
    if (s) move(s->availableGeometry().center() - rect().center());
    // A stored state of 2 (maximized, as closeEvent writes it) is restored; a minimized state of 1
    // is not.
    if (config_.window.state == 2) setWindowState(Qt::WindowMaximized);

    txtSuffix_->setText(config_.settings.recordSuffix);
    masterDataPath_ = QDir(folder_).filePath(QStringLiteral("KM17.DAT"));
    cmdCalibration_->setVisible(true);
    RefreshCommandStates();
    // One tick now fills the clock labels without waiting for the first timer interval.
    ClockTick();
}

bool frmMain::event(QEvent* event) {
    // The base class handles the event first, and its result is returned unchanged.
    const bool handled = QMainWindow::event(event);
    // The configured minimum, or more when a larger font needs it: nothing may be cut.
    if (event->type() == QEvent::LayoutRequest && layout()) {
        const double dpi = Dpi();
        const QSize wanted =
            QSize(TwipsToPixels(MinimumWidthTwips, dpi), TwipsToPixels(MinimumHeightTwips, dpi))
                .expandedTo(layout()->minimumSize());
        // The minimum is reset only when it differs from the current one.
        if (wanted != minimumSize()) setMinimumSize(wanted);
    }
    return handled;
}

void frmMain::ApplySharedFont() {
    const QFont font = ToQFont(config_.settings.font);
    setFont(font);
    // The log gets the system's fixed-width font at the same point size as the shared font, so its
    // columns line up.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    rtbLog_->setFont(fixed);
}

void frmMain::SetCaptions() {
    // The title is text 5011 followed by " [P.No." and the part number and "]", plus the service
    // suffix when a service switch is on.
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
    // The three identity captions use texts 5608, 5609 and 5610.
    for (int i = 0; i < 3; ++i)
        lblOption_[i]->setText(LoadText(5608 + i));
    lblInterval_->setText(LoadText(5223));
    lblSuffix_->setText(LoadText(5209));
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show runs FirstActivation, which clears the flag itself; power-off calls it
    // directly to start over.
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
    // The grid and fields are rebuilt from the record, which has just been marked as not loaded.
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
    // Trailing CR and LF characters are removed so no empty lines appear. For example, "Done\r\n"
    // is added as "Done".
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
    // The configuration's limitDays sets how near a due date must be before it is coloured.
    return ::DueDateColour(date, days, config_.settings.limitDays);
}

bool frmMain::SettingsLoaded() const {
    // A record counts as loaded once it was read from the instrument (CommFlags) or imported from
    // a file (ImportFlag). Power-off and FirstActivation clear both flags.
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
    // Sending settings or calibrating needs both a link and loaded settings. Detail, import and
    // export are always available, and the suffix needs only the link.
    cmdUpdate_->setEnabled(connected && loaded);
    cmdUpdateID_->setEnabled(connected && loaded);
    cmdCalibration_->setEnabled(connected && loaded);
    cmdDateTime_->setEnabled(connected);
    for (auto* field : txtOption_)
        field->setEnabled(loaded);
    cmbInterval_->setEnabled(loaded);
    txtSuffix_->setEnabled(connected);
    vfgOption_->setEnabled(loaded);
    // service_ exists only with a service switch on.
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
    // Disabling the central widget disables every child control for the length of an operation.
    centralWidget()->setEnabled(!busy);
}

void frmMain::ClockTick() {
    ++tickCounter_;
    const int status = uclKT2100.Status();
    const QString now = DateText();
    // The instrument clock is shown only after a read (CommFlags nonzero) and while the link
    // status is neither 0 nor 1.
    if (status != 0 && status != 1 && mainRecord_.CommFlags() != 0) {
        // Labels are rewritten only when the PC time text changes, not on every tick.
        if (now == lastClockText_) return;
        lastClockText_ = now;
        lblPcTime_->setText(now);
        // The instrument time is derived as the PC time minus the record's stored offset.
        const DateTime instrument = Now() - mainRecord_.SysDateOffset();
        if (IsRealDate(instrument)) {
            lblInstTime_->setText(FormatGeneralDate(instrument));
        } else {
            lblInstTime_->setText(now);
            // An offset that gives no real date is dropped, and the PC time is shown instead.
            mainRecord_.setSysDateOffset(0);
        }
    } else {
        // Clearing the last text forces the next tick after a read to refresh both labels at once.
        lastClockText_.clear();
        lblPcTime_->setText(now);
        lblInstTime_->clear();
    }
}

// ---- Closing ----

void frmMain::closeEvent(QCloseEvent* event) {
    // While an operation runs the window stays.
    if (!cmdExit_->isEnabled()) {
        // A disabled Exit button means an operation is running.
        event->ignore();
        return;
    }
    if (Messages().Message(LoadText(5373), QStringLiteral("17-Series"), MsgButtons::YesNo,
                           MsgIcon::Question) != MsgResult::Yes) {
        event->ignore();
        return;
    }
    // Timers stop before the state is captured so nothing changes while the configuration is
    // written.
    tmrInter_.stop();
    uclKT2100.setTimerEnabled(false);
    const double dpi = Dpi();
    config_.window.state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // A maximized window stores its normal geometry, so the next start does not open with a
    // full-screen restore size.
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    config_.window.width = PixelsToTwips(size.width(), dpi);
    config_.window.height = PixelsToTwips(size.height(), dpi);
    config_.settings.recordSuffix = txtSuffix_->text();
    if (!WriteUserConfig(config_, folder_)) {
        // Give the user the chance to free space or fix the folder and close again.
        if (Messages().Message(ConfigNotSavedText() + QStringLiteral("\r\n\r\n") + LoadText(5245),
                               LoadText(5011), MsgButtons::YesNo, MsgIcon::Warning) != MsgResult::Yes) {
            // When the user declines to close without saving, the timers resume and the window
            // stays open for another try.
            tmrInter_.start();
            if (options_.linkTimer) uclKT2100.setTimerEnabled(true);
            event->ignore();
            return;
        }
        // Closing anyway is recorded so main returns 1 instead of 0.
        configSaveFailed_ = true;
    }
    event->accept();
}

QString frmMain::ConfigNotSavedText() const {
    return LoadText(5244, QDir::toNativeSeparators(UserConfigPath(folder_)));
}

void frmMain::ReportConfigProblems(const ConfigReadStatus& status) {
    // Nothing is shown when the file was read completely.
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
        // For example, 14 skipped lines show the first 10 followed by "...".
        if (status.skipped.size() > Shown) lines << QStringLiteral("...");
        text = LoadText(5241, path, lines.join(QStringLiteral("\r\n")),
                        QDir::toNativeSeparators(UserConfigBackupPath(folder_)));
    }
    Messages().Message(text, LoadText(5011), MsgButtons::Ok, MsgIcon::Warning);
}
