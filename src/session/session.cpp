#include "session/session.h"

#include "fleet/fleet_recorder.h"
#include "fleet/fleet_rows.h"

#include "link/ktif.h"
#include "link/sequences.h"
#include "model/datetime.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/value_checks.h"
#include "records/config.h"
#include "records/settings_backup.h"
#include "records/settings_file.h"
#include "records/settings_record.h"
#include "session/write_note.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace session {
namespace {

// Messages of a file read a second time say nothing new.
class SilentMessages : public MessageInterface {
public:
    SilentMessages()
        : previous_(&Messages()) {
        SetMessages(this);
    }
    ~SilentMessages() override { SetMessages(previous_); }
    MsgResult Message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                  : MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }

private:
    MessageInterface* previous_;
};

// Operations bind their own record to the link; the owner's binding comes back afterwards.
class KeepBinding {
public:
    explicit KeepBinding(uclKtif& link)
        : link_(link)
        , bound_(link.Instrument()) {}
    ~KeepBinding() { link_.setInstrument(bound_); }

private:
    uclKtif& link_;
    clsInstrument* bound_;
};

// Read-list commands this instrument answers: two are model commands other models skip.
int ReadExchanges() {
    int commands = 0;
    for (const QString& command : ReadList())
        if (!command.isEmpty()) ++commands;
    return commands - 2;
}

void CopyHistory(const clsInstrument& from, clsInstrument& to) {
    to.setCalibDate(0, from.CalibDate(0));
    to.setCalibBefore(0, from.CalibBefore(0));
    to.setCalibAfter(0, from.CalibAfter(0));
    to.setBumpDates(0, from.BumpDates(0));
    to.setBumpResult(0, from.BumpResult(0));
    to.setBumpConcentration(0, from.BumpConcentration(0));
}

} // namespace

Session::~Session() = default;

void Session::EnableFleet(const QString& chosen, const QString& program) {
    program_ = program;
    QString error;
    const FleetLocation location = FleetChooseLocation(chosen, folder_, &error);
    if (!error.isEmpty()) {
        fleet_.reset();
        emit fleetUnavailable(QStringLiteral("no fleet records: ") + error);
        return;
    }
    fleet_ = std::make_unique<FleetRecorder>(location, folder_,
                                             [this](const QString& text) { emit fleetUnavailable(text); });
}

FleetStore* Session::Cylinders() {
    return fleet_ && fleet_->Connect() ? &fleet_->Store() : nullptr;
}

void Session::Record(FleetOperation kind, const Outcome& outcome, const clsInstrument* before,
                     const clsInstrument* named) {
    const bool calibration = kind == FleetOperation::Zero || kind == FleetOperation::Span;
    if (calibration) lastCalibration_.reset();
    if (!fleet_ && !calibration) return;
    // Only an instrument read in this connection is named: a failed operation is never put on
    // the record of an instrument that may no longer be the one in front of the adapter.
    const clsInstrument* instrument = lastReadValid_ ? &lastRead_ : before ? before : named;
    if (!instrument) return;
    const bool whole = instrument != named;
    FleetEvent event =
        FleetEventFromRecord(*instrument, kind, program_, lastReadValid_ && whole ? before : nullptr);
    if (event.serialNo.isEmpty()) return;
    if (!whole) {
        // Only the identity was read: the rest of the row is the record's blanks, not the
        // instrument's values, and a blank limit would read as "no limit".
        event.snapshot.clear();
        event.calLimitDays.reset();
        event.bumpLimitDays.reset();
    }
    if (calibration) {
        event.calibration = FleetCalibrationFromRecord(*instrument, cylinderUsed_);
        if (!whole) {
            event.calibration->warning.clear();
            event.calibration->alarm.clear();
            event.calibration->stel.clear();
            event.calibration->twa.clear();
        }
    }
    event.ok = outcome.Ok();
    event.message = outcome.Ok() || outcome.command.isEmpty()
                        ? outcome.message
                        : QStringLiteral("%1 (%2)").arg(outcome.message, outcome.command);
    if (calibration) lastCalibration_ = event;
    if (fleet_) fleet_->Record(event);
}

