#include "cli/commands.h"

#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/link_session.h"
#include "cli/ports.h"
#include "cli/progress_bar.h"
#include "cli/property_edit.h"
#include "cli/record_output.h"
#include "cli/write_check.h"
#include "link/output_file.h"
#include "link/sequences.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/value_checks.h"
#include "records/config.h"
#include "records/program_folder.h"
#include "records/settings_backup.h"
#include "records/settings_file.h"
#include "records/settings_record.h"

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

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintJson(const QJsonValue& value, bool compact = false) {
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    QByteArray bytes = doc.toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
    if (!bytes.endsWith('\n')) bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Warn(const QString& text) {
    std::fputs(ErrorLine(QStringLiteral("warning: ") + text).toLocal8Bit().constData(), stderr);
}

QString DateText() {
    return FormatGeneralDate(Now());
}

// Why the last exchange failed, as the link saw it.
QString ExchangeFailure(const uclKtif& link) {
    return DescribeFailure(link.LastFailure());
}

// The suffix ends up in a file name.
bool HasFileNameBreakers(const QString& text) {
    static const QRegularExpression breakers(QStringLiteral("[\\\\/:|<>*?\"]"));
    return text.contains(breakers);
}

// A file the command will create or replace: a regular file or none yet, in a folder that takes
// the new file beside it. Checked before the instrument is contacted.
void RequireWritable(const QString& path) {
    const QString problem = NotARegularFile(path);
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot write %1: %2").arg(path, problem));
    const QFileInfo info(QFileInfo(path).canonicalFilePath().isEmpty() ? path
                                                                       : QFileInfo(path).canonicalFilePath());
    if (info.exists()) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadWrite))
            throw Failure(ExitFile, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw Failure(ExitFile,
                      QStringLiteral("cannot write %1: the folder %2 does not exist or is not writable")
                          .arg(path, folder.filePath()));
}

// A file the command reads: it must be a regular file (a FIFO or device would block or never end).
void RequireReadable(const QString& path) {
    if (!QFileInfo::exists(path))
        throw Failure(ExitFile, QStringLiteral("cannot read %1: no such file").arg(path));
    const QString problem = NotARegularFile(path);
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot read %1: %2").arg(path, problem));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ExitFile, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
}

// A failed dump: its output file, or the instrument.
Failure DumpFailure(const uclKtif& link, const QString& what) {
    if (link.DumpFileFailed()) return Failure(ExitFile, QStringLiteral("cannot write ") + link.DumpFailure());
    return Failure(ExitLink, QStringLiteral("%1 failed: %2").arg(what, link.DumpFailure()));
}

class Runner {
public:
    explicit Runner(Options options)
        : o_(std::move(options)) {}

    int Run() {
        SetMessages(&messages_);
        struct Restore {
            ~Restore() { SetMessages(nullptr); }
        } restore;
        Prepare();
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
        throw Failure(ExitUsage, QStringLiteral("unknown command \"%1\"").arg(c));
    }

private:
    // ---- Set-up ----

    void Prepare() {
        folder_ = ProgramFolder(o_.folder);
        if (!QFileInfo(folder_).isDir())
            throw Failure(ExitFile,
                          QFileInfo::exists(folder_)
                              ? QStringLiteral("the program folder %1 is not a folder").arg(folder_)
                              : QStringLiteral("the program folder %1 does not exist").arg(folder_));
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
        if (o_.record && HasFileNameBreakers(config_.settings.recordSuffix))
            throw Failure(ExitFile,
                          QStringLiteral("the settings record suffix \"%1\" in %2 holds a character a "
                                         "file name cannot hold")
                              .arg(config_.settings.recordSuffix, UserConfigPath(folder_)));
    }

    uclKtif& Connect() {
        session_ = std::make_unique<LinkSession>(o_, config_.settings, folder_);
        session_->Link().AddLog(LoadText(5541, DateText()));
        session_->Connect();
        session_->Link().setCancel(false);
        return session_->Link();
    }

    // ---- Shared steps ----

