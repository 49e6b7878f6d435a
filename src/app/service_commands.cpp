// Flows of the service commands. They run inside the main window (its link, records, progress
// window and log), which lets this class reach its private parts.
#include "app/service_commands.h"

#include "model/operation_state.h"

#include "app/main_window.h"
#include "app/progress_window.h"
#include "link/sequences.h"
#include "link/traffic_log.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/master_compare.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

namespace {

// Colours of the info lines: green for progress and success, red for failure.
const QColor Green(0, 192, 0);
const QColor Red(255, 0, 0);

// The logger area is read as blocks 0 to 511, both ends included.
constexpr qint16 FirstLoggerBlock = 0;
constexpr qint16 LastLoggerBlock = 511;

const QString CheckDataTitle = QStringLiteral("Write Check Data");

// Sets the wait cursor on construction and restores it on destruction, so every way out of its
// block, a break included, gives the cursor back.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QColor ToColor(const InfoColour& c) {
    return QColor(c.red, c.green, c.blue);
}

// The system's reason why a file cannot be read, or empty when it can.
QString ReadError(const QString& path) {
    // Opening is the whole test; a readable file gives an empty text.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) return {};
    return QDir::toNativeSeparators(path) + QStringLiteral("\n") + file.errorString();
}

// Why the reference image cannot judge a logger area, or empty when it can: it must be readable
// and whole, or the run would clear the instrument's logs for a verdict it cannot give.
QString ReferenceError(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QDir::toNativeSeparators(path) + QStringLiteral("\n") + file.errorString();
    // Reads at most one image's worth; a 100-byte file gives size 100 and a message naming both
    // 100 and the full size.
    const qint64 size = file.read(LoggerImageSize).size();
    if (size < LoggerImageSize)
        return QDir::toNativeSeparators(path) + QStringLiteral("\n") + LoadText(9341, size, LoggerImageSize);
    return {};
}

} // namespace

// Each comma-separated part, trimmed, must be "1" or "2"; "1, 2" sets both switches and a repeated
// "1" is accepted, but any other part, an empty one included, rejects the whole text.
std::optional<ServiceSwitches> ParseServiceSwitches(const QString& text) {
    ServiceSwitches switches;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString p = part.trimmed();
        if (p == QLatin1String("1"))
            switches.one = true;
        else if (p == QLatin1String("2"))
            switches.two = true;
        else
            return std::nullopt;
    }
    return switches;
}

// Switch one adds six maintenance buttons and switch two adds four production buttons;
// RefreshStates skips any button pointer that is null.
ServiceCommands::ServiceCommands(frmMain& main, const ServiceSwitches& switches, QWidget* parent)
    : main_(main)
    , switches_(switches) {
    fraService_ = new QFrame(parent);
    fraService_->setObjectName(QStringLiteral("fraService"));
    fraService_->setFrameShape(QFrame::StyledPanel);
    // The grid is owned by the frame; AddButton finds it again through fraService_->layout().
    new QGridLayout(fraService_);
    // Captions are the same in every language.
    if (switches_.one) {
        cmdDownloadLogger_ = AddButton("cmdDownloadLogger", QStringLiteral("Download Logger Data"),
                                       &ServiceCommands::cmdDownloadLogger_Click);
        cmdFramDump_ =
            AddButton("cmdFramDump", QStringLiteral("FRAM Dump"), &ServiceCommands::cmdFramDump_Click);
        cmdDefault_ = AddButton("cmdDefault", QStringLiteral("DEFAULT"), &ServiceCommands::cmdDefault_Click);
        cmdClearPowerLog_ = AddButton("cmdClearPowerLog", QStringLiteral("Clear Power Log"),
                                      &ServiceCommands::cmdClearPowerLog_Click);
        cmdClearLoggerData_ = AddButton("cmdClearLoggerData", QStringLiteral("Clear Logger Data"),
                                        &ServiceCommands::cmdClearLoggerData_Click);
        cmdWriteCheckData_ =
            AddButton("cmdWriteCheckData", CheckDataTitle, &ServiceCommands::cmdWriteCheckData_Click);
    }
    if (switches_.two) {
        cmdLoggerAreaCheck_ = AddButton("cmdLoggerAreaCheck", QStringLiteral("LoggerArea Check"),
                                        &ServiceCommands::cmdLoggerAreaCheck_Click);
        cmdWriteSerialNo_ = AddButton("cmdWriteSerialNo", QStringLiteral("Write Serial No"),
                                      &ServiceCommands::cmdWriteSerialNo_Click);
        cmdWriteFactoryNo_ = AddButton("cmdWriteFactoryNo", QStringLiteral("Write Factory No "),
                                       &ServiceCommands::cmdWriteFactoryNo_Click);
        cmdCompareMaster_ = AddButton("cmdCompareMaster", QStringLiteral("Compare Master"),
                                      &ServiceCommands::cmdCompareMaster_Click);
    }
}