Outcome Session::Identify() {
    if (!fleet_ || lastReadValid_ || identity_) return Outcome::Success();
    clsInstrument named;
    // The model first (the connect probe's reply names it), then the serial number, without
    // which nothing can be recorded.
    for (const char* code : {"RC", "IN", "BS", "GJ", "XS", "XZ"}) {
        if (link_.ReadOne(QLatin1String(code) + QStringLiteral(",R,"), &named)) continue;
        Outcome failed = ExchangeOutcome(link_, QStringLiteral("reading the instrument's identity"));
        link_.setStatus(LinkStatus::Idle);
        link_.setCancel(false);
        if (failed.kind == OutcomeKind::NoAnswer || failed.kind == OutcomeKind::LineError ||
            failed.kind == OutcomeKind::Cancelled) {
            failed.message += QStringLiteral("; nothing else was sent");
            return failed;
        }
        // Without the serial number the operation cannot be recorded: the user must know.
        if (qstrcmp(code, "IN") == 0) {
            emit notice(failed.message +
                            QStringLiteral("; the operation is not recorded in the fleet records"),
                        NoticeKind::Problem);
            return Outcome::Success();
        }
        emit notice(failed.message, NoticeKind::Info);
    }
    if (!named.SerialNo().trimmed().isEmpty()) identity_ = named;
    return Outcome::Success();
}

template <typename Op> Outcome Session::Recorded(FleetOperation kind, Op op) {
    // A link that is plainly down would fail the operation the same way: it is not sent.
    if (const Outcome identified = Identify(); !identified.Ok()) return identified;
    std::optional<clsInstrument> before;
    if (lastReadValid_) before = lastRead_;
    std::optional<clsInstrument> named = identity_;
    const Outcome outcome = op();
    // What the operation read about the instrument since (a span's calibration record); a
    // power-off forgets the instrument, and the copy taken before names it.
    if (identity_) named = identity_;
    // The instrument read before stands for the one operated on while no other was read since.
    Record(kind, outcome, before ? &*before : nullptr, named ? &*named : nullptr);
    return outcome;
}

Session::Session(uclKtif& link, const QString& folder, QObject* parent)
    : QObject(parent)
    , link_(link)
    , folder_(folder) {
    // Another instrument may be put in front of the adapter between two connections.
    connect(&link_, &uclKtif::OnConnect, this, [this] { InstrumentChanged(); });
    connect(&link_, &uclKtif::OnDisconnect, this, [this] { InstrumentChanged(); });
}

void Session::ApplySettings(const AppSettings& settings) {
    recordSuffix_ = settings.recordSuffix;
    gasLocked_ = settings.gasLocked[0];
    link_.setRetry(static_cast<qint16>(EffectiveRetry(settings.retry)));
    link_.setTimeout(static_cast<qint16>(EffectiveTimeout(settings.timeout)));
}

bool Session::ValidRecordSuffix(const QString& suffix) {
    static const QString forbidden = QStringLiteral("\\/:|<>*?\"");
    return std::none_of(suffix.begin(), suffix.end(), [](QChar c) { return forbidden.contains(c); });
}

void Session::RequestStop() {
    stopRequested_ = true;
    if (writing_) return;
    link_.setCancel(true);
    // A read waiting for its reply is abandoned; the engine drops a late reply to it.
    if (StateOf(link_) == LinkState::WaitRead) link_.setStatus(LinkStatus::Cancelled);
}

// ---- Link ----

LinkPlan Session::Configure(const LinkRequest& request, const AppSettings& settings) {
    LinkPlan plan = ConfigureLink(link_, request, settings);
    if (plan.outcome.Ok()) target_ = plan.target;
    return plan;
}

