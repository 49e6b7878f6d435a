/*
 * Reads an instrument's settings into the working record and writes edited settings back, with
 * progress, log lines and an optional settings record row. Every read goes through ReadInto, which
 * binds its own record to the link (KeepBinding restores the owner's binding) and counts WaitRead
 * status changes as progress steps. A successful read caches the raw result in lastRead_ and sets
 * origin_, and a later write is checked against both. A write refuses a blank origin, gets the
 * instrument's current settings (cached or freshly read), checks origin and values, and stores a
 * backup and a write note before sending. It then reads the settings back, compares them and
 * rebuilds the shown record.
 */
#include "session/session_internal.h"

#include "link/sequences.h"
#include "model/datetime.h"
#include "model/text_table.h"
#include "records/settings_backup.h"
#include "records/settings_record.h"
#include "session/write_note.h"

#include <QDir>
#include <algorithm>

namespace session {
namespace {

// Read-list commands this instrument answers: two are model commands other models skip.
int ReadExchanges() {
    // Counts the non-empty read-list entries and drops the two model commands. For example, 20
    // non-empty entries give 18; callers add 2 when the two history records are also read.
    int commands = 0;
    for (const QString& command : ReadList())
        if (!command.isEmpty()) ++commands;
    return commands - 2;
}

} // namespace

// ---- Read ----

void Session::Step(int* current, int total) {
    // A null counter means nobody counts, and no progress is emitted. The count stops at total, so
    // extra status changes cannot pass 100%: at 18 of 18 it stays 18. With a total of zero or less
    // it simply counts up.
    if (!current) return;
    *current = total > 0 ? std::min(*current + 1, total) : *current + 1;
    emit progress(*current, total);
}

// Returns false only when GetInstrument fails; history failures become notices. The guard QObject
// is the connection's context, so the lambda is disconnected when guard is destroyed on return and
// never touches this call's counter afterwards.
bool Session::ReadInto(clsInstrument& record, bool history, int* current, int total) {
    KeepBinding keep(link_);
    QObject guard;
    connect(&link_, &uclKtif::StatusChanged, &guard, [this, current, total](int status) {
        if (status == LinkStatus::WaitRead) Step(current, total);
    });
    if (!link_.GetInstrument(&record)) return false;
    if (history) {
        // A missing history record does not fail the read; the settings are what count.
        if (!link_.GetLatestHistory(&record))
            emit notice(QStringLiteral("the latest calibration record could not be read"),
                        NoticeKind::Problem);
        if (!link_.GetLatestBumpHistory(&record))
            emit notice(QStringLiteral("the latest bump test record could not be read"), NoticeKind::Problem);
    }
    // Both flags are set to -1 only after a successful read; on failure the record keeps whatever
    // GetInstrument left in it.
    record.setCommFlags(-1);
    record.setImportFlag(-1);
    return true;
}

// Only a successful read gets a fleet line; a failed one is returned but not recorded.
Outcome Session::ReadAll(clsInstrument& record, bool history) {
    const Outcome outcome = ReadAllUnrecorded(record, history);
    if (outcome.Ok()) Record(FleetOperation::Read, outcome);
    return outcome;
}

// Reads into a fresh record, so a failure leaves the caller's settings untouched apart from the
// import flag. A stop request is honoured before the link is touched. The cancel flag is cleared
// first so an earlier cancel does not end this read.
Outcome Session::ReadAllUnrecorded(clsInstrument& record, bool history) {
    if (stopRequested_)
        return Outcome::Failure(OutcomeKind::Cancelled, QStringLiteral("stopped before the read"));
    link_.setCancel(false);
    link_.AddLog(LoadText(5517, DateText()));
    const qint64 started = CurrentDateTime().toSecsSinceEpoch();
    int current = 0;
    // With history, the two extra exchanges are the calibration and bump-test records that
    // ReadInto reads.
    const int total = ReadExchanges() + (history ? 2 : 0);
    emit progress(0, total);
    clsInstrument fresh;
    const bool ok = ReadInto(fresh, history, &current, total);
    const QString elapsed = ElapsedText(CurrentDateTime().toSecsSinceEpoch() - started);
    if (!ok) {
        // ExchangeOutcome turns the link's state into the outcome and tells a cancel apart from a
        // failure.
        Outcome outcome = ExchangeOutcome(link_, QStringLiteral("reading the instrument"));
        if (outcome.kind == OutcomeKind::Cancelled) {
            link_.AddLog(LoadText(5589, DateText()));
        } else {
            link_.AddLog(LoadText(5520));
            link_.AddLog(LoadText(5521, DateText(), elapsed));
            // When the read stopped on this particular line, the message gains the clock note.
            if (fresh.FailLine() == QLatin1String("HC,R"))
                outcome.message += QStringLiteral(" (the instrument clock is not a valid date)");
        }
        // Cleared again so the next operation does not start cancelled.
        link_.setCancel(false);
        // What the record held before is no longer known to match the instrument in front of the
        // adapter: it stays to be seen, but there is nothing to write or store until a read or a
        // load succeeds.
        record.setImportFlag(0);
        // The default origin is Blank, so Write and Precheck refuse until a read or a load
        // succeeds.
        origin_ = {};
        InstrumentChanged();
        return outcome;
    }
    // lastRead_ keeps the values exactly as read; only the working record gets the gas-lock
    // adjustment below.
    lastRead_ = fresh;
    lastReadValid_ = true;
    origin_ = {RecordSource::ReadFromInstrument, fresh.ModelTyp(), fresh.SerialNo(), QString()};
    // A gas the configuration locks is always on in the working record.
    if (!fresh.GasEnabled(0) && gasLocked_) fresh.setGasEnabled(0, true);
    record = fresh;
    link_.AddLog(LoadText(5519, DateText(), elapsed));
    // The unfinished-write warning is checked for the model and serial just read, so a leftover
    // note is raised as soon as that instrument is read.
    const QString unfinished = UnfinishedWriteWarning(folder_, fresh.ModelTyp(), fresh.SerialNo());
    if (!unfinished.isEmpty()) {
        const std::optional<WriteNote> note = FindWriteNote(folder_, fresh.SerialNo());
        emit notice(unfinished, NoticeKind::Problem);
        emit unfinishedWrite(note->started, note->backup);
    }
    return Outcome::Success();
}

// The suffix is validated before any file is touched. The action goes into the row as a qint16.
Outcome Session::RecordRow(const clsInstrument& record, RecordAction action) {
    if (!ValidRecordSuffix(recordSuffix_))
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("the settings record suffix \"%1\" holds a character a file "
                                               "name cannot hold")
                                    .arg(recordSuffix_));
    if (!WriteSettingsRecord(record, static_cast<qint16>(action), recordSuffix_, folder_))
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("cannot append to the settings record %1")
                                    .arg(SettingsRecordPath(recordSuffix_, folder_)));
    return Outcome::Success();
}

