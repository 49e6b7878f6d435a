#include "cli/fleet_commands.h"

#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "fleet/fleet_rows.h"
#include "fleet/fleet_store.h"
#include "model/datetime.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace cli {

namespace {

const char* kHelp =
    "Usage: km17ctl [--db URL] [--folder DIR] [--json] history SERIAL\n"
    "       km17ctl [--db URL] [--folder DIR] [--json] due [--within DAYS]\n"
    "       km17ctl [--db URL] [--folder DIR] fleet export FILE.csv\n"
    "       km17ctl [--db URL] [--folder DIR] fleet import FILE.csv...\n\n"
    "The fleet records: every operation on every instrument, by serial number.\n"
    "  history SERIAL   the operations on one instrument (what changed, by whom) and its\n"
    "                   calibration and bump records\n"
    "  due              instruments whose calibration or bump test is overdue or falls due\n"
    "                   within DAYS (default 0), from the limits and dates they reported\n"
    "  fleet export     every operation as a CSV file\n"
    "  fleet import     rows of existing settings-record files; importing a file again adds\n"
    "                   nothing\n\n"
    "The database is --db URL, else the environment variable KM17_DB, else KM17_Fleet.sqlite\n"
    "in the program folder. URL: sqlite:PATH, a file path, or\n"
    "postgresql://USER:PASSWORD@HOST:PORT/DATABASE (?host=FOLDER for a local socket).\n";

// Options of km17ctl that take a value, so that their values are not taken for commands.
const QStringList kValued = {"--port",     "--irda",  "--simulate", "--settings", "--timeout",    "--retry",
                             "--folder",   "--count", "--from",     "--to",       "--db",         "--within",
                             "--template", "--clock", "--report",   "--gas",      "--conc",       "--unit",
                             "--expires",  "--at",    "--out",      "--cylinder", "--certificate"};

void Print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

void Warn(const QString& text) {
    std::fputs(ErrorLine(text).toLocal8Bit().constData(), stderr);
}

} // namespace

FleetOptions ParseFleetOptions(const QStringList& arguments, const QStringList& valued) {
    FleetOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const auto value = [&] {
            if (i + 1 >= arguments.size())
                throw Failure(ExitUsage, QStringLiteral("%1 needs a value").arg(arg));
            return arguments[++i];
        };
        if (arg == QLatin1String("--db"))
            o.db = value();
        else if (arg == QLatin1String("--folder"))
            o.folder = value();
        else if (arg == QLatin1String("--json"))
            o.json = true;
        else if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            o.help = true;
        else if (arg == QLatin1String("--within")) {
            bool ok = false;
            const QString text = value();
            const int days = text.toInt(&ok);
            if (!ok || days < 0 || days > 36500)
                throw Failure(
                    ExitUsage,
                    QStringLiteral("--within takes a number of days from 0 to 36500, not \"%1\"").arg(text));
            o.within = days;
        } else if (valued.contains(arg))
            o.values.insert(arg, value());
        else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
            throw Failure(ExitUsage,
                          QStringLiteral("%1 does not go with the fleet commands (see km17ctl history "
                                         "--help)")
                              .arg(arg));
        else
            o.words << arg;
    }
    return o;
}

QString FleetCommandWord(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (kValued.contains(arguments[i])) {
            ++i;
            continue;
        }
        if (!arguments[i].startsWith(QLatin1Char('-'))) return arguments[i];
    }
    return {};
}

void OpenFleetStore(FleetStore& store, const FleetOptions& o) {
    const QString folder = o.folder.isEmpty() ? QDir::currentPath() : QDir(o.folder).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw Failure(ExitFile, QStringLiteral("the program folder %1 does not exist").arg(folder));
    QString error;
    const FleetLocation location = FleetChooseLocation(o.db, folder, &error);
    if (!error.isEmpty()) throw Failure(ExitUsage, error);
    if (!store.Open(location)) throw Failure(ExitFile, store.Error());
}

namespace {

class FleetRunner {
public:
    explicit FleetRunner(FleetOptions o)
        : o_(std::move(o)) {}