Outcome Session::Open() {
    return OpenPort(link_, target_);
}

Outcome Session::WaitConnected() {
    return session::WaitConnected(link_, target_);
}

// ---- Origin ----

void Session::ForgetRecord() {
    origin_ = {};
    InstrumentChanged();
}

Outcome Session::ProbeFile(clsInstrument& record, const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Outcome::Failure(
            OutcomeKind::FileError,
            QStringLiteral("cannot read %1: %2")
                .arg(path, QFileInfo::exists(path) ? file.errorString() : QStringLiteral("no such file")));
    file.close();
    if (!ImportSettingsFile(record, path))
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("%1 is not a settings file that can be loaded (a line could "
                                               "not be read)")
                                    .arg(path));
    return Outcome::Success();
}

Outcome Session::LoadFile(clsInstrument& record, const QString& path) {
    // Into a copy: a file that fails half-way must not leave a half-changed record whose raised
    // flags the next write would send.
    clsInstrument loaded = record;
    const Outcome read = ProbeFile(loaded, path);
    if (!read.Ok()) return read;
    // The file's own model: its gas line sets it, a file without one names none.
    clsInstrument alone;
    {
        SilentMessages silent;
        ImportSettingsFile(alone, path);
    }
    loaded.SetChangeFlags(true, false);
    loaded.setImportFlag(-1);
    record = loaded;
    origin_ = {RecordSource::LoadedFromFile, alone.ModelTyp(), QString(), path};
    return Outcome::Success();
}

// ---- Read ----

void Session::Step(int* current, int total) {
    if (!current) return;
    *current = total > 0 ? std::min(*current + 1, total) : *current + 1;
    emit progress(*current, total);
}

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
    record.setCommFlags(-1);
    record.setImportFlag(-1);
    return true;
}

Outcome Session::ReadAll(clsInstrument& record, bool history) {
    const Outcome outcome = ReadAllUnrecorded(record, history);
    if (outcome.Ok()) Record(FleetOperation::Read, outcome);
    return outcome;
}

Outcome Session::ReadAllUnrecorded(clsInstrument& record, bool history) {
    if (stopRequested_)
        return Outcome::Failure(OutcomeKind::Cancelled, QStringLiteral("stopped before the read"));
    link_.setCancel(false);
    link_.AddLog(LoadText(5517, DateText()));
    const qint64 started = CurrentDateTime().toSecsSinceEpoch();
    int current = 0;
    const int total = ReadExchanges() + (history ? 2 : 0);
    emit progress(0, total);
    clsInstrument fresh;
    const bool ok = ReadInto(fresh, history, &current, total);
    const QString elapsed = ElapsedText(CurrentDateTime().toSecsSinceEpoch() - started);
    if (!ok) {
        Outcome outcome = ExchangeOutcome(link_, QStringLiteral("reading the instrument"));
        if (outcome.kind == OutcomeKind::Cancelled) {
            link_.AddLog(LoadText(5589, DateText()));
        } else {
            link_.AddLog(LoadText(5520));
            link_.AddLog(LoadText(5521, DateText(), elapsed));
            if (fresh.FailLine() == QLatin1String("HC,R"))
                outcome.message += QStringLiteral(" (the instrument clock is not a valid date)");
        }
        link_.setCancel(false);
        // What the record held before is no longer known to match the instrument in front of the
        // adapter: it stays to be seen, but there is nothing to write or store until a read or a
        // load succeeds.
        record.setImportFlag(0);
        origin_ = {};
        InstrumentChanged();
        return outcome;
    }
    lastRead_ = fresh;
    lastReadValid_ = true;
    origin_ = {RecordSource::ReadFromInstrument, fresh.ModelTyp(), fresh.SerialNo(), QString()};
    // A gas the configuration locks is always on in the working record.
    if (!fresh.GasEnabled(0) && gasLocked_) fresh.setGasEnabled(0, true);
    record = fresh;
    link_.AddLog(LoadText(5519, DateText(), elapsed));
    const QString unfinished = UnfinishedWriteWarning(folder_, fresh.ModelTyp(), fresh.SerialNo());
    if (!unfinished.isEmpty()) {
        const std::optional<WriteNote> note = FindWriteNote(folder_, fresh.SerialNo());
        emit notice(unfinished, NoticeKind::Problem);
        emit unfinishedWrite(note->started, note->backup);
    }
    return Outcome::Success();
}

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

