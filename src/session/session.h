// One instrument session: the link opened by one set of rules, and every operation on the
// instrument (read, guarded and verified write, clock, calibration, alarm test, power-off, dumps,
// service operations) with one outcome type, progress as (current, total) and the same traces in
// the traffic log, the settings record and the backups, whichever program runs it.
#pragma once

#include "session/link_setup.h"
#include "session/outcome.h"
#include "session/write_guard.h"

#include "fleet/fleet_event.h"
#include "model/instrument.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class FleetRecorder;
class FleetStore;

class uclKtif;
struct AppSettings;

namespace session {

struct WriteOptions {
    bool force = false; // a loaded file of another model, by the user's explicit choice
    bool record = true; // append the settings record row
    // Send the record's raised change flags as they stand (km17ctl's set) instead of the mode's.
    bool asFlagged = false;
};

struct WriteReport {
    Outcome outcome;
    GuardResult guard;                   // why it was refused before anything was sent
    QString backup;                      // the backup of the settings before the write
    QStringList written;                 // properties sent
    std::vector<Difference> differences; // read back unlike written
    bool sent = false;                   // write commands went out (the instrument may hold some of them)
};

// A span: what is written before it and what it is checked against.
struct SpanRequest {
    // A calibration-gas concentration the instrument does not hold yet, written ("SA,W") first
    // with the gas's decimals, so the span never runs against an older value.
    std::optional<float> calibrationGas;
    // A cylinder of the register: refused before anything is sent when it has expired or does
    // not fit the instrument's gas; else its concentration is written as the calibration gas.
    std::optional<FleetCylinder> cylinder;
    QDate today; // for the expiry; invalid: the clock's today
    // The instrument's gas as read; null: it is read ("GJ,R") into history first.
    const clsInstrument* gas = nullptr;
    // Receives the newest calibration record whatever the outcome (and the gas when gas is null).
    clsInstrument* history = nullptr;
};

// What a zero or span came to beyond its outcome.
struct CalibrationReport {
    Outcome outcome;
    bool completed = false;             // the instrument ran it and reported a status (good or not)
    bool calibrationGasWritten = false; // "SA,W" was accepted
    bool historyRead = false;           // the newest calibration record was read afterwards
    QString refusal; // why the cylinder was refused (the user's language); nothing was sent
};

// Why a cylinder cannot be used to span an instrument whose gas (name, unit, full scale and
// decimals) is read into gas; empty when it can.
QString CylinderRefusal(const FleetCylinder& cylinder, const clsInstrument& gas, const QDate& today);

// The service operations behind the service switches.
enum class ServiceOp { ClearLoggerData, ClearPowerLog, FactoryDefaults, WriteCheckData };

// How a line the session reports is meant: progress, a result, or a problem the user must see.
enum class NoticeKind { Info, Success, Problem };

class Session : public QObject {
    Q_OBJECT
public:
    // The link is the caller's (the window owns it for its whole run); folder is the program
    // folder, where backups, notes and the settings record go.
    Session(uclKtif& link, const QString& folder, QObject* parent = nullptr);
    ~Session() override;

    // Every operation from here on goes into the fleet records: chosen is --db or the
    // configuration key (empty: KM17_DB, else the file in the program folder); program names the
    // front end in the records. A database that fails never stops an operation.
    void EnableFleet(const QString& chosen, const QString& program);
    // The fleet recorder, null while the fleet records are off; tests break its database with it.
    FleetRecorder* Fleet() { return fleet_.get(); }

    uclKtif& Link() { return link_; }
    QString Folder() const { return folder_; }

    // The configuration's share: the link's retries and time-out (by the opening rules), the record
    // suffix and the locked gas for reads.
    void ApplySettings(const AppSettings& settings);
    QString RecordSuffix() const { return recordSuffix_; }
    void setRecordSuffix(const QString& suffix) { recordSuffix_ = suffix; }
    // A suffix becomes part of a file name; these characters cannot.
    static bool ValidRecordSuffix(const QString& suffix);

    // ---- Link ----
    LinkPlan Configure(const LinkRequest& request, const AppSettings& settings);
    Outcome Open();          // opens the configured port
    Outcome WaitConnected(); // and waits for the instrument's answer
    QString Target() const { return target_; }

    // ---- The working record's origin ----
    const RecordOrigin& Origin() const { return origin_; }
    void ForgetRecord(); // the record is blank again (power-off, a new template)
    // "Load local file": the file over the record, committed only when read whole, with every
    // setting's change flag raised. The record's origin becomes the file and its model.
    Outcome LoadFile(clsInstrument& record, const QString& path);
    // Reads the file into the record with the messages LoadFile gives, touching no origin: for a
    // check before the instrument is contacted.
    static Outcome ProbeFile(clsInstrument& record, const QString& path);