    int Run() {
        const QString command = o_.words.value(0);
        const QString sub = o_.words.value(1);
        if (command == QLatin1String("history")) {
            Expect(o_.words.size() == 2 && !o_.within, "history SERIAL");
            return History(o_.words[1]);
        }
        if (command == QLatin1String("due")) {
            Expect(o_.words.size() == 1, "due [--within DAYS]");
            return Due();
        }
        Expect(!o_.within && !o_.json, "fleet export FILE.csv | fleet import FILE.csv...");
        if (sub == QLatin1String("export")) {
            Expect(o_.words.size() == 3, "fleet export FILE.csv");
            return Export(o_.words[2]);
        }
        if (sub == QLatin1String("import")) {
            Expect(o_.words.size() >= 3, "fleet import FILE.csv...");
            return Import(o_.words.mid(2));
        }
        Expect(false, "fleet export FILE.csv | fleet import FILE.csv...");
        return ExitUsage;
    }

private:
    static void Expect(bool ok, const char* synopsis) {
        if (!ok)
            throw Failure(ExitUsage,
                          QStringLiteral("usage: km17ctl [options] %1").arg(QLatin1String(synopsis)));
    }

    void Open() { OpenFleetStore(store_, o_); }

    void CheckRead() {
        if (!store_.Error().isEmpty()) throw Failure(ExitFile, store_.Error());
    }

    static QString Time(const QDateTime& at) {
        return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("-");
    }

    static QString Table(const QList<QStringList>& rows) {
        QList<qsizetype> widths;
        for (const QStringList& r : rows)
            for (qsizetype c = 0; c < r.size(); ++c) {
                if (widths.size() <= c) widths.append(0);
                widths[c] = std::max(widths[c], r[c].size());
            }
        QString out;
        for (const QStringList& r : rows) {
            QString line;
            for (qsizetype c = 0; c < r.size(); ++c)
                line += c + 1 < r.size() ? r[c].leftJustified(widths[c] + 2) : r[c];
            out += line + QLatin1Char('\n');
        }
        return out;
    }

    static QString TestKind(FleetTestRecord::Kind kind) {
        return kind == FleetTestRecord::Kind::Bump ? QStringLiteral("bump") : QStringLiteral("calibration");
    }

    int History(const QString& serial) {
        Open();
        const QList<FleetEvent> events = store_.History(serial);
        CheckRead();
        const QList<FleetTestRecord> tests = store_.TestRecords(serial);
        CheckRead();
        if (events.isEmpty())
            throw Failure(ExitFile, QStringLiteral("no records of instrument %1").arg(serial));
        const FleetEvent& last = events.last();
        if (o_.json) {
            QJsonArray operations;
            for (const FleetEvent& e : events) {
                QJsonArray changes;
                for (const FleetSettingChange& c : e.changes)
                    changes.append(
                        QJsonObject{{"setting", c.name}, {"old", c.oldValue}, {"new", c.newValue}});
                operations.append(QJsonObject{{"id", e.id},
                                              {"time", e.at.toString(Qt::ISODate)},
                                              {"operation", FleetOperationName(e.kind)},
                                              {"outcome", e.ok ? "ok" : "failed"},
                                              {"message", e.message},
                                              {"program", e.program},
                                              {"station", e.station},
                                              {"user", e.userId},
                                              {"changes", changes}});
            }
            QJsonArray records;
            for (const FleetTestRecord& t : tests)
                records.append(QJsonObject{{"kind", TestKind(t.kind)},
                                           {"date", t.at.toString(Qt::ISODate)},
                                           {"result", t.result},
                                           {"detail", t.detail}});
            Print(QString::fromUtf8(QJsonDocument(QJsonObject{{"serial", serial},
                                                              {"model", last.model},
                                                              {"gas", last.gas},
                                                              {"spec", last.specNo},
                                                              {"operations", operations},
                                                              {"tests", records}})
                                        .toJson()));
            return ExitOk;
        }
        Print(QStringLiteral("%1  %2  %3  %4\n\n").arg(serial, last.model, last.gas, last.specNo));
        QList<QStringList> rows{
            {"Time", "Operation", "Outcome", "Program", "Station ID", "User ID", "Changes"}};
        for (const FleetEvent& e : events) {
            QStringList changes;
            for (const FleetSettingChange& c : e.changes)
                changes << QStringLiteral("%1: %2 -> %3").arg(c.name, c.oldValue, c.newValue);
            const QString outcome = e.ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + e.message;
            rows.append({Time(e.at), FleetOperationName(e.kind), outcome, e.program, e.station, e.userId,
                         changes.join(QStringLiteral("; "))});
        }
        Print(Table(rows));
        if (!tests.isEmpty()) {
            QList<QStringList> t{{"Record", "Instrument date", "Result", "Detail"}};
            for (const FleetTestRecord& r : tests)
                t.append({TestKind(r.kind), Time(r.at), r.result, r.detail});
            Print(QStringLiteral("\n") + Table(t));
        }
        return ExitOk;
    }