GuardResult Session::Precheck(const clsInstrument& record, WriteMode mode,
                              const WriteOptions& options) const {
    if (origin_.source == RecordSource::Blank) return CheckOrigin(origin_, record, options.force);
    if (lastReadValid_) {
        GuardResult origin = CheckOrigin(origin_, lastRead_, options.force);
        if (!origin.Passed()) return origin;
    }
    clsInstrument sent = record;
    if (!options.asFlagged) PrepareWriteFlags(sent, mode);
    const bool fromFile = origin_.source == RecordSource::LoadedFromFile;
    const QStringList fails =
        CheckValues(sent, mode, fromFile && !origin_.model.isEmpty() ? origin_.model : record.ModelTyp());
    return ValueRefusal(fails);
}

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
    const auto refuse = [&report](GuardResult guard) {
        report.outcome = Outcome::Failure(OutcomeKind::ValueCheckFailed,
                                          guard.message + QStringLiteral("; nothing was written"));
        report.guard = std::move(guard);
        return report;
    };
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
    const clsInstrument current = *now;
    GuardResult guard = CheckOrigin(origin_, current, options.force);
    if (!guard.Passed()) return refuse(guard);

    const bool fromFile = origin_.source == RecordSource::LoadedFromFile;
    // A forced file keeps its own model's rules for its gas values; the commands follow the
    // instrument's model.
    const QString rulesModel = fromFile && !origin_.model.isEmpty() ? origin_.model : current.ModelTyp();
    if (fromFile) record.setModelTyp(current.ModelTyp());
    // The user's edits as they stand, before the mode decides what this write sends.
    const clsInstrument edited = record;
    if (!options.asFlagged) PrepareWriteFlags(record, mode);
    record.setImportFlag(-1);
    const QStringList fails = CheckValues(record, mode, rulesModel);
    if (!fails.isEmpty()) return refuse(ValueRefusal(fails));

    if (CountWriteExchanges(record) == 0) {
        report.outcome = Outcome::Success(QStringLiteral("nothing to write"));
        return report;
    }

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
    if (link_.Cancel() || stopRequested_) {
        link_.setCancel(false);
        report.outcome = Outcome::Failure(OutcomeKind::Cancelled,
                                          QStringLiteral("the write was cancelled; nothing was sent"));
        return report;
    }
    const QString noteSerial = current.SerialNo();
    if (!PutWriteNote(folder_, {current.ModelTyp(), noteSerial, FormatFileDate(Now()), backup})) {
        report.outcome = Outcome::Failure(
            OutcomeKind::FileError, QStringLiteral("cannot write %1; nothing was sent to the instrument")
                                        .arg(WriteNotePath(folder_, noteSerial)));
        return report;
    }

    report.written = PendingWrites(record);
    const clsInstrument intended = record;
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
    if (!shown.GasEnabled(0) && gasLocked_) shown.setGasEnabled(0, true);
    for (const PropertyInfo& p : clsInstrument::Properties()) {
        if (!p.changed || !p.set || report.written.contains(QLatin1String(p.name))) continue;
        for (int i = 0; i < std::max(p.count, 1); ++i)
            if (p.changed(edited, i)) p.set(shown, i, p.get(edited, i));
    }
    record = shown;

    Outcome recorded = Outcome::Success();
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

