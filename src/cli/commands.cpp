/*
 * Runs one km17ctl command and turns its result into an exit status. Run first offers the raw
 * arguments to the fleet, cylinder and certificate front ends, then parses options, answers help
 * and version, and hands everything else to a Runner. Runner::Run prepares the program folder and
 * user config, then dispatches on the command name. Commands that touch files check them before
 * connecting through a LinkSession, then act and print either text or JSON. A Failure carries its
 * status up to Run, which prints it as one error line; a stop signal recorded by the handler that
 * Connect installs is added to that line, or given as a warning after a normal return.
 */
#include "cli/commands.h"

#include "cli/batch.h"
#include "cli/certificate_command.h"
#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/cylinder_commands.h"
#include "cli/fleet_commands.h"
#include "cli/link_session.h"
#include "cli/progress_bar.h"
#include "cli/property_edit.h"
#include "cli/record_output.h"
#include "cli/span_command.h"
#include "cli/stop_signals.h"
#include "link/output_file.h"
#include "link/sequences.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/value_checks.h"
#include "records/config.h"
#include "records/program_folder.h"
#include "records/settings_file.h"
#include "records/settings_record.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>

namespace cli {
namespace {

// Flushing after every write lets a reader of a pipe see each line at once instead of when the
// buffer fills.
void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Anything that is not an array goes out as an object; compact gives one line per value, which
// monitor uses to stream one reading per line.
void PrintJson(const QJsonValue& value, bool compact = false) {
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    QByteArray bytes = doc.toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
    // Compact output has no trailing newline, so one is added and each value ends its own line.
    if (!bytes.endsWith('\n')) bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Unlike Print this writes local 8-bit text to stderr, which is not fully buffered and so needs no
// flush.
void Warn(const QString& text) {
    std::fputs(ErrorLine(QStringLiteral("warning: ") + text).toLocal8Bit().constData(), stderr);
}

// A file the command will create or replace: a regular file or none yet, in a folder that takes
// the new file beside it. Checked before the instrument is contacted.
void RequireWritable(const QString& path) {
    // An empty answer means there is no objection to the path, for example when nothing exists
    // there yet.
    const QString problem = NotARegularFile(path);
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot write %1: %2").arg(path, problem));
    // A symbolic link is followed so the checks apply to the file really written;
    // canonicalFilePath is empty for a path that does not exist yet, and the given path is then
    // kept.
    const QFileInfo info(QFileInfo(path).canonicalFilePath().isEmpty() ? path
                                                                       : QFileInfo(path).canonicalFilePath());
    if (info.exists()) {
        QFile file(info.filePath());
        // Opening for read-write does not truncate, so this tests write permission on an existing
        // file without changing it; QFile closes it at the end of scope.
        if (!file.open(QIODevice::ReadWrite))
            throw Failure(ExitFile, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    // A new file needs an existing, writable folder: "out/a.seq" with no out folder fails here
    // with ExitFile before any link is made.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw Failure(ExitFile,
                      QStringLiteral("cannot write %1: the folder %2 does not exist or is not writable")
                          .arg(path, folder.filePath()));
}

// A file the command reads: it must be a regular file (a FIFO or device would block or never end).
void RequireReadable(const QString& path) {
    // Checked first so a missing file gets its own message rather than NotARegularFile's.
    if (!QFileInfo::exists(path))
        throw Failure(ExitFile, QStringLiteral("cannot read %1: no such file").arg(path));
    const QString problem = NotARegularFile(path);
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot read %1: %2").arg(path, problem));
    // The open tests read permission only; the file is closed again when this function returns.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ExitFile, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
}

// Holds one command's state: options, user config, program folder, the link session, the
// stop-signal handler and what the last guarded write reported.
class Runner {
public:
    explicit Runner(Options options)
        : o_(std::move(options)) {}

    int Run() {
        // messages_ is handed to SetMessages only for the length of the run; the Restore guard
        // passes nullptr back on every exit, exceptions included, so no pointer to this Runner's
        // member outlives it.
        SetMessages(&messages_);
        struct Restore {
            ~Restore() { SetMessages(nullptr); }
        } restore;
        // Prepare is outside the try: no stop handler exists before Connect, so its failures need
        // no stop state and pass through unchanged.
        Prepare();
        try {
            const int status = Dispatch();
            // A command that still returns normally after a signal keeps its status, but the user
            // is told what the stop left behind.
            if (stopSignal_ != 0) Warn(StopState());
            return status;
        } catch (const Failure& failure) {
            // Without a signal the failure is rethrown unchanged; with one its message gains the
            // stop state, as in "...; stopped by signal N before any setting was written; ...".
            if (stopSignal_ == 0) throw;
            throw Failure(failure.status, failure.message + QStringLiteral("; ") + StopState());
        }
    }

private:
    // Names are compared in order; batch receives the options, folder, settings and message sink
    // rather than this Runner's link session. Any other name is a usage error.
    int Dispatch() {
        const QString& c = o_.command;
        if (c == QLatin1String("ports")) return Ports();
        if (c == QLatin1String("info")) return Info();
        if (c == QLatin1String("read")) return Read();
        if (c == QLatin1String("write")) return Write();
        if (c == QLatin1String("set")) return Set();
        if (c == QLatin1String("clock")) return Clock();
        if (c == QLatin1String("zero")) return Zero();
        if (c == QLatin1String("span")) return Span();
        if (c == QLatin1String("power-off")) return PowerOff();
        if (c == QLatin1String("alarm-test")) return AlarmTest();
        if (c == QLatin1String("monitor")) return Monitor();
        if (c == QLatin1String("dump-flash")) return DumpFlash();
        if (c == QLatin1String("dump-list")) return DumpList();
        if (c == QLatin1String("batch")) return RunBatch(o_, folder_, config_.settings, messages_);
        throw Failure(ExitUsage, QStringLiteral("unknown command \"%1\"").arg(c));
    }

    // What a stop by signal left the instrument with.
    QString StopState() const {
        // The three cases come from flags that WriteAndVerify sets: nothing sent, sent and read
        // back unchanged, or sent without a successful check.
        const QString stopped = QStringLiteral("stopped by signal %1").arg(stopSignal_);
        if (!writeSent_)
            return stopped +
                   QStringLiteral(" before any setting was written; the instrument keeps its settings");
        if (writeVerified_)
            return stopped + QStringLiteral(": the write under way was finished and read back unchanged");
        return stopped + QStringLiteral(": the write under way was finished as reported; the instrument may "
                                        "hold settings it has not committed until it is switched off");
    }

private:
    // ---- Set-up ----

    void Prepare() {
        // The folder must be a folder; the message tells an existing non-folder apart from a
        // missing path.
        folder_ = ProgramFolder(o_.folder);
        if (!QFileInfo(folder_).isDir())
            throw Failure(ExitFile,
                          QFileInfo::exists(folder_)
                              ? QStringLiteral("the program folder %1 is not a folder").arg(folder_)
                              : QStringLiteral("the program folder %1 does not exist").arg(folder_));
        // Defaults are set before reading, so an unreadable file or a skipped line only costs a
        // warning and leaves built-in values in force.
        InitUserConfig(config_);
        const ConfigReadStatus status = ReadUserConfig(config_, folder_);
        if (!status.openError.isEmpty())
            Warn(QStringLiteral("%1 could not be read (%2); built-in settings are used")
                     .arg(UserConfigPath(folder_), status.openError));
        for (const SkippedConfigLine& skipped : status.skipped)
            Warn(QStringLiteral("%1 line %2 \"%3\" skipped: %4; its setting keeps its default")
                     .arg(UserConfigPath(folder_))
                     .arg(skipped.line)
                     .arg(skipped.text.simplified(), skipped.reason));
        // The record suffix matters only when --record asks for records, and is rejected here
        // before any instrument is contacted.
        if (o_.record && !session::Session::ValidRecordSuffix(config_.settings.recordSuffix))
            throw Failure(ExitFile,
                          QStringLiteral("the settings record suffix \"%1\" in %2 holds a character a "
                                         "file name cannot hold")
                              .arg(config_.settings.recordSuffix, UserConfigPath(folder_)));
    }

    // Builds the session, routes its problem notices and fleet-unavailable reports to warnings,
    // enables fleet records from --db, installs the stop handler and only then connects.
    uclKtif& Connect() {
        session_ = std::make_unique<LinkSession>(o_, config_.settings, folder_);
        session_->Link().AddLog(LoadText(5541, DateText()));
        QObject::connect(&session_->Session(), &session::Session::notice, &session_->Session(),
                         [](const QString& text, session::NoticeKind kind) {
                             if (kind == session::NoticeKind::Problem) Warn(text);
                         });
        QObject::connect(&session_->Session(), &session::Session::fleetUnavailable, &session_->Session(),
                         [](const QString& text) { Warn(text); });
        session_->Session().EnableFleet(o_.db, QStringLiteral("km17ctl"));
        // The handler stores the signal number for StopState, asks the session to stop and ends a
        // running monitor loop; being installed before Connect, it also records a stop during the
        // connection wait.
        stop_ = std::make_unique<StopSignals>([this](int number) {
            stopSignal_ = number;
            session_->Session().RequestStop();
            if (monitorLoop_) monitorLoop_->quit();
        });
        session_->Connect();
        session_->Link().setCancel(false);
        return session_->Link();
    }

    // A progress bar fed by the session's (current, total) for the length of a scope.
    struct SessionProgress {
        // The lambda steps the bar until Done reaches current, so a jump from 3 to 7 draws four
        // steps and a lower current draws none.
        SessionProgress(session::Session& s, const QString& label, int total)
            : bar(label, total) {
            QObject::connect(&s, &session::Session::progress, &guard, [this](int current, int) {
                while (bar.Done() < current)
                    bar.Step();
            });
        }
        ProgressBar bar;
        // Declared after bar, guard is destroyed first, which drops the connection before the bar
        // the lambda uses goes away.
        QObject guard;
    };

    // File errors give ExitFile, failed value checks ExitUsage, and every other outcome kind
    // ExitLink.
    static int ExitFor(const session::Outcome& outcome) {
        switch (outcome.kind) {
        case session::OutcomeKind::FileError:
            return ExitFile;
        case session::OutcomeKind::ValueCheckFailed:
            return ExitUsage;
        default:
            return ExitLink;
        }
    }

    // ---- Shared steps ----

    // Reads every setting as "Instrument Information" does; with history also the latest
    // calibration and bump records.
    clsInstrument ReadAll(bool history) {
        // The progress bar lives only for the read, so it is finished before any error or output
        // is printed.
        clsInstrument record;
        session::Outcome outcome;
        {
            SessionProgress progress(session_->Session(), QStringLiteral("Reading"), 0);
            outcome = session_->Session().ReadAll(record, history);
        }
        if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
        return record;
    }

    // The action number is cast to session::RecordAction; Info and Read pass 0. A failure to
    // record is a file error.
    void Record(const clsInstrument& record, qint16 action) {
        const session::Outcome outcome =
            session_->Session().RecordRow(record, static_cast<session::RecordAction>(action));
        if (!outcome.Ok()) throw Failure(ExitFile, outcome.message);
    }

    // The session's guarded write: backup first, then the write, then the read-back compare.
    void WriteAndVerify(clsInstrument& target, session::WriteMode mode, bool asFlagged) {
        // Backup, sent and verified flags are stored before the outcome is checked, so StopState
        // reflects a write that failed or was interrupted.
        session::WriteReport report;
        {
            SessionProgress progress(session_->Session(), QStringLiteral("Writing"), 0);
            report = session_->Session().Write(target, mode, {o_.force, o_.record, asFlagged});
        }
        backup_ = report.backup;
        writeSent_ = report.sent;
        writeVerified_ = report.outcome.Ok();
        // Each setting that read back differently is printed on stderr, whether or not the write
        // then fails.
        for (const session::Difference& d : report.differences)
            std::fputs(ErrorLine(session::DifferenceLine(d)).toLocal8Bit().constData(), stderr);
        if (!report.outcome.Ok()) {
            QString message = report.outcome.message;
            int status = ExitFor(report.outcome);
            // A guard refusal can override ExitFor's status: another model adds the --force hint,
            // a blank record or another instrument count as link errors, and a value-check refusal
            // keeps its status.
            switch (report.guard.refusal) {
            case session::GuardRefusal::OtherModel:
                message = report.guard.message + QStringLiteral(" (use --force to write it anyway)");
                status = ExitLink;
                break;
            case session::GuardRefusal::BlankRecord:
            case session::GuardRefusal::OtherInstrument:
                status = ExitLink;
                break;
            case session::GuardRefusal::ValueCheck:
            case session::GuardRefusal::None:
                break;
            }
            throw Failure(status, message);
        }
        // written_ is set only on success; ReportWrite reads it afterwards.
        written_ = report.written;
    }

    // Called only after WriteAndVerify returned, which is why "verified" is always true; source is
    // empty for set and names the file for write.
    void ReportWrite(const clsInstrument& current, const QString& source) {
        const QString& backup = backup_;
        if (o_.json) {
            QJsonObject out{{"serial", current.SerialNo()},
                            {"model", current.ModelTyp()},
                            {"backup", backup},
                            {"written", QJsonArray::fromStringList(written_)},
                            {"verified", true}};
            if (!source.isEmpty()) out.insert(QStringLiteral("file"), source);
            PrintJson(out);
        } else {
            Print(QStringLiteral("%1 %2: wrote %3 setting(s) and read them back unchanged\nbackup: %4\n")
                      .arg(current.ModelTyp(), current.SerialNo())
                      .arg(written_.size())
                      .arg(backup));
        }
    }

    // ---- Commands ----

    int Ports() {
        // Needs no connection or instrument. Ids are four hex digits, zero-padded and upper case,
        // so vendor id 0x1a shows as "001A".
        const QList<session::PortEntry> ports = session::SystemPorts();
        if (o_.json) {
            QJsonArray list;
            for (const session::PortEntry& p : ports) {
                QJsonObject entry{{"path", p.path},
                                  {"description", p.description},
                                  {"manufacturer", p.manufacturer},
                                  {"serialNumber", p.serialNumber},
                                  {"adapter", p.IsAdapter()}};
                if (p.hasIds) {
                    entry.insert(QStringLiteral("vendorId"),
                                 QStringLiteral("%1").arg(p.vendorId, 4, 16, QLatin1Char('0')).toUpper());
                    entry.insert(QStringLiteral("productId"),
                                 QStringLiteral("%1").arg(p.productId, 4, 16, QLatin1Char('0')).toUpper());
                }
                list.append(entry);
            }
            PrintJson(list);
            return ExitOk;
        }
        if (ports.isEmpty()) Print(QStringLiteral("no serial ports\n"));
        for (const session::PortEntry& p : ports) {
            QString ids = p.hasIds ? QStringLiteral("VID_%1&PID_%2")
                                         .arg(p.vendorId, 4, 16, QLatin1Char('0'))
                                         .arg(p.productId, 4, 16, QLatin1Char('0'))
                                         .toUpper()
                                   : QStringLiteral("-");
            // Columns are padded to 16 and 18 characters; leftJustified does not cut, so a longer
            // path pushes the later columns right.
            Print(QStringLiteral("%1  %2  %3%4\n")
                      .arg(p.path.leftJustified(16), ids.leftJustified(18), p.description,
                           p.IsAdapter() ? QStringLiteral("  [adapter]") : QString()));
        }
        return ExitOk;
    }

    // Reads with history; with --record the row is stored with action 0 before anything is
    // printed.
    int Info() {
        Connect();
        const clsInstrument record = ReadAll(true);
        if (o_.record) Record(record, 0);
        // Warns only when the offset exceeds one day either way; the message shows it with one
        // decimal, as in "1.5 days".
        if (std::fabs(record.SysDateOffset()) > 1.0)
            Warn(QStringLiteral("the instrument clock differs from this computer's by %1 days")
                     .arg(record.SysDateOffset(), 0, 'f', 1));
        if (o_.json)
            PrintJson(RecordJson(record));
        else
            Print(RecordTable(record));
        return ExitOk;
    }

    // The destination is checked before connecting; history is read only when a record row will be
    // stored.
    int Read() {
        const QString path = o_.arguments.first();
        RequireWritable(path);
        Connect();
        const clsInstrument record = ReadAll(o_.record);
        QString error;
        if (!ExportSettingsFile(record, path, &error))
            throw Failure(ExitFile, QStringLiteral("cannot write %1").arg(error));
        // The record row is written only after the file has been saved.
        if (o_.record) Record(record, 0);
        if (o_.json)
            PrintJson(
                QJsonObject{{"serial", record.SerialNo()}, {"model", record.ModelTyp()}, {"file", path}});
        else
            Print(QStringLiteral("%1 %2: settings saved to %3\n")
                      .arg(record.ModelTyp(), record.SerialNo(), path));
        return ExitOk;
    }

    int Write() {
        const QString path = o_.arguments.first();
        RequireReadable(path);
        // The size cap is applied before parsing, so an oversized file is never loaded.
        if (QFileInfo(path).size() > MaxSettingsFileSize)
            throw Failure(ExitFile,
                          QStringLiteral("%1 is %2 bytes long, too long for a settings file (at most %3)")
                              .arg(path)
                              .arg(QFileInfo(path).size())
                              .arg(MaxSettingsFileSize));
        {
            // The file is checked before the instrument is contacted.
            clsInstrument probe;
            // A throwaway record proves the file parses before any connection is made.
            const session::Outcome loaded = session::Session::ProbeFile(probe, path);
            if (!loaded.Ok()) throw Failure(ExitFile, loaded.message);
        }
        Connect();
        const clsInstrument current = ReadAll(o_.record);
        // "Load local file": the file on top of what the instrument holds, so a setting the file
        // lacks keeps its value instead of a blank record's.
        clsInstrument target = current;
        // The file was already parsed by the probe, so its messages are silenced for this second
        // load to avoid repeating them.
        messages_.setQuiet(true);
        const session::Outcome loaded = session_->Session().LoadFile(target, path);
        messages_.setQuiet(false);
        // A failure here, after the probe passed, is reported as the file not reading again.
        if (!loaded.Ok()) throw Failure(ExitFile, QStringLiteral("%1 could not be read again").arg(path));
        WriteAndVerify(target, session::WriteMode::Update, false);
        ReportWrite(current, path);
        return ExitOk;
    }

    int Set() {
        // Assignments are parsed before connecting, so a usage error needs no instrument.
        const std::vector<Assignment> assignments = ParseAssignments(o_.arguments);
        Connect();
        const clsInstrument current = ReadAll(o_.record);
        clsInstrument target = current;
        // Change flags are cleared so only the assigned settings are flagged; asFlagged true has
        // the write go by those flags.
        target.ClearChangeFlags();
        ApplyAssignments(target, assignments);
        // Touching an identity setting switches the write to UpdateId; otherwise it is a plain
        // Update.
        WriteAndVerify(
            target, TouchesIdentity(assignments) ? session::WriteMode::UpdateId : session::WriteMode::Update,
            true);
        ReportWrite(current, QString());
        return ExitOk;
    }

    int Clock() {
        // With no argument the clock is set to "now".
        QDateTime when = ClockArgument(o_.arguments.value(0, QStringLiteral("now")));
        Connect();
        // "now" is taken once connected, so the connect wait does not put the clock behind.
        if (!when.isValid()) when = CurrentDateTime();
        const session::Outcome outcome = session_->Session().SetClock(when);
        if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
        const QString shown = FormatFileDate(ToDateTime(when));
        if (o_.json)
            PrintJson(QJsonObject{{"clock", shown}});
        else
            Print(QStringLiteral("instrument clock set to %1\n").arg(shown));
        return ExitOk;
    }

    int Zero() {
        uclKtif& link = Connect();
        const session::Outcome outcome = session_->Session().Zero();
        if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
        // The zero status text is taken from the link after zeroing; only the JSON output carries
        // it.
        const QString status = link.ZeroStatusText();
        if (o_.json)
            PrintJson(QJsonObject{{"zero", true}, {"status", status}});
        else
            Print(QStringLiteral("zero calibration succeeded\n"));
        return ExitOk;
    }

    int Span() {
        // The plan, with its file and cylinder checks, is made before connecting; RunSpan returns
        // its own exit status.
        const SpanPlan plan = PrepareSpan(o_, folder_);
        Connect();
        return RunSpan(session_->Session(), o_, plan);
    }

    int PowerOff() {
        Connect();
        const session::Outcome outcome = session_->Session().PowerOff();
        if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
        if (o_.json)
            PrintJson(QJsonObject{{"powerOff", true}});
        else
            Print(QStringLiteral("instrument switched off\n"));
        return ExitOk;
    }

    int AlarmTest() {
        Connect();
        // The code comes from parsing, 0x80 unless given, and is passed to the session as qint16.
        const int code = o_.alarmTestCode;
        const session::Outcome outcome = session_->Session().AlarmTest(qint16(code));
        if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
        if (o_.json)
            PrintJson(QJsonObject{{"alarmTest", code}, {"accepted", true}});
        else
            Print(outcome.message + QLatin1Char('\n'));
        return ExitOk;
    }

    int Monitor() {
        uclKtif& link = Connect();
        clsInstrument record;
        // The gas description is read first because the unit and gas point used to format each
        // reading come from it.
        if (!link.GetGasInfo(&record))
            throw Failure(
                ExitLink,
                session::ExchangeOutcome(link, QStringLiteral("reading the gas description")).message);
        const int count = o_.count.value_or(0);
        // The silence limit is retry times timeout seconds plus three: 3 retries of 2 s give 9000
        // ms.
        const qint64 silenceMs = qint64(link.Retry()) * link.Timeout() * 1000 + 3000;
        int received = 0;
        bool silent = false;
        QElapsedTimer sinceReading;
        sinceReading.start();
        QEventLoop loop;
        // monitorLoop_ lets the stop handler quit this loop; Forget clears it on every exit, so
        // the handler never quits a destroyed loop.
        monitorLoop_ = &loop;
        struct Forget {
            QEventLoop*& loop;
            ~Forget() { loop = nullptr; }
        } forget{monitorLoop_};
        QObject guard;
        // guard ties the connection to this call, so readings arriving after Monitor returns reach
        // no lambda that refers to its locals.
        QObject::connect(&link, &uclKtif::Densty, &guard, [&](float value) {
            ++received;
            sinceReading.restart();
            const QString time = FormatFileDate(Now());
            const QString text = FormatReading(value, record.GasPoint(0));
            if (o_.json) {
                QJsonObject line{{"time", time}, {"text", text}};
                // A status (OVER, *****) has no value; its text says what it is.
                line.insert(QStringLiteral("value"), std::isfinite(value) && !IsStatusCode(value)
                                                         ? QJsonValue(ShortestDouble(value))
                                                         : QJsonValue());
                PrintJson(line, true);
            } else {
                // "OVER", not "OVER ppm": a status has no unit.
                const QString unit = IsStatusCode(value) ? QString() : record.GasUnit(0).trimmed();
                Print(QStringLiteral("%1  %2\n")
                          .arg(time, unit.isEmpty() ? text : text + QLatin1Char(' ') + unit));
            }
            // A count of 0 runs until a stop signal or silence ends the loop.
            if (count > 0 && received >= count) loop.quit();
        });
        // Checked four times a second, so silence is noticed at most 250 ms late.
        QTimer watchdog;
        watchdog.setInterval(250);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            if (sinceReading.elapsed() > silenceMs) {
                silent = true;
                loop.quit();
            }
        });
        watchdog.start();
        // Readings are switched on only after both handlers are connected, and off again once the
        // loop ends.
        link.setRunDensty(true);
        loop.exec();
        watchdog.stop();
        link.setRunDensty(false);
        // A stop by signal does not set silent, so it returns ExitOk and Run adds the warning.
        if (silent)
            throw Failure(ExitLink,
                          QStringLiteral("no reading from the instrument for %1 s").arg(silenceMs / 1000));
        return ExitOk;
    }

    int DumpFlash() {
        const QString path = o_.arguments.first();
        const int from = o_.from.value_or(0);
        // Blocks 0 to 511 by default; --from 10 alone gives 10 to 511, a progress total of 502.
        const int to = o_.to.value_or(511);
        // Both bounds are checked before the file or instrument, so a reversed range is a usage
        // error.
        if (from > to)
            throw Failure(ExitUsage, QStringLiteral("--from %1 is beyond --to %2").arg(from).arg(to));
        RequireWritable(path);
        Connect();
        session::Outcome outcome;
        {
            SessionProgress progress(session_->Session(), QStringLiteral("FLASH"), to - from + 1);
            outcome = session_->Session().DumpFlash(path, from, to);
        }
        if (!outcome.Ok()) throw Failure(ExitFor(outcome), outcome.message);
        if (o_.json)
            PrintJson(QJsonObject{{"file", path}, {"from", from}, {"to", to}});
        else
            Print(QStringLiteral("FLASH blocks %1 to %2 saved to %3\n").arg(from).arg(to).arg(path));
        return ExitOk;
    }

    int DumpList() {
        const QString path = o_.arguments.first();
        RequireWritable(path);
        Connect();
        session::Outcome outcome;
        {
            // With total 0 the bar is given no total, as for the other reads.
            SessionProgress progress(session_->Session(), QStringLiteral("Dump list pages"), 0);
            outcome = session_->Session().DumpList(path);
        }
        if (!outcome.Ok()) throw Failure(ExitFor(outcome), outcome.message);
        if (o_.json)
            PrintJson(QJsonObject{{"file", path}});
        else
            Print(QStringLiteral("flush ROM dump list saved to %1\n").arg(path));
        return ExitOk;
    }

    Options o_;
    UserConfig config_;
    QString folder_;
    CliMessages messages_;
    std::unique_ptr<LinkSession> session_;
    // Names of the settings the last successful write changed, printed by ReportWrite.
    QStringList written_;
    QString backup_;
    std::unique_ptr<StopSignals> stop_;
    // 0 means no signal has arrived; the stop handler stores the number.
    int stopSignal_ = 0;
    bool writeSent_ = false;
    bool writeVerified_ = false;
    QEventLoop* monitorLoop_ = nullptr;
};

} // namespace

int Run(const QStringList& arguments) {
    // Each front end sees the raw arguments first; one that returns a status has handled the
    // command, and parsing below is never reached.
    if (const std::optional<int> status = RunFleetCommand(arguments)) return *status;
    if (const std::optional<int> status = RunCylinderCommand(arguments)) return *status;
    if (const std::optional<int> status = RunCertificateCommand(arguments)) return *status;
    try {
        const Options options = ParseOptions(arguments);
        // Help and version are answered before a Runner exists, so they need no program folder,
        // config or instrument.
        if (options.help) {
            Print(HelpText(options.command));
            return ExitOk;
        }
        if (options.version) {
            Print(QStringLiteral("km17ctl %1\n").arg(QCoreApplication::applicationVersion()));
            return ExitOk;
        }
        return Runner(options).Run();
    } catch (const Failure& failure) {
        std::fputs(ErrorLine(failure.message).toLocal8Bit().constData(), stderr);
        return failure.status;
    }
}

} // namespace cli