    // Reads every setting as "Instrument Information" does; with history also the latest
    // calibration and bump records.
    clsInstrument ReadAll(bool history) {
        uclKtif& link = session_->Link();
        clsInstrument record;
        link.AddLog(LoadText(5517, DateText()));
        const qint64 started = CurrentDateTime().toSecsSinceEpoch();
        bool ok = false;
        {
            int commands = 0;
            for (const QString& command : ReadList())
                if (!command.isEmpty()) ++commands;
            // Two of the list are model commands (AT, AK) that other models skip.
            ProgressBar bar(QStringLiteral("Reading"), commands + (history ? 2 : 0) - 2);
            QObject guard;
            QObject::connect(&link, &uclKtif::StatusChanged, &guard, [&bar](int status) {
                if (status == LinkStatus::WaitRead) bar.Step();
            });
            ok = link.GetInstrument(&record);
            if (ok && history) {
                // The window ignores a missing history record too; the settings are what count.
                if (!link.GetLatestHistory(&record))
                    Warn(QStringLiteral("the latest calibration record could not be read"));
                if (!link.GetLatestBumpHistory(&record))
                    Warn(QStringLiteral("the latest bump test record could not be read"));
            }
        }
        const QString elapsed = ElapsedText(CurrentDateTime().toSecsSinceEpoch() - started);
        if (!ok) {
            link.AddLog(LoadText(5520));
            link.AddLog(LoadText(5521, DateText(), elapsed));
            throw Failure(ExitLink,
                          QStringLiteral("reading the instrument failed: %1%2")
                              .arg(ExchangeFailure(link),
                                   record.FailLine() == QLatin1String("HC,R")
                                       ? QStringLiteral(" (the instrument clock is not a valid date)")
                                       : QString()));
        }
        record.setCommFlags(-1);
        record.setImportFlag(-1);
        link.AddLog(LoadText(5519, DateText(), elapsed));
        return record;
    }

    void Record(const clsInstrument& record, qint16 action) {
        if (!WriteSettingsRecord(record, action, config_.settings.recordSuffix, folder_))
            throw Failure(ExitFile, QStringLiteral("cannot append to the settings record %1")
                                        .arg(SettingsRecordPath(config_.settings.recordSuffix, folder_)));
    }

    // Saves what the instrument holds before anything is sent.
    QString Backup(const clsInstrument& current) {
        const QString path = WriteSettingsBackup(current, folder_);
        if (path.isEmpty())
            throw Failure(ExitFile,
                          QStringLiteral("cannot write a backup under %1; nothing was sent to the instrument")
                              .arg(QDir(folder_).filePath(QStringLiteral("backups"))));
        return path;
    }

    // Writes the flagged settings as "Update" does, then reads them back and compares.
    void WriteAndVerify(clsInstrument& target, qint16 action, const QString& backup) {
        uclKtif& link = session_->Link();
        const QStringList names = PendingWrites(target);
        const clsInstrument intended = target;
        link.AddLog(LoadText(5535, DateText()));
        bool ok = false;
        {
            ProgressBar bar(QStringLiteral("Writing"), CountWriteExchanges(target));
            QObject guard;
            QObject::connect(&link, &uclKtif::StatusChanged, &guard, [&bar](int status) {
                if (status == LinkStatus::WaitWrite) bar.Step();
            });
            ok = link.SetInstrument(&target);
        }
        if (!ok)
            throw Failure(ExitLink,
                          QStringLiteral("writing failed: %1; the instrument may hold part of the new "
                                         "settings, its previous settings are in %2")
                              .arg(ExchangeFailure(link), backup));
        QString recordError;
        if (o_.record) {
            try {
                Record(intended, action);
            } catch (const Failure& failure) {
                recordError = failure.message;
            }
        }

        clsInstrument readBack;
        if (!link.GetInstrument(&readBack))
            throw Failure(ExitLink,
                          QStringLiteral("the settings were written but could not be read back (%1); "
                                         "the previous settings are in %2")
                              .arg(ExchangeFailure(link), backup));
        const QStringList differences = CompareWritten(intended, readBack, names);
        for (const QString& line : differences)
            std::fputs(ErrorLine(line).toLocal8Bit().constData(), stderr);
        if (!differences.isEmpty())
            throw Failure(ExitLink,
                          QStringLiteral("%1 setting(s) differ after the write; the previous settings "
                                         "are in %2")
                              .arg(differences.size())
                              .arg(backup));
        if (!recordError.isEmpty()) throw Failure(ExitFile, recordError);
        written_ = names;
    }