// ---- Clock, calibration, alarm test, power-off ----

Outcome Session::SetClock(const QDateTime& when) {
    return Recorded(FleetOperation::Clock, [&] { return SetClockUnrecorded(when); });
}

Outcome Session::SetClockUnrecorded(const QDateTime& when) {
    link_.setCancel(false);
    link_.AddLog(LoadText(5535, DateText()));
    if (!link_.SetDateTime(when)) return ExchangeOutcome(link_, QStringLiteral("setting the clock"));
    return Outcome::Success(
        QStringLiteral("instrument clock set to %1").arg(FormatFileDate(ToDateTime(when))));
}

Outcome Session::Zero(bool* completed) {
    bool ran = false;
    const Outcome outcome = Recorded(FleetOperation::Zero, [&] { return ZeroUnrecorded(&ran); });
    if (completed) *completed = ran;
    return outcome;
}

Outcome Session::ZeroUnrecorded(bool* completed) {
    const bool ok = link_.ZeroCal(QStringLiteral("1"));
    *completed = ok;
    const QString status = link_.ZeroStatusText();
    if (!ok) return ExchangeOutcome(link_, QStringLiteral("zero calibration"));
    if (!link_.ZeroStatus(0))
        return Outcome::Failure(
            OutcomeKind::Refused,
            QStringLiteral("zero calibration failed: the instrument reported status %1").arg(status),
            QStringLiteral("SZ,C"));
    return Outcome::Success(QStringLiteral("zero calibration succeeded"));
}

QString CylinderRefusal(const FleetCylinder& c, const clsInstrument& gas, const QDate& today) {
    if (!c.expires.isValid() || c.expires < today)
        return LoadText(9501, c.lot, c.expires.toString(Qt::ISODate));
    if (!gas.GasEnabled(0)) return LoadText(9502, c.lot);
    const auto same = [](const QString& a, const QString& b) {
        return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
    };
    if (!same(c.gas, gas.GasName(0))) return LoadText(9503, c.lot, c.gas, gas.GasName(0).trimmed());
    if (!same(c.unit, gas.GasUnit(0))) return LoadText(9504, c.lot, c.unit, gas.GasUnit(0).trimmed());
    // The same rule as a typed calibration-gas value; a concentration the instrument would round
    // to its resolution is not the certified one.
    QString why;
    const std::optional<float> taken = ValueChecks::CheckGasValueText(
        gas, 0, ValueChecks::GasValue::AutoCal, QString::number(c.concentration, 'g', 10), &why);
    if (taken &&
        (*taken < 0 || std::abs(*taken - c.concentration) > 1e-5 * std::max(1.0, std::abs(c.concentration))))
        why = QStringLiteral("the 17-Series would take it as %1").arg(FormatReading(*taken, gas.GasPoint(0)));
    else if (taken)
        why.clear();
    if (!(c.concentration > 0)) why = QStringLiteral("a cylinder's concentration is above 0");
    if (!why.isEmpty()) return LoadText(9505, c.lot, c.concentration, c.unit, why);
    return {};
}

CalibrationReport Session::Span(const SpanRequest& request) {
    CalibrationReport report;
    cylinderUsed_ = request.cylinder;
    report.outcome = Recorded(FleetOperation::Span, [&] {
        SpanUnrecorded(request, report);
        return report.outcome;
    });
    cylinderUsed_.reset();
    return report;
}