QPushButton* ServiceCommands::AddButton(const char* name, const QString& caption,
                                        void (ServiceCommands::*slot)()) {
    // The cast holds because the constructor gave the frame a QGridLayout.
    auto* layout = static_cast<QGridLayout*>(fraService_->layout());
    auto* button = new QPushButton(caption, fraService_);
    button->setObjectName(QString::fromLatin1(name));
    // Two columns keep the command column within the window's minimum height.
    const int index = layout->count();
    layout->addWidget(button, index / 2, index % 2);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

// Every button needs a connection; the master comparison also needs a loaded master, and the
// identity writes need a loaded record.
void ServiceCommands::RefreshStates(bool connected, bool loaded, bool masterLoaded) {
    for (QPushButton* button : {cmdDownloadLogger_, cmdFramDump_, cmdDefault_, cmdClearPowerLog_,
                                cmdClearLoggerData_, cmdWriteCheckData_, cmdLoggerAreaCheck_})
        if (button) button->setEnabled(connected);
    // Without a loaded master the comparison has nothing to compare with.
    if (cmdCompareMaster_) cmdCompareMaster_->setEnabled(connected && masterLoaded);
    // The identity writes send the record's text: with nothing loaded that is an empty one.
    for (QPushButton* button : {cmdWriteSerialNo_, cmdWriteFactoryNo_})
        if (button) button->setEnabled(connected && loaded);
}

QString ServiceCommands::CaptionSuffix() const {
    // The suffix is added only with switch two and when text 101 is "JP".
    if (switches_.two && LoadText(101) == QLatin1String("JP")) return QStringLiteral(" <製造ｵﾌﾟｼｮﾝ>");
    return {};
}

QString ServiceCommands::ProgramDir() const {
    // A program folder set in the options takes precedence over the executable's folder.
    return main_.options_.programDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                               : main_.options_.programDir;
}

// ---- Logger download and FRAM dump ----

bool ServiceCommands::DownloadLoggerData() {
    uclKtif& link = main_.uclKT2100;
    // The Dump state is set before the progress window, which is shown with its cancel button.
    SetOperationState(OpState::Dump);
    main_.ShowProgress(LoadText(6056), QString(), true);
    main_.SetBusy(true);
    // ok means the image arrived whole; dumped means a dump was attempted, so a file failure is
    // reported only after a real attempt.
    bool ok = false;
    bool dumped = false;
    {
        WaitCursor wait;
        if (!link.Connected()) {
            main_.AddInfo(LoadText(5422), Red);
            link.AddLog(LoadText(5528, DateText()));
        } else {
            main_.AddInfo(LoadText(5465), Green);
            link.AddLog(LoadText(5523, DateText()));
            // At most two attempts. When the first fails with a block time-out and no cancel, the
            // message changes and the loop repeats; a second failure logs 5469 and stops.
            for (int attempt = 1;; ++attempt) {
                if (!link.GetRomNo(&main_.mainRecord_)) {
                    main_.AddInfo(LoadText(5469), Red);
                    break;
                }
                // Through the session, so that the download goes into the fleet records.
                ok = main_.Session().DumpFlash(main_.masterDataPath_, FirstLoggerBlock, LastLoggerBlock).Ok();
                dumped = true;
                // A user's cancel ends the download; a block time-out earns one more attempt.
                if (ok || (link.Cancel() && !link.BinaryRetry())) break;
                if (!link.BinaryRetry() || attempt == 2) {
                    main_.AddInfo(LoadText(5469), Red);
                    break;
                }
                if (frmUpload* progress = main_.ProgressWindow())
                    progress->setMessage(QStringLiteral("One more time !"));
            }
        }
        // The link's cancel flag is cleared whatever the outcome, so the next operation does not
        // start as cancelled.
        link.setCancel(false);
    }
    // Cleanup runs after the wait cursor has been restored; the saved path is reported only on
    // success.
    main_.CloseProgress();
    SetOperationState(OpState::Idle);
    main_.SetBusy(false);
    main_.RefreshCommandStates();
    if (ok) main_.AddInfo(LoadText(5236, QDir::toNativeSeparators(main_.masterDataPath_)), Green);
    if (dumped) ReportDumpFile();
    return ok;
}

void ServiceCommands::cmdDownloadLogger_Click() {
    DownloadLoggerData();
}

void ServiceCommands::cmdFramDump_Click() {
    uclKtif& link = main_.uclKT2100;
    // While RunDensty() reports true, the dump is refused with a message.
    if (link.RunDensty()) {
        Messages().Message(LoadText(5367), LoadText(5368), MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    if (Messages().Message(LoadText(5379), LoadText(5378), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return;
    SetOperationState(OpState::Dump);
    main_.SetBusy(true);
    main_.ShowProgress(LoadText(6019), LoadText(5445), true);
    const QString dumpFile = QDir(main_.folder_).filePath(QStringLiteral("DumpEF.dat"));
    main_.AddInfo(LoadText(5463, QString()), Green);
    link.AddLog(LoadText(5569, DateText()));
    // Start time in seconds, for the elapsed time in the closing log line.
    const qint64 started = CurrentDateTime().toSecsSinceEpoch();
    bool ok = false;
    {
        WaitCursor wait;
        ok = main_.Session().DumpList(dumpFile).Ok();
    }
    link.AddLog(LoadText(5570, DateText(), ElapsedText(CurrentDateTime().toSecsSinceEpoch() - started)));
    // Cleared after the dump, so a cancel does not carry into the next exchange.
    link.setCancel(false);
    main_.CloseProgress();
    main_.SetBusy(false);
    SetOperationState(OpState::Idle);
    // A list that did not arrive whole must not read as finished.
    if (ok) {
        main_.AddInfo(LoadText(5464, QString()), Green);
        main_.AddInfo(LoadText(5237, QDir::toNativeSeparators(dumpFile)), Green);
    } else
        main_.AddInfo(LoadText(5469), Red);
    main_.RefreshCommandStates();
    ReportDumpFile();
}

// A dump that failed on its output file says which file and why, as every file error does.
void ServiceCommands::ReportDumpFile() {
    // Called after every attempted dump, successful or not, so an output file error is never
    // hidden.
    const uclKtif& link = main_.uclKT2100;
    if (link.DumpFileFailed())
        Messages().Message(link.DumpFailure(), LoadText(5011), MsgButtons::Ok, MsgIcon::Critical);
}

// ---- Defaults and clearing ----

void ServiceCommands::RunMaintenance(const QString& question, const QString& title, int startText,
                                     int doneText, int failedText, session::ServiceOp operation,
                                     int notConnectedLog) {
    // Asks first, then checks the connection; the operation runs only on a Yes with the link
    // connected. A notConnectedLog of 0 writes no log line.
    if (Messages().Message(question, title, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) return;
    uclKtif& link = main_.uclKT2100;
    if (!link.Connected()) {
        main_.AddInfo(LoadText(5436), Red);
        if (notConnectedLog) link.AddLog(LoadText(notConnectedLog, DateText()));
        return;
    }
    main_.SetBusy(true);
    // The instrument confirms these by polls that only end on completion: the user may give up.
    main_.ShowProgress(title, LoadText(startText), true);
    session::Outcome outcome;
    {
        WaitCursor wait;
        main_.AddInfo(LoadText(startText), Green);
        outcome = main_.Session().Service(operation);
    }
    // One success or failure line, followed by the session's own reason when it failed.
    main_.AddInfo(LoadText(outcome.Ok() ? doneText : failedText), outcome.Ok() ? Green : Red);
    if (!outcome.Ok()) main_.AddInfo(outcome.message, Red);
    main_.CloseProgress();
    main_.SetBusy(false);
    main_.RefreshCommandStates();
}

void ServiceCommands::cmdDefault_Click() {
    RunMaintenance(LoadText(5374), LoadText(5377), 5466, 5467, 5468, session::ServiceOp::FactoryDefaults,
                   5559);
}

void ServiceCommands::cmdClearPowerLog_Click() {
    RunMaintenance(QStringLiteral("Clear Power Log ?"), QStringLiteral("Clear Power"), 5470, 5471, 5472,
                   session::ServiceOp::ClearPowerLog);
}

void ServiceCommands::cmdClearLoggerData_Click() {
    RunMaintenance(LoadText(5343), LoadText(5344), 5433, 5434, 5435, session::ServiceOp::ClearLoggerData);
}

// ---- Check data ----

void ServiceCommands::CompareLoggerArea() {
    // The reference image lies in the program folder, named after the first slot's gas name with
    // spaces trimmed.
    const QString reference =
        QDir(ProgramDir()).filePath(CheckDataReferenceName(main_.mainRecord_.GasName(0).trimmed()));
    const QString serial = main_.mainRecord_.SerialNo();
    switch (CompareCheckData(reference, main_.masterDataPath_)) {
    case CheckDataResult::Equal:
        main_.AddInfo(LoadText(5388, serial + QStringLiteral("  ... OK")), Green);
        break;
    case CheckDataResult::Different:
        main_.AddInfo(LoadText(5388, serial + QStringLiteral("  ... NG")), Red);
        break;
    case CheckDataResult::FileError: {
        // The reference file is tried first; when it opens, the reason is taken from the
        // downloaded image.
        QString reason = ReadError(reference);
        if (reason.isEmpty()) reason = ReadError(main_.masterDataPath_);
        Messages().Message(reason, LoadText(5387), MsgButtons::Ok, MsgIcon::Critical);
        break;
    }
    }
}

void ServiceCommands::cmdWriteCheckData_Click() {
    // The same reference file CompareLoggerArea reads, checked before asking so nothing is cleared
    // when it could not judge.
    const QString reference =
        QDir(ProgramDir()).filePath(CheckDataReferenceName(main_.mainRecord_.GasName(0).trimmed()));
    if (const QString problem = ReferenceError(reference); !problem.isEmpty()) {
        Messages().Message(LoadText(9340, problem), CheckDataTitle, MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // The run erases the instrument's logger data and power log.
    if (Messages().Message(QStringLiteral("17-Series Write Check Data\nLogger data and power log will be "
                                          "cleared.\nReady?"),
                           CheckDataTitle, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
        return;
    uclKtif& link = main_.uclKT2100;
    main_.SetBusy(true);
    SetOperationState(OpState::CheckData);
    main_.ShowProgress(LoadText(6057), QString(), false);
    QString failure;
    bool ready = false;
    {
        WaitCursor wait;
        // Clears the logger data and then the power log; the first failure sets the message and
        // stops the rest.
        const auto clearBoth = [&] {
            if (!link.BodyDataClear()) {
                failure = QStringLiteral("Clear log data failed");
                return false;
            }
            main_.AddInfo(LoadText(5434), Green);
            if (!link.PowerDataClear()) {
                failure = QStringLiteral("Clear power log failed");
                return false;
            }
            main_.AddInfo(LoadText(5471), Green);
            return true;
        };
        // Order: clear both logs, write the check data, read the logger image back, clear both
        // logs again, then compare. Each step runs only when every earlier step succeeded.
        ready = clearBoth();
        if (ready) {
            ready = link.SetCheckData();
            if (ready)
                main_.AddInfo(LoadText(5473), Green);
            else
                failure = QStringLiteral("Write check data failed");
        }
        if (ready) {
            // The title shows the download text only while the image is read.
            if (frmUpload* progress = main_.ProgressWindow()) progress->setWindowTitle(LoadText(6056));
            // Without a complete image the comparison would judge an old or blank file.
            ready = link.GetRomNo(&main_.mainRecord_) &&
                    link.GetBinDump(main_.masterDataPath_, FirstLoggerBlock, LastLoggerBlock);
            if (frmUpload* progress = main_.ProgressWindow()) progress->setWindowTitle(LoadText(6057));
            if (!ready) {
                main_.AddInfo(LoadText(5469), Red);
                failure = QStringLiteral("Read check data failed");
            }
        }
        // The second clear removes the written check data from the instrument once its image has
        // been read.
        if (ready) ready = clearBoth();
        link.setCancel(false);
        // The session is told the instrument changed whatever the outcome, since some steps may
        // already have altered it.
        main_.Session().InstrumentChanged();
        main_.CloseProgress();
        // The comparison runs only when every step succeeded, and after the progress window has
        // closed.
        if (ready) CompareLoggerArea();
    }
    // The failure message comes only after the wait cursor is restored and the progress window is
    // gone.
    if (!failure.isEmpty()) Messages().Message(failure, CheckDataTitle, MsgButtons::Ok, MsgIcon::Critical);
    SetOperationState(OpState::Idle);
    main_.SetBusy(false);
    main_.RefreshCommandStates();
}

void ServiceCommands::cmdLoggerAreaCheck_Click() {
    if (Messages().Message(LoadText(5386), LoadText(5387), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return;
    // The comparison runs only after a whole download.
    if (DownloadLoggerData()) CompareLoggerArea();
}

// ---- Identity writes and master comparison ----

void ServiceCommands::cmdWriteSerialNo_Click() {
    main_.WriteInstrument(session::WriteMode::SerialNumber);
}

void ServiceCommands::cmdWriteFactoryNo_Click() {
    main_.WriteInstrument(session::WriteMode::FactoryNumber);
}

void ServiceCommands::cmdCompareMaster_Click() {
    // scratchRecord_ holds the master; an ImportFlag of 0 means none is loaded, and the click does
    // nothing.
    const clsInstrument& master = main_.scratchRecord_;
    if (master.ImportFlag() == 0) return;
    // Compare with the instrument itself: the working record may hold the loaded file or edits.
    main_.SetBusy(true);
    const clsInstrument* current = nullptr;
    {
        WaitCursor wait;
        // A null result means the instrument's settings could not be read.
        current = main_.Session().CurrentSettings();
    }
    main_.SetBusy(false);
    main_.RefreshCommandStates();
    if (!current) {
        main_.AddInfo(LoadText(5416), Red);
        return;
    }
    const MasterComparison result = CompareMaster(master, *current);
    // Each line of the comparison is shown in its own colour.
    for (const InfoLine& line : result.lines)
        main_.AddInfo(line.text, ToColor(line.colour));
    // A sound is played only when the options supply a player; the file depends on whether the
    // records matched.
    if (main_.options_.playSound)
        main_.options_.playSound(QDir(ProgramDir()).filePath(CompareSoundFile(result.equal)));
}