    void ReportWrite(const clsInstrument& current, const QString& backup, const QString& source) {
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
        const QList<PortEntry> ports = SystemPorts();
        if (o_.json) {
            QJsonArray list;
            for (const PortEntry& p : ports) {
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
        for (const PortEntry& p : ports) {
            QString ids = p.hasIds ? QStringLiteral("VID_%1&PID_%2")
                                         .arg(p.vendorId, 4, 16, QLatin1Char('0'))
                                         .arg(p.productId, 4, 16, QLatin1Char('0'))
                                         .toUpper()
                                   : QStringLiteral("-");
            Print(QStringLiteral("%1  %2  %3%4\n")
                      .arg(p.path.leftJustified(16), ids.leftJustified(18), p.description,
                           p.IsAdapter() ? QStringLiteral("  [adapter]") : QString()));
        }
        return ExitOk;
    }

    int Info() {
        Connect();
        const clsInstrument record = ReadAll(true);
        if (o_.record) Record(record, 0);
        if (std::fabs(record.SysDateOffset()) > 1.0)
            Warn(QStringLiteral("the instrument clock differs from this computer's by %1 days")
                     .arg(record.SysDateOffset(), 0, 'f', 1));
        if (o_.json)
            PrintJson(RecordJson(record));
        else
            Print(RecordTable(record));
        return ExitOk;
    }

    int Read() {
        const QString path = o_.arguments.first();
        RequireWritable(path);
        Connect();
        const clsInstrument record = ReadAll(o_.record);
        QString error;
        if (!ExportSettingsFile(record, path, &error))
            throw Failure(ExitFile, QStringLiteral("cannot write %1").arg(error));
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
        if (QFileInfo(path).size() > MaxSettingsFileSize)
            throw Failure(ExitFile,
                          QStringLiteral("%1 is %2 bytes long, too long for a settings file (at most %3)")
                              .arg(path)
                              .arg(QFileInfo(path).size())
                              .arg(MaxSettingsFileSize));
        clsInstrument fromFile;
        if (!ImportSettingsFile(fromFile, path))
            throw Failure(ExitFile,
                          QStringLiteral("%1 is not a settings file that can be loaded (a line could not "
                                         "be read)")
                              .arg(path));
        // GJ sets the model from the gas; a file without it names none.
        const QString fileModel = fromFile.ModelTyp();

        Connect();
        const clsInstrument current = ReadAll(o_.record);
        if (fileModel != current.ModelTyp() && !o_.force)
            throw Failure(
                ExitLink,
                fileModel.isEmpty()
                    ? QStringLiteral("%1 has no gas line, so its model is unknown; the instrument is a %2 "
                                     "(use --force to write it anyway)")
                          .arg(path, current.ModelTyp())
                    : QStringLiteral("%1 holds %2 settings but the instrument is a %3 (use --force to "
                                     "write it anyway)")
                          .arg(path, fileModel, current.ModelTyp()));

        // "Load local file": the file on top of what the instrument holds, so a setting the file
        // lacks keeps its value instead of a blank record's.
        clsInstrument target = current;
        messages_.setQuiet(true);
        const bool imported = ImportSettingsFile(target, path);
        messages_.setQuiet(false);
        if (!imported) throw Failure(ExitFile, QStringLiteral("%1 could not be read again").arg(path));
        // Identity texts are not written by "Update" and the model is the connected instrument's:
        // keep both as the instrument has them, so model-specific commands match it and the
        // settings record names the instrument that was written.
        target.setModelTyp(current.ModelTyp());
        target.setSerialNo(current.SerialNo());
        target.setStationID(current.StationID());
        target.setUserID(current.UserID());
        target.setDummySerial(current.DummySerial());

        // "Update": every setting but the identity texts; the gas tables only when they match.
        const bool table0 = target.Change_LSData(0);
        const bool table1 = target.Change_LSData(1);
        target.SetChangeFlags(true, false);
        target.setImportFlag(-1);
        target.setChange_LSData(0, false);
        target.setChange_LSData(1, false);
        if ((table0 || table1) && (target.GasName(0).trimmed() == target.LS_Name(0).trimmed() ||
                                   target.GasName(1).trimmed() == target.LS_Name(1).trimmed())) {
            target.setChange_LSData(0, true);
            target.setChange_LSData(1, true);
        }
        if (target.GasEnabled(0)) {
            // The alarm points belong to the gas the file sets, so they follow its model's rules.
            clsInstrument rules = target;
            if (!fileModel.isEmpty()) rules.setModelTyp(fileModel);
            CheckAlarmPoints(rules);
        }

        const QString backup = Backup(current);
        WriteAndVerify(target, 1, backup);
        ReportWrite(current, backup, path);
        return ExitOk;
    }

    // The check "Update" makes before writing: the alarm points of gas 0 in order and in range.
    void CheckAlarmPoints(const clsInstrument& record) {
        using namespace ValueChecks;
        const auto text = [](float v) { return QString::number(double(v)); };
        for (const GasValue kind : {GasValue::Warning, GasValue::Alarm}) {
            const float value = kind == GasValue::Warning ? record.Warning(0) : record.Alarm(0);
            if (CheckAlarmRange(record, 0, value, kind)) continue;
            const QString allowed = DescribeAlarmLimits(AlarmRangeLimits(record, 0, kind));
            throw Failure(ExitUsage, QStringLiteral("%1=%2 refused: allowed %3; nothing was written")
                                         .arg(kind == GasValue::Warning ? QStringLiteral("Warning")
                                                                        : QStringLiteral("Alarm"),
                                              text(value), allowed));
        }
        if (!CheckAlarmOrder(record, 0))
            throw Failure(ExitUsage,
                          QStringLiteral("Warning=%1 and Alarm=%2 refused: check the warning and alarm "
                                         "values; nothing was written")
                              .arg(text(record.Warning(0)), text(record.Alarm(0))));
    }

    int Set() {
        const std::vector<Assignment> assignments = ParseAssignments(o_.arguments);
        Connect();
        const clsInstrument current = ReadAll(o_.record);
        clsInstrument target = current;
        target.ClearChangeFlags();
        ApplyAssignments(target, assignments);
        const QString backup = Backup(current);
        WriteAndVerify(target, TouchesIdentity(assignments) ? 2 : 1, backup);
        ReportWrite(current, backup, QString());
        return ExitOk;
    }

    int Clock() {
        const QString given = o_.arguments.value(0, QStringLiteral("now"));
        QDateTime when;
        if (given.compare(QLatin1String("now"), Qt::CaseInsensitive) != 0) {
            when = QDateTime::fromString(given, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
            if (!when.isValid() || when.date().year() < 2000 || when.date().year() > 2099)
                throw Failure(ExitUsage,
                              QStringLiteral("clock takes now or YYYY-MM-DDThh:mm:ss in the years 2000 to "
                                             "2099, not \"%1\"")
                                  .arg(given));
        }
        uclKtif& link = Connect();
        // "now" is taken once connected, so the connect wait does not put the clock behind.
        if (!when.isValid()) when = CurrentDateTime();
        link.AddLog(LoadText(5535, DateText()));
        if (!link.SetDateTime(when))
            throw Failure(ExitLink,
                          QStringLiteral("setting the clock failed: %1").arg(ExchangeFailure(link)));
        const QString shown = FormatFileDate(ToDateTime(when));
        if (o_.json)
            PrintJson(QJsonObject{{"clock", shown}});
        else
            Print(QStringLiteral("instrument clock set to %1\n").arg(shown));
        return ExitOk;
    }

    int Zero() {
        uclKtif& link = Connect();
        const bool ok = link.ZeroCal(QStringLiteral("1"));
        const QString status = link.Context().ZeroStatus;
        if (!ok)
            throw Failure(ExitLink, QStringLiteral("zero calibration failed: %1").arg(ExchangeFailure(link)));
        if (!link.ZeroStatus(0))
            throw Failure(
                ExitLink,
                QStringLiteral("zero calibration failed: the instrument reported status %1").arg(status));
        if (o_.json)
            PrintJson(QJsonObject{{"zero", true}, {"status", status}});
        else
            Print(QStringLiteral("zero calibration succeeded\n"));
        return ExitOk;
    }

    int Span() {
        uclKtif& link = Connect();
        link.AddLog(QStringLiteral("---Calibration Upload Started---. Date = ") + DateText());
        const bool ok = link.SpanCal(QStringLiteral("1"));
        const QString status = link.Context().SpanStatus;
        const QString failure = ok ? QString() : ExchangeFailure(link);
        // The newest calibration record, whatever the outcome, as the calibration window reads it.
        clsInstrument record;
        link.GetGasInfo(&record);
        const bool history = link.GetLatestHistory(&record);
        if (!ok) throw Failure(ExitLink, QStringLiteral("span calibration failed: %1").arg(failure));
        if (!link.SpanStatus(0))
            throw Failure(
                ExitLink,
                QStringLiteral("span calibration failed: the instrument reported status %1").arg(status));
        const qint16 decimals = record.GasPoint(0);
        if (o_.json) {
            QJsonObject out{{"span", true}, {"status", status}};
            if (history) {
                out.insert(QStringLiteral("CalibDate"), FormatFileDate(record.CalibDate(0)));
                out.insert(QStringLiteral("CalibBefore"), ShortestDouble(record.CalibBefore(0)));
                out.insert(QStringLiteral("CalibAfter"), ShortestDouble(record.CalibAfter(0)));
            }
            PrintJson(out);
        } else {
            Print(QStringLiteral("span calibration succeeded\n"));
            if (history)
                Print(QStringLiteral("last calibration %1: before %2, after %3\n")
                          .arg(FormatFileDate(record.CalibDate(0)),
                               FormatReading(record.CalibBefore(0), decimals),
                               FormatReading(record.CalibAfter(0), decimals)));
            else
                Warn(QStringLiteral("the latest calibration record could not be read"));
        }
        return ExitOk;
    }

    int PowerOff() {
        uclKtif& link = Connect();
        // The operation reports success whatever happens; whether the instrument acknowledged
        // the command is the first exchange result after it was sent.
        int outcome = -1;
        bool sent = false;
        QObject guard;
        QObject::connect(&link, &uclKtif::StatusChanged, &guard, [&](int status) {
            if (status == LinkStatus::WaitWrite)
                sent = true;
            else if (sent && outcome < 0)
                outcome = status;
        });
        link.BodyPowerOff();
        if (outcome != LinkStatus::Done)
            throw Failure(ExitLink,
                          QStringLiteral("the instrument did not acknowledge the power-off command"));
        if (o_.json)
            PrintJson(QJsonObject{{"powerOff", true}});
        else
            Print(QStringLiteral("instrument switched off\n"));
        return ExitOk;
    }

    int AlarmTest() {
        uclKtif& link = Connect();
        const int code = o_.alarmTestCode;
        const QString codeText = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        if (!link.AlarmTest(qint16(code)))
            throw Failure(
                ExitLink,
                QStringLiteral("the alarm test %1 failed: %2").arg(codeText, ExchangeFailure(link)));
        if (o_.json)
            PrintJson(QJsonObject{{"alarmTest", code}, {"accepted", true}});
        else
            Print(QStringLiteral("alarm test %1 accepted by the instrument\n").arg(codeText));
        return ExitOk;
    }

    int Monitor() {
        uclKtif& link = Connect();
        clsInstrument record;
        if (!link.GetGasInfo(&record))
            throw Failure(
                ExitLink,
                QStringLiteral("reading the gas description failed: %1").arg(ExchangeFailure(link)));
        const int count = o_.count.value_or(0);
        const qint64 silenceMs = qint64(link.Retry()) * link.Timeout() * 1000 + 3000;
        int received = 0;
        bool silent = false;
        QElapsedTimer sinceReading;
        sinceReading.start();
        QEventLoop loop;
        QObject guard;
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
            if (count > 0 && received >= count) loop.quit();
        });
        QTimer watchdog;
        watchdog.setInterval(250);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            if (sinceReading.elapsed() > silenceMs) {
                silent = true;
                loop.quit();
            }
        });
        watchdog.start();
        link.setRunDensty(true);
        loop.exec();
        watchdog.stop();
        link.setRunDensty(false);
        if (silent)
            throw Failure(ExitLink,
                          QStringLiteral("no reading from the instrument for %1 s").arg(silenceMs / 1000));
        return ExitOk;
    }

    int DumpFlash() {
        const QString path = o_.arguments.first();
        const int from = o_.from.value_or(0);
        const int to = o_.to.value_or(511);
        if (from > to)
            throw Failure(ExitUsage, QStringLiteral("--from %1 is beyond --to %2").arg(from).arg(to));
        RequireWritable(path);
        uclKtif& link = Connect();
        bool ok = false;
        {
            ProgressBar bar(QStringLiteral("FLASH"), to - from + 1);
            QObject guard;
            QObject::connect(&link, &uclKtif::DumpMessage, &guard, [&bar](const QString& text) {
                if (text.startsWith(QLatin1String("Get FLASH Image "))) bar.Step();
            });
            ok = link.GetBinDump(path, qint16(from), qint16(to));
        }
        if (!ok) throw DumpFailure(link, QStringLiteral("the FLASH dump"));
        if (o_.json)
            PrintJson(QJsonObject{{"file", path}, {"from", from}, {"to", to}});
        else
            Print(QStringLiteral("FLASH blocks %1 to %2 saved to %3\n").arg(from).arg(to).arg(path));
        return ExitOk;
    }

    int DumpList() {
        const QString path = o_.arguments.first();
        RequireWritable(path);
        uclKtif& link = Connect();
        bool ok = false;
        {
            ProgressBar bar(QStringLiteral("Dump list pages"), 0);
            QObject guard;
            QObject::connect(&link, &uclKtif::DumpMessage, &guard, [&bar](const QString&) { bar.Step(); });
            ok = link.GetRomDump2(path);
        }
        if (!ok) throw DumpFailure(link, QStringLiteral("the dump list"));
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
    QStringList written_;
};

} // namespace

int Run(const QStringList& arguments) {
    try {
        const Options options = ParseOptions(arguments);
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