void Session::SpanUnrecorded(const SpanRequest& request, CalibrationReport& report) {
    clsInstrument scratch;
    clsInstrument* history = request.history ? request.history : &scratch;
    const auto refuse = [&](const QString& why) {
        report.refusal = why;
        report.outcome =
            Outcome::Failure(OutcomeKind::ValueCheckFailed, QStringLiteral("span not performed: ") + why);
    };
    std::optional<float> calibrationGas = request.calibrationGas;
    qint16 decimals = request.gas ? request.gas->GasPoint(0) : history->GasPoint(0);
    if (request.cylinder) {
        const QDate today = request.today.isValid() ? request.today : CurrentDateTime().date();
        // An expired cylinder is known without asking the instrument.
        if (!request.cylinder->expires.isValid() || request.cylinder->expires < today)
            return refuse(CylinderRefusal(*request.cylinder, clsInstrument(), today));
    }
    if (!request.gas) {
        KeepBinding keep(link_);
        if (!link_.GetGasInfo(history) && request.cylinder) {
            report.outcome = ExchangeOutcome(link_, QStringLiteral("reading the instrument's gas"));
            return;
        }
    }
    const clsInstrument& gas = request.gas ? *request.gas : *history;
    if (request.cylinder) {
        const QString why = CylinderRefusal(
            *request.cylinder, gas, request.today.isValid() ? request.today : CurrentDateTime().date());
        if (!why.isEmpty()) return refuse(why);
        calibrationGas = float(request.cylinder->concentration);
        decimals = gas.GasPoint(0);
    }

    link_.setCancel(false);
    link_.AddLog(LoadText(9313, DateText()));
    bool ok = true;
    if (calibrationGas) {
        ok = link_.SendAndWait(LinkStatus::WaitWrite,
                               QStringLiteral("SA,W,") + FormatField5(*calibrationGas, decimals));
        if (ok) {
            report.calibrationGasWritten = true;
            if (lastReadValid_) {
                const bool flagged = lastRead_.Change_AutoCal(0);
                lastRead_.setAutoCalib(0, *calibrationGas);
                lastRead_.setChange_AutoCal(0, flagged);
            }
        } else {
            report.outcome = ExchangeOutcome(link_, QStringLiteral("writing the calibration gas"));
        }
    }
    if (ok) {
        ok = link_.SpanCal(QStringLiteral("1"));
        report.completed = ok;
        if (!ok) report.outcome = ExchangeOutcome(link_, QStringLiteral("span calibration"));
    }
    const QString status = link_.SpanStatusText();
    {
        KeepBinding keep(link_);
        report.historyRead = link_.GetLatestHistory(history);
    }
    // The record of this span carries the calibration record it left.
    if (report.historyRead && lastReadValid_) CopyHistory(*history, lastRead_);
    if (report.historyRead && identity_) CopyHistory(*history, *identity_);
    if (!ok) return;
    if (!link_.SpanStatus(0)) {
        report.outcome = Outcome::Failure(
            OutcomeKind::Refused,
            QStringLiteral("span calibration failed: the instrument reported status %1").arg(status),
            QStringLiteral("S1,W"));
        return;
    }
    report.outcome = Outcome::Success(QStringLiteral("span calibration succeeded"));
}

Outcome Session::AlarmTest(qint16 code) {
    return Recorded(FleetOperation::AlarmTest, [&] { return AlarmTestUnrecorded(code); });
}

Outcome Session::AlarmTestUnrecorded(qint16 code) {
    const QString codeText = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    link_.setCancel(false);
    if (!link_.AlarmTest(code))
        return ExchangeOutcome(link_, QStringLiteral("the alarm test %1").arg(codeText));
    return Outcome::Success(QStringLiteral("alarm test %1 accepted by the instrument").arg(codeText));
}

Outcome Session::PowerOff() {
    return Recorded(FleetOperation::PowerOff, [&] { return PowerOffUnrecorded(); });
}

