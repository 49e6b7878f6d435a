// The main window's read, write and clock commands.
#include "app/main_window.h"
#include "app/main_window_internal.h"

#include "app/option_grid.h"
#include "app/progress_window.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/service_lists.h"

#include <QDir>
#include <QLineEdit>
#include <cmath>
#include <optional>

// ---- Read ----

bool frmMain::ReadInstrument() {
    // The busy cursor stays until any return from this method, including the early one.
    WaitCursor wait;
    // Without a connection nothing is sent: the failure is logged in the window and in the link's
    // own log with the date, and false is returned.
    if (!uclKT2100.Connected()) {
        AddInfo(LoadText(5417), Red);
        uclKT2100.AddLog(LoadText(5522, DateText()));
        RefreshCommandStates();
        return false;
    }
    AddInfo(LoadText(5414), Green);
    // On success, the suffix box, the grid and the record fields are all rebuilt from the freshly
    // read record before the success line is logged.
    const session::Outcome outcome = session_->ReadAll(mainRecord_, true);
    if (outcome.Ok()) {
        txtSuffix_->setText(config_.settings.recordSuffix);
        vfgOption_->BuildSettingsGrid();
        RefreshRecordFields();
        // Each analog value line carries its own RGB colour, which becomes the colour of its log
        // line.
        for (const InfoLine& line : AnalogValueLines(mainRecord_))
            AddInfo(line.text, QColor(line.colour.red, line.colour.green, line.colour.blue));
        AddInfo(LoadText(5415), Green);
    } else if (outcome.kind == session::OutcomeKind::Cancelled || (progress_ && progress_->Canceled())) {
        AddInfo(LoadText(5462), Red);
    } else {
        // A failed read is reported as failed even when some replies arrived.
        AddInfo(LoadText(5416), Red);
        // A failure on the "HC,R" command adds a second, specific line to the failure message.
        if (outcome.command == QLatin1String("HC,R")) AddInfo(LoadText(5590), Red);
    }
    // The link's cancel flag is cleared after every attempt so the next command does not start out
    // cancelled.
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
    // An invalid suffix stops the command before anything is read, and focus goes back to the box
    // so it can be corrected.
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
        // The row is recorded only after a successful read, using the suffix just checked.
        session_->setRecordSuffix(config_.settings.recordSuffix);
        session_->RecordRow(mainRecord_, session::RecordAction::Read);
        // A clock offset beyond 1.0 either way is reported: 1.5 or -1.5 gives the warning, 0.8
        // does not.
        if (std::fabs(mainRecord_.SysDateOffset()) > 1.0) AddInfo(LoadText(5591), Red);
    }
    SetBusy(false);
    RefreshCommandStates();
}

// ---- Write ----

void frmMain::ShowRefusal(const session::GuardResult& guard) {
    // When the guard passed, nothing is shown. A value-check refusal only opens a box. The other
    // refusals are logged in red and shown in a box with the same text.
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
        // A record without a model name shows "?" in place of it.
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

// Returns true only when the session reports the write as successful. Refusals and a "No" answer
// return false before the instrument is touched.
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
    // The wait cursor is held in an optional so it can be dropped before the result boxes appear,
    // not at the end of the method.
    std::optional<WaitCursor> wait(std::in_place);
    ShowProgress(LoadText(6057), LoadText(6001), true);
    AddInfo(LoadText(5428), Green);
    session_->setRecordSuffix(config_.settings.recordSuffix);
    const session::WriteReport report = session_->Write(mainRecord_, mode);
    // The progress window is closed before the grid is rebuilt from the record the session left
    // behind.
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
    // The guard can also fail inside Write, not only in Precheck; this is reported as a refusal
    // without the write-failure text.
    if (!report.guard.Passed()) {
        ShowRefusal(report.guard);
        return false;
    }
    QString text;
    // Each difference is logged on its own line. The box repeats them under a heading that gives
    // the count and the backup path: two differences give the heading plus two lines.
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
        // A file error before sending names the backups folder under folder_ when no backup path
        // was reported; otherwise the session's own message is used.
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
        // After something was sent, the text names the failing command and the backup to restore
        // from; before that, the session's message is enough.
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
    // The clock command's progress window cannot be cancelled.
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