    // ---- Operations ----
    // Every setting (and with history the latest calibration and bump records) into the record.
    // On failure the record keeps its values (never a half-read mix) but counts as not loaded.
    Outcome ReadAll(clsInstrument& record, bool history = true);
    // One settings record row.
    Outcome RecordRow(const clsInstrument& record, RecordAction action);
    // The guarded write: origin, model and values checked, the instrument's settings backed up,
    // the flagged settings written, read back and compared. On return the record holds what the
    // instrument holds (when it could be read back).
    WriteReport Write(clsInstrument& record, WriteMode mode, const WriteOptions& options = {});
    // The guard's checks that need no traffic (origin, values, and the model when the instrument's
    // settings are known), so a front end can refuse before it asks for confirmation. Write runs
    // them again.
    GuardResult Precheck(const clsInstrument& record, WriteMode mode, const WriteOptions& options = {}) const;
    Outcome SetClock(const QDateTime& when);
    // Zero calibration; completed says whether the instrument reported a status.
    Outcome Zero(bool* completed = nullptr);
    CalibrationReport Span(const SpanRequest& request);
    Outcome AlarmTest(qint16 code);
    Outcome PowerOff();
    Outcome DumpFlash(const QString& path, int from, int to);
    Outcome DumpList(const QString& path);
    Outcome Service(ServiceOp op);

    // Ctrl-C or SIGTERM. Before a write starts nothing more is sent and a read ends at its current
    // exchange; a write under way runs to its end and is read back, so the instrument is left
    // committed and verified rather than half-written.
    void RequestStop();
    bool StopRequested() const { return stopRequested_; }

    // The instrument's settings as they are now: the copy of the last read while it is trusted,
    // else read again (with history). Null when the read fails; the outcome says why.
    const clsInstrument* CurrentSettings(Outcome* outcome = nullptr);
    // Something else changed what the instrument holds: the copy of the last read is stale.
    void InstrumentChanged() {
        lastReadValid_ = false;
        identity_.reset();
    }

    // The last zero or span as the fleet records keep it (its certificate is made from it); none
    // before one, or when no instrument was read to name it.
    const std::optional<FleetEvent>& LastCalibration() const { return lastCalibration_; }

    // The cylinder register of the fleet records; null when no fleet records are in use.
    FleetStore* Cylinders();

    // The settings as last read from the connected instrument, if still trusted.
    const clsInstrument* LastRead() const { return lastReadValid_ ? &lastRead_ : nullptr; }

signals:
    void progress(int current, int total); // total 0: not known
    void notice(const QString& text, session::NoticeKind kind);
    void backupWritten(const QString& path);
    // The instrument just read was left by a write that never finished (its note was found).
    void unfinishedWrite(const QString& started, const QString& backup);
    // The first write command is about to go out: from here a cancel no longer stops the write.
    void writeStarted();
    // The fleet records could not take an operation; said once a session, the work goes on.
    void fleetUnavailable(const QString& text);

private:
    Outcome ReadAllUnrecorded(clsInstrument& record, bool history);
    WriteReport WriteUnrecorded(clsInstrument& record, WriteMode mode, const WriteOptions& options);
    Outcome SetClockUnrecorded(const QDateTime& when);
    Outcome ZeroUnrecorded(bool* completed);
    void SpanUnrecorded(const SpanRequest& request, CalibrationReport& report);
    Outcome AlarmTestUnrecorded(qint16 code);
    Outcome PowerOffUnrecorded();
    Outcome DumpFlashUnrecorded(const QString& path, int from, int to);
    Outcome DumpListUnrecorded(const QString& path);
    Outcome ServiceUnrecorded(ServiceOp op);
    // The operation into the fleet records, for the instrument last read (before: as it was
    // before the operation, when it changed settings), else the one named by Identify. Nothing
    // when no instrument is known.
    void Record(FleetOperation kind, const Outcome& outcome, const clsInstrument* before = nullptr,
                const clsInstrument* named = nullptr);
    // Before an operation that reads nothing itself: when the fleet records are in use and
    // nothing was read on this connection, the few reads that name the instrument (model, serial
    // number, spec number, gas, station and user ID). Fails only when the link is down or the
    // user stopped, and then the operation must not be sent; a refused read leaves the
    // instrument unnamed and the operation goes on unrecorded.
    Outcome Identify();
    template <typename Op> Outcome Recorded(FleetOperation kind, Op op);
    bool ReadInto(clsInstrument& record, bool history, int* current, int total);
    void Step(int* current, int total);
    Outcome DumpOutcome(const QString& what) const;

    uclKtif& link_;
    QString folder_;
    QString target_;
    QString recordSuffix_;
    bool gasLocked_ = false;
    RecordOrigin origin_;
    clsInstrument lastRead_;
    bool lastReadValid_ = false;
    std::optional<clsInstrument> identity_; // named by Identify: identity fields only
    bool writing_ = false;
    bool stopRequested_ = false;
    std::unique_ptr<FleetRecorder> fleet_;
    std::optional<FleetCylinder> cylinderUsed_; // for the record of the span under way
    std::optional<FleetEvent> lastCalibration_;
    QString program_;
};

} // namespace session