Outcome Session::PowerOffUnrecorded() {
    // The operation itself always ends well; whether the instrument acknowledged the command is
    // the first exchange result after it was sent.
    int outcome = -1;
    bool sent = false;
    QObject guard;
    connect(&link_, &uclKtif::StatusChanged, &guard, [&](int status) {
        if (status == LinkStatus::WaitWrite)
            sent = true;
        else if (sent && outcome < 0)
            outcome = status;
    });
    link_.setCancel(false);
    link_.BodyPowerOff();
    // Whatever it answered, the next instrument in front of the adapter is a new one.
    ForgetRecord();
    if (outcome != LinkStatus::Done)
        return Outcome::Failure(outcome == LinkStatus::Failed ? OutcomeKind::NoAnswer
                                                              : OutcomeKind::LineError,
                                QStringLiteral("the instrument did not acknowledge the power-off command"),
                                QStringLiteral("RO,W"));
    return Outcome::Success(QStringLiteral("instrument switched off"));
}

// ---- Dumps and service operations ----

// A failed dump: its output file, or the instrument.
Outcome Session::DumpOutcome(const QString& what) const {
    if (link_.DumpFileFailed())
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("cannot write ") + link_.DumpFailure());
    Outcome outcome = ExchangeOutcome(link_, what);
    outcome.message = QStringLiteral("%1 failed: %2").arg(what, link_.DumpFailure());
    return outcome;
}

Outcome Session::DumpFlash(const QString& path, int from, int to) {
    return Recorded(FleetOperation::Dump, [&] { return DumpFlashUnrecorded(path, from, to); });
}

Outcome Session::DumpFlashUnrecorded(const QString& path, int from, int to) {
    if (from < 0 || to < from)
        return Outcome::Failure(OutcomeKind::ValueCheckFailed,
                                QStringLiteral("FLASH blocks %1 to %2 are not a range").arg(from).arg(to));
    int step = 0;
    const int total = to - from + 1;
    emit progress(0, total);
    QObject guard;
    connect(&link_, &uclKtif::DumpMessage, &guard, [this, &step, total](const QString& text) {
        if (text.startsWith(QLatin1String("Get FLASH Image "))) Step(&step, total);
    });
    if (!link_.GetBinDump(path, qint16(from), qint16(to)))
        return DumpOutcome(QStringLiteral("the FLASH dump"));
    return Outcome::Success(QStringLiteral("FLASH blocks %1 to %2 saved to %3").arg(from).arg(to).arg(path));
}

Outcome Session::DumpList(const QString& path) {
    return Recorded(FleetOperation::Dump, [&] { return DumpListUnrecorded(path); });
}

Outcome Session::DumpListUnrecorded(const QString& path) {
    int step = 0;
    emit progress(0, 0);
    QObject guard;
    connect(&link_, &uclKtif::DumpMessage, &guard, [this, &step](const QString&) { Step(&step, 0); });
    if (!link_.GetRomDump2(path)) return DumpOutcome(QStringLiteral("the dump list"));
    return Outcome::Success(QStringLiteral("flush ROM dump list saved to %1").arg(path));
}

Outcome Session::Service(ServiceOp op) {
    InstrumentChanged(); // every one of them changes what the instrument holds
    const auto run = [this](bool (uclKtif::*operation)(), const QString& what, const QString& done) {
        const bool ok = (link_.*operation)();
        Outcome outcome = ok ? Outcome::Success(done) : ExchangeOutcome(link_, what);
        link_.setCancel(false);
        return outcome;
    };
    switch (op) {
    case ServiceOp::ClearLoggerData:
        return run(&uclKtif::BodyDataClear, QStringLiteral("clearing the logger data"),
                   QStringLiteral("logger data cleared"));
    case ServiceOp::ClearPowerLog:
        return run(&uclKtif::PowerDataClear, QStringLiteral("clearing the power log"),
                   QStringLiteral("power log cleared"));
    case ServiceOp::FactoryDefaults:
        return run(&uclKtif::DefaultInstrument, QStringLiteral("the factory default reset"),
                   QStringLiteral("factory defaults restored"));
    case ServiceOp::WriteCheckData:
        return run(&uclKtif::SetCheckData, QStringLiteral("writing the check data"),
                   QStringLiteral("check data written"));
    }
    return Outcome::Success();
}

} // namespace session