// ---- Write ----

const clsInstrument* Session::CurrentSettings(Outcome* outcome) {
    // A cached read is returned without any link traffic. Otherwise a full read with both history
    // records runs, counted against ReadExchanges() + 2. The pointer is to the member lastRead_,
    // so callers that need the values beyond the next read must copy them.
    if (lastReadValid_) return &lastRead_;
    emit notice(QStringLiteral("reading the instrument's settings as they are now"), NoticeKind::Info);
    link_.setCancel(false);
    clsInstrument fresh;
    int step = 0;
    if (!ReadInto(fresh, true, &step, ReadExchanges() + 2)) {
        if (outcome) *outcome = ExchangeOutcome(link_, QStringLiteral("reading the instrument"));
        link_.setCancel(false);
        return nullptr;
    }
    lastRead_ = fresh;
    lastReadValid_ = true;
    return &lastRead_;
}

// Runs the same checks as WriteUnrecorded without touching the link. Origin is checked against
// lastRead_ only when a read is cached; otherwise that check waits for the write's own read. Flags
// are raised on a copy, so the caller's record is unchanged.
GuardResult Session::Precheck(const clsInstrument& record, WriteMode mode,
                              const WriteOptions& options) const {
    if (origin_.source == RecordSource::Blank) return CheckOrigin(origin_, record, options.force);
    if (lastReadValid_) {
        GuardResult origin = CheckOrigin(origin_, lastRead_, options.force);
        if (!origin.Passed()) return origin;
    }
    clsInstrument sent = record;
    if (!options.asFlagged) PrepareWriteFlags(sent, mode);
    // A file that names its model keeps that model's gas-value rules; otherwise the record's model
    // supplies them.
    const bool fromFile = origin_.source == RecordSource::LoadedFromFile;
    const QStringList fails =
        CheckValues(sent, mode, fromFile && !origin_.model.isEmpty() ? origin_.model : record.ModelTyp());
    return ValueRefusal(fails);
}

