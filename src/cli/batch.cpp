/*
 * Runs the command-line batch, which writes one settings template to one instrument after another
 * as they are connected to the adapter. LoadBatchTemplate checks the template before any
 * instrument is contacted. A Batch then opens the link and loops: WaitForNext waits until a new
 * instrument answers, Configure reads it, lays the template over it and writes, optionally setting
 * the clock and switching it off, and Report prints a line or a JSON object and can append a CSV
 * row. A stop signal, the optional count or a failed wait ends the loop, and Summary turns the
 * tallies into the exit code.
 */
#include "cli/batch.h"

#include "cli/cli_messages.h"
#include "cli/link_session.h"
#include "cli/stop_signals.h"
#include "link/output_file.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "records/settings_file.h"
#include "records/settings_record.h"
#include "session/session.h"
#include "session/write_guard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace cli {
namespace {

// How long the batch waits before it asks the adapter again whether the next one is there.
constexpr int kPollMs = 1000;

// Refused is only for an instrument of another model than the template's; every other unsuccessful
// step counts as Failed.
enum class Result { Done, Failed, Refused };

QString ResultName(Result r) {
    switch (r) {
    case Result::Done:
        return QStringLiteral("done");
    case Result::Failed:
        return QStringLiteral("failed");
    case Result::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

struct Row {
    QString serial;
    QString model;
    // A row counts as failed until finish gives it its real result.
    Result result = Result::Failed;
    QString message;
    std::vector<session::Difference> differences;
    QString backup;
    int written = 0;
    double seconds = 0;
    QString finished; // when it ended, as files write dates
};

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    // Flushed after each text, so a program reading through a pipe sees each instrument as soon as
    // it ends.
    std::fflush(stdout);
}

void Warn(const QString& text) {
    // Warnings go to standard error in the local encoding, which keeps standard output for results
    // alone.
    std::fputs(ErrorLine(QStringLiteral("warning: ") + text).toLocal8Bit().constData(), stderr);
}

// A text the template gives: identity texts read back blank as a run of '-'.
bool Given(const QString& text) {
    const QString t = text.trimmed();
    // For example "" and "----" are not given, while "ST-01" is.
    return !t.isEmpty() && t != QString(t.size(), QLatin1Char('-'));
}

QString CsvField(const QString& text, const QString& separator) {
    // A field is quoted only when it holds the separator, a quote or a newline; quotes inside are
    // doubled, so a"b becomes "a""b".
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

} // namespace

clsInstrument LoadBatchTemplate(const QString& path, bool identity) {
    clsInstrument record;
    // NotARegularFile gives an empty text for a usable path. Every problem throws a Failure
    // carrying the exit code for its kind.
    const QString problem = QFileInfo::exists(path) ? NotARegularFile(path) : QStringLiteral("no such file");
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot read %1: %2").arg(path, problem));
    if (QFileInfo(path).size() > MaxSettingsFileSize)
        throw Failure(ExitFile, QStringLiteral("%1 is too long for a settings file").arg(path));
    const session::Outcome loaded = session::Session::ProbeFile(record, path);
    if (!loaded.Ok()) throw Failure(ExitFile, loaded.message);
    // Every instrument is checked against the template's model: a file naming none fits none.
    if (record.ModelTyp().isEmpty())
        throw Failure(ExitFile,
                      QStringLiteral("%1 has no gas line, so its model is unknown; no instrument could "
                                     "be written from it")
                          .arg(path));
    // A value the template gets wrong would fail every instrument in turn; say it once, now.
    clsInstrument sent = record;
    // The trial passes the template itself as the current instrument, so CheckValues sees the
    // write mode and identity a real run would use.
    const session::WriteMode mode = PrepareBatchTarget(sent, record, record, identity);
    const QStringList fails = session::CheckValues(sent, mode, record.ModelTyp());
    if (!fails.isEmpty())
        throw Failure(ExitUsage, QStringLiteral("%1: %2; no instrument was contacted")
                                     .arg(path, fails.join(QStringLiteral("; "))));
    return record;
}

session::WriteMode PrepareBatchTarget(clsInstrument& target, const clsInstrument& current,
                                      const clsInstrument& tmpl, bool identity) {
    // The instrument's own serial, station and user IDs replace the template's, so a plain Update
    // never copies one instrument's identity onto the next.
    target.setSerialNo(current.SerialNo());
    target.setStationID(current.StationID());
    target.setUserID(current.UserID());
    session::PrepareWriteFlags(target, session::WriteMode::Update);
    bool ids = false;
    // With identity on, a station or user ID the template really gives overrides the instrument's,
    // and either one makes the write an UpdateId.
    if (identity && Given(tmpl.StationID())) {
        target.setStationID(tmpl.StationID());
        ids = true;
    }
    if (identity && Given(tmpl.UserID())) {
        target.setUserID(tmpl.UserID());
        ids = true;
    }
    return ids ? session::WriteMode::UpdateId : session::WriteMode::Update;
}

namespace {

class Batch {
public:
    Batch(const Options& options, const QString& folder, const AppSettings& settings, CliMessages& messages)
        : o_(options)
        , folder_(folder)
        , settings_(settings)
        , messages_(messages) {}

    int Run() {
        CheckFiles();
        link_ = std::make_unique<LinkSession>(o_, settings_, folder_);
        session::Session& s = link_->Session();
        // Only problem notices are shown, as warnings.
        QObject::connect(&s, &session::Session::notice, &s,
                         [](const QString& text, session::NoticeKind kind) {
                             if (kind == session::NoticeKind::Problem) Warn(text);
                         });
        QObject::connect(&s, &session::Session::fleetUnavailable, &s,
                         [](const QString& text) { Warn(text); });
        s.EnableFleet(o_.db, QStringLiteral("km17ctl"));
        // The handler only records the signal, asks the session to stop and ends any pause that is
        // running; the loops test stopSignal_ between their steps.
        StopSignals stop([this](int number) {
            stopSignal_ = number;
            link_->Session().RequestStop();
            if (pause_) pause_->quit();
        });
        const session::Outcome opened = s.Open();
        if (!opened.Ok()) throw Failure(ExitLink, opened.message);

        // Without a count the loop runs until a stop or a failed wait; with a count of n it stops
        // after n rows, failed and refused ones included.
        while (!stopSignal_ && (!o_.count || int(rows_.size()) < *o_.count)) {
            if (!WaitForNext()) break;
            const Row row = Configure();
            rows_.push_back(row);
            Report(row);
        }
        return Summary();
    }

private:
    // The template and the report are checked before any instrument is contacted.
    void CheckFiles() {
        template_ = LoadBatchTemplate(o_.batchTemplate, o_.identity);
        if (!o_.report.isEmpty()) {
            const QString reportProblem = NotARegularFile(o_.report);
            QFile file(o_.report);
            if (!reportProblem.isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
                throw Failure(ExitFile, QStringLiteral("cannot write %1: %2")
                                            .arg(o_.report, reportProblem.isEmpty() ? file.errorString()
                                                                                    : reportProblem));
        }
    }

    session::WriteMode PrepareTarget(clsInstrument& target, const clsInstrument& current) const {
        return PrepareBatchTarget(target, current, template_, o_.identity);
    }

    // Waits without spinning; a stop signal ends the wait at once.
    void Pause(int ms) {
        QEventLoop loop;
        // pause_ lets the stop handler quit this loop, and a signal that came before exec skips
        // the wait entirely.
        pause_ = &loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (!stopSignal_) loop.exec();
        pause_ = nullptr;
    }

    // The next instrument: one that answers with another serial number than the last one, or
    // with the same one after it has stopped answering. False when stopped first. An instrument
    // whose read failed counts as handled too, so it is not tried again and again.
    bool WaitForNext() {
        uclKtif& link = link_->Link();
        session::Session& s = link_->Session();
        while (!stopSignal_) {
            // When the port cannot be opened, it is tried again one poll later.
            if (!link.PortOpen() && !s.Open().Ok()) {
                Pause(kPollMs);
                continue;
            }
            if (!link.Connected() && !s.WaitConnected().Ok()) {
                // Nobody there; opening the port again starts the connect probes again.
                absent_ = true;
                // Setting absent_ makes the next instrument that answers count as new, even if it
                // has the same serial.
                link.setPortOpen(false);
                continue;
            }
            clsInstrument probe;
            if (!link.ReadOne(QStringLiteral("IN,R,"), &probe)) {
                absent_ = true;
                link.setPortOpen(false);
                continue;
            }
            // For example, if instrument A stays attached it is only polled again. If A is
            // unplugged and plugged back in, absent_ has been set, so it is taken once more.
            if (probe.SerialNo().trimmed() != lastSerial_ || absent_) {
                lastSerial_ = probe.SerialNo().trimmed();
                absent_ = false;
                // A stop that came in during the read still ends the wait.
                return !stopSignal_;
            }
            Pause(kPollMs);
        }
        return false;
    }

    Row Configure() {
        QElapsedTimer clock;
        clock.start();
        session::Session& s = link_->Session();
        Row row;
        // As it answered when it was found; a read that fails leaves it at that.
        row.serial = lastSerial_;
        // finish sets the result, the elapsed seconds and the end time, then returns a copy of the
        // row.
        const auto finish = [&](Result result, const QString& message) {
            row.result = result;
            row.message = message;
            row.seconds = double(clock.elapsed()) / 1000.0;
            row.finished = FormatFileDate(Now());
            return row;
        };

        clsInstrument current;
        const session::Outcome read = s.ReadAll(current, true);
        if (!read.Ok()) return finish(Result::Failed, read.message);
        row.serial = current.SerialNo().trimmed();
        row.model = current.ModelTyp();

        // The template over what the instrument holds, keeping the instrument's own identity.
        clsInstrument target = current;
        // Messages are silenced while the template loads, so its loading notes are not repeated
        // for every instrument.
        messages_.setQuiet(true);
        const session::Outcome loaded = s.LoadFile(target, o_.batchTemplate);
        messages_.setQuiet(false);
        if (!loaded.Ok())
            return finish(Result::Failed, loaded.message + QStringLiteral("; nothing was written"));
        const session::WriteMode mode = PrepareTarget(target, current);
        const session::WriteReport write = s.Write(target, mode, {false, o_.record, true});
        // The backup, the differences and the written count are kept even when the write fails, so
        // the report shows how far it got.
        row.backup = write.backup;
        row.differences = write.differences;
        row.written = int(write.written.size());
        // The model refusal is tested before the outcome, so an instrument of another model is
        // counted as refused, not failed.
        if (write.guard.refusal == session::GuardRefusal::OtherModel)
            return finish(Result::Refused, QStringLiteral("a %1 instrument; the template holds %2 settings; "
                                                          "nothing was written")
                                               .arg(current.ModelTyp(), template_.ModelTyp()));
        if (!write.outcome.Ok()) {
            return finish(Result::Failed, write.outcome.message);
        }
        if (o_.clockNow) {
            // A clock that cannot be set fails the row even though the settings are already in
            // place.
            const session::Outcome clockSet = s.SetClock(CurrentDateTime());
            if (!clockSet.Ok())
                return finish(
                    Result::Failed,
                    QStringLiteral("settings written and read back unchanged, but %1").arg(clockSet.message));
        }
        // Only a finished instrument is switched off: one that failed may hold settings it commits
        // when it goes off, and the operator must see it as it is.
        if (o_.powerOff) {
            const session::Outcome off = s.PowerOff();
            if (!off.Ok())
                return finish(
                    Result::Failed,
                    QStringLiteral("settings written and read back unchanged, but %1").arg(off.message));
        }
        return finish(Result::Done,
                      QStringLiteral("wrote %1 setting(s) and read them back unchanged").arg(row.written));
    }

    void Report(const Row& row) {
        const QString seconds = QString::number(row.seconds, 'f', 1);
        QStringList differences;
        for (const session::Difference& d : row.differences)
            differences << session::DifferenceLine(d);
        if (o_.json) {
            QJsonArray diffs;
            for (const session::Difference& d : row.differences)
                diffs.append(QJsonObject{{"property", d.property}, {"written", d.written}, {"held", d.held}});
            QJsonObject out{
                {"serial", row.serial},   {"model", row.model},   {"result", ResultName(row.result)},
                {"message", row.message}, {"differences", diffs}, {"seconds", row.seconds},
                {"written", row.written}, {"backup", row.backup}, {"time", row.finished}};
            // With --json each instrument is one compact JSON object on its own line.
            Print(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        } else {
            QString line = QStringLiteral("%1  %2  %3  %4 s  %5")
                               .arg(row.serial.isEmpty() ? QStringLiteral("?") : row.serial, row.model,
                                    ResultName(row.result), seconds, row.message);
            if (!differences.isEmpty()) line += QStringLiteral("; ") + differences.join(QStringLiteral("; "));
            Print(line + QLatin1Char('\n'));
        }
        if (!o_.report.isEmpty()) AppendReport(row, differences.join(QStringLiteral("; ")), seconds);
    }

    // One row a line, opened and closed per row, so a crash loses no finished instrument.
    void AppendReport(const Row& row, const QString& differences, const QString& seconds) {
        const QString sep = SettingsRecordSeparator();
        QFile file(o_.report);
        // The header line is written only into a new or empty file.
        const bool fresh = !file.exists() || file.size() == 0;
        QStringList lines;
        if (fresh)
            lines << QStringList{"Time", "SerialNo", "Model", "Result", "Seconds", "Differences", "Message"}
                         .join(sep);
        QStringList fields{row.finished, row.serial,  row.model,  ResultName(row.result),
                           seconds,      differences, row.message};
        for (QString& f : fields)
            f = CsvField(f, sep);
        lines << fields.join(sep);
        const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
        // A failed append warns and changes the exit code but does not stop the batch.
        if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush()) {
            reportFailed_ = true;
            Warn(QStringLiteral("the row of %1 could not be added to %2: %3")
                     .arg(row.serial, o_.report, file.errorString()));
        }
    }

    int Summary() {
        int done = 0, failed = 0, refused = 0;
        for (const Row& r : rows_)
            (r.result == Result::Done ? done : r.result == Result::Failed ? failed : refused) += 1;
        QString line =
            QStringLiteral("batch: %1 done, %2 failed, %3 refused").arg(done).arg(failed).arg(refused);
        if (stopSignal_) line += QStringLiteral(" (stopped by signal %1)").arg(stopSignal_);
        // With --json standard output holds the instruments' objects alone.
        if (o_.json)
            std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        else
            Print(line + QLatin1Char('\n'));
        // Any failed instrument gives ExitLink even when the report also failed. Refused rows
        // alone leave the result at ExitOk, unless a report row could not be written, which gives
        // ExitFile.
        if (failed > 0) return ExitLink;
        return reportFailed_ ? ExitFile : ExitOk;
    }

    const Options& o_;
    QString folder_;
    const AppSettings& settings_;
    CliMessages& messages_;
    clsInstrument template_;
    std::unique_ptr<LinkSession> link_;
    std::vector<Row> rows_;
    QString lastSerial_;
    // Starting as true lets the first instrument that answers be taken, whatever its serial.
    bool absent_ = true;
    int stopSignal_ = 0;
    bool reportFailed_ = false;
    QEventLoop* pause_ = nullptr;
};

} // namespace

int RunBatch(const Options& options, const QString& folder, const AppSettings& settings,
             CliMessages& messages) {
    // The Batch lives only for this call; a Failure thrown while setting up goes straight to the
    // caller.
    return Batch(options, folder, settings, messages).Run();
}

} // namespace cli