    int Due() {
        Open();
        const QDateTime now = CurrentDateTime();
        const QList<FleetDue> due = store_.Due(o_.within.value_or(0), now);
        CheckRead();
        const auto daysLeft = [&](const FleetDue& d) -> QJsonValue {
            if (!d.dueAt.isValid()) return QJsonValue::Null;
            // Whole days, counted towards zero: a date overdue by 40 days and some hours is "overdue 40".
            return static_cast<int>(now.secsTo(d.dueAt) / 86400);
        };
        if (o_.json) {
            QJsonArray out;
            for (const FleetDue& d : due) {
                const QDateTime last = d.what == FleetTestRecord::Kind::Bump ? d.instrument.lastBump
                                                                             : d.instrument.lastCalibration;
                out.append(QJsonObject{
                    {"serial", d.instrument.serialNo},
                    {"model", d.instrument.model},
                    {"gas", d.instrument.gas},
                    {"what", TestKind(d.what)},
                    {"last", last.isValid() ? QJsonValue(last.toString(Qt::ISODate)) : QJsonValue::Null},
                    {"due", d.dueAt.isValid() ? QJsonValue(d.dueAt.toString(Qt::ISODate)) : QJsonValue::Null},
                    {"daysLeft", daysLeft(d)}});
            }
            Print(QString::fromUtf8(QJsonDocument(out).toJson()));
            return ExitOk;
        }
        QList<QStringList> rows{{"Serial No.", "Type", "Gas", "Due", "Last", "Due date", "Days left"}};
        for (const FleetDue& d : due) {
            const QDateTime last =
                d.what == FleetTestRecord::Kind::Bump ? d.instrument.lastBump : d.instrument.lastCalibration;
            const QJsonValue left = daysLeft(d);
            rows.append({d.instrument.serialNo, d.instrument.model, d.instrument.gas, TestKind(d.what),
                         Time(last), d.dueAt.isValid() ? Time(d.dueAt) : QStringLiteral("no date reported"),
                         left.isNull()   ? QStringLiteral("-")
                         : d.dueAt < now ? QStringLiteral("overdue %1").arg(-left.toInt())
                                         : QString::number(left.toInt())});
        }
        Print(Table(rows));
        return ExitOk;
    }

    int Export(const QString& path) {
        Open();
        if (!store_.ExportCsv(path)) throw Failure(ExitFile, store_.Error());
        return ExitOk;
    }

    int Import(const QStringList& paths) {
        Open();
        int status = ExitOk;
        for (const QString& path : paths) {
            const FleetImport import = ImportSettingsRecord(path);
            for (const QString& problem : import.problems)
                Warn(problem);
            if (import.events.isEmpty() && !import.problems.isEmpty()) status = ExitFile;
            // One transaction a file: a failure leaves none of its rows, and a second import
            // stores nothing twice.
            if (!store_.RecordAll(import.events))
                throw Failure(ExitFile, QStringLiteral("%1: %2").arg(path, store_.Error()));
            Print(QStringLiteral("%1: %2 rows imported, %3 left out\n")
                      .arg(path)
                      .arg(import.events.size())
                      .arg(import.problems.size()));
        }
        return status;
    }

    FleetOptions o_;
    FleetStore store_;
};

} // namespace

std::optional<int> RunFleetCommand(const QStringList& arguments) {
    const QString command = FleetCommandWord(arguments);
    if (command != QLatin1String("history") && command != QLatin1String("due") &&
        command != QLatin1String("fleet"))
        return std::nullopt;
    try {
        const FleetOptions o = ParseFleetOptions(arguments);
        if (o.help) {
            Print(QLatin1String(kHelp));
            return ExitOk;
        }
        return FleetRunner(o).Run();
    } catch (const Failure& failure) {
        std::fputs(ErrorLine(failure.message).toLocal8Bit().constData(), stderr);
        return failure.status;
    }
}

} // namespace cli