// The snapshot is taken first because WriteUnrecorded replaces lastRead_. Refused writes are
// recorded too.
WriteReport Session::Write(clsInstrument& record, WriteMode mode, const WriteOptions& options) {
    std::optional<clsInstrument> before;
    if (lastReadValid_) before = lastRead_;
    WriteReport report = WriteUnrecorded(record, mode, options);
    // A write refused before anything went out changed nothing and is still worth a line.
    Record(FleetOperation::Write, report.outcome, before ? &*before : nullptr);
    return report;
}

WriteReport Session::WriteUnrecorded(clsInstrument& record, WriteMode mode, const WriteOptions& options) {
    WriteReport report;
    // Captures report by reference and returns a copy of it carrying the refusal and the guard.
    const auto refuse = [&report](GuardResult guard) {
        report.outcome = Outcome::Failure(OutcomeKind::ValueCheckFailed,
                                          guard.message + QStringLiteral("; nothing was written"));
        report.guard = std::move(guard);
        return report;
    };
    // A blank record is refused before the stop check and before any link traffic.
    if (origin_.source == RecordSource::Blank) return refuse(CheckOrigin(origin_, record, options.force));
    if (stopRequested_) {
        report.outcome =
            Outcome::Failure(OutcomeKind::Cancelled, QStringLiteral("stopped; nothing was written"));
        return report;
    }
    link_.setCancel(false);

    // What the instrument holds now: the backup, and the model and serial the guard checks.
    Outcome read;
    const clsInstrument* now = CurrentSettings(&read);
    if (!now) {
        report.outcome = read;
        report.outcome.message += QStringLiteral("; nothing was written");
        return report;
    }
    // Copied because lastRead_ is reassigned after the read-back, while this copy is still needed
    // for the backup, the note and the history.
    const clsInstrument current = *now;
    GuardResult guard = CheckOrigin(origin_, current, options.force);
    if (!guard.Passed()) return refuse(guard);

    const bool fromFile = origin_.source == RecordSource::LoadedFromFile;
    // A forced file keeps its own model's rules for its gas values; the commands follow the
    // instrument's model.
    const QString rulesModel = fromFile && !origin_.model.isEmpty() ? origin_.model : current.ModelTyp();
    // A file's record takes the instrument's model so the commands follow it; rulesModel still
    // holds the file's model.
    if (fromFile) record.setModelTyp(current.ModelTyp());
    // The user's edits as they stand, before the mode decides what this write sends.
    const clsInstrument edited = record;
    if (!options.asFlagged) PrepareWriteFlags(record, mode);
    record.setImportFlag(-1);
    const QStringList fails = CheckValues(record, mode, rulesModel);
    if (!fails.isEmpty()) return refuse(ValueRefusal(fails));

    // When no step triggers, nothing is backed up or sent.
    if (CountWriteExchanges(record) == 0) {
        report.outcome = Outcome::Success(QStringLiteral("nothing to write"));
        return report;
    }

    // The backup is of the instrument's settings before the write; an empty path means it could
    // not be written.
    const QString backup = WriteSettingsBackup(current, folder_);
    if (backup.isEmpty()) {
        report.outcome = Outcome::Failure(
            OutcomeKind::FileError,
            QStringLiteral("cannot write a backup under %1; nothing was sent to the instrument")
                .arg(QDir::toNativeSeparators(QDir(folder_).filePath(QStringLiteral("backups")))));
        return report;
    }
    report.backup = backup;
    emit backupWritten(backup);
    // The last point at which a cancel still leaves the instrument untouched.
    if (link_.Cancel() || stopRequested_) {
        link_.setCancel(false);
        report.outcome = Outcome::Failure(OutcomeKind::Cancelled,
                                          QStringLiteral("the write was cancelled; nothing was sent"));
        return report;
    }
    // The note names the model, serial, start time and backup. It is removed once the send fails
    // or the read-back ends.
    const QString noteSerial = current.SerialNo();
    if (!PutWriteNote(folder_, {current.ModelTyp(), noteSerial, FormatFileDate(Now()), backup})) {
        report.outcome = Outcome::Failure(
            OutcomeKind::FileError, QStringLiteral("cannot write %1; nothing was sent to the instrument")
                                        .arg(WriteNotePath(folder_, noteSerial)));
        return report;
    }

    // The names are taken from the flagged record before sending, and CompareWritten checks
    // exactly these.
    report.written = PendingWrites(record);
    const clsInstrument intended = record;
    // EndWriting's destructor clears writing_ on every return below.
    writing_ = true;
    struct EndWriting {
        bool& flag;
        ~EndWriting() { flag = false; }
    } endWriting{writing_};
    link_.AddLog(LoadText(5535, DateText()));
    // The instrument is about to change: no copy of its settings is trusted until read again.
    InstrumentChanged();
    bool ok = false;
    {
        KeepBinding keep(link_);
        int step = 0;
        const int total = CountWriteExchanges(record);
        emit progress(0, total);
        QObject counter;
        connect(&link_, &uclKtif::StatusChanged, &counter, [this, &step, total](int status) {
            if (status == LinkStatus::WaitWrite) Step(&step, total);
        });
        emit writeStarted();
        ok = link_.SetInstrument(&record);
    }
    // Set even when the send failed, because part of it may already have reached the instrument.
    report.sent = true;
    const QString previous = QStringLiteral("its previous settings are in %1").arg(backup);
    if (!ok) {
        RemoveWriteNote(folder_, noteSerial);
        report.outcome = ExchangeOutcome(link_, QStringLiteral("writing"));
        report.outcome.message +=
            QStringLiteral("; the instrument may hold part of the new settings, ") + previous;
        link_.setCancel(false);
        return report;
    }

    // The read-back skips history, so the history comes from the pre-write copy.
    clsInstrument readBack;
    {
        KeepBinding keep(link_);
        int step = 0;
        ok = ReadInto(readBack, false, &step, ReadExchanges());
    }
    RemoveWriteNote(folder_, noteSerial);
    if (!ok) {
        report.outcome = ExchangeOutcome(link_, QStringLiteral("reading the settings back"));
        report.outcome.message += QStringLiteral("; the settings were written but not verified, ") + previous;
        link_.setCancel(false);
        return report;
    }
    CopyHistory(current, readBack);
    lastRead_ = readBack;
    lastReadValid_ = true;
    origin_ = {RecordSource::ReadFromInstrument, readBack.ModelTyp(), readBack.SerialNo(), QString()};
    report.differences = CompareWritten(intended, readBack, report.written);
    // What was written now shows as the instrument holds it, never as intended. Edits this write
    // did not send (identity texts on "Update") stay in the record as pending edits.
    clsInstrument shown = readBack;
    // Each property not written whose change flag was raised in the user's edits gets the edited
    // value back, one index at a time. Scalar properties have a count of 0 and use index 0 alone.
    // On Update, for example, an edited StationID is not sent and stays pending.
    if (!shown.GasEnabled(0) && gasLocked_) shown.setGasEnabled(0, true);
    for (const PropertyInfo& p : clsInstrument::Properties()) {
        if (!p.changed || !p.set || report.written.contains(QLatin1String(p.name))) continue;
        for (int i = 0; i < std::max(p.count, 1); ++i)
            if (p.changed(edited, i)) p.set(shown, i, p.get(edited, i));
    }
    record = shown;

    Outcome recorded = Outcome::Success();
    // A row is written only on request, and it holds the read-back values. Differences take
    // precedence over a failure to write the row.
    if (options.record) recorded = RecordRow(readBack, ActionOf(mode));
    if (!report.differences.empty()) {
        for (const Difference& d : report.differences)
            emit notice(DifferenceLine(d), NoticeKind::Problem);
        report.outcome = Outcome::Failure(
            OutcomeKind::Refused,
            QStringLiteral("%1 setting(s) differ after the write; ").arg(report.differences.size()) +
                previous);
        return report;
    }
    report.outcome = recorded.Ok()
                         ? Outcome::Success(QStringLiteral("wrote %1 setting(s) and read them back unchanged")
                                                .arg(report.written.size()))
                         : recorded;
    return report;
}

} // namespace session
