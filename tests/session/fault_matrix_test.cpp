// Every long session operation against the faults a workshop meets: a line that falls silent or
// refuses, fleet records that cannot be reached or fail at the commit, and a full disk in the
// program folder, before the operation or once it is under way. Whatever the fault, nothing is
// lost and nothing half-written is reported as success: the outcome says what the instrument
// holds, every file in the program folder is whole, and the operation is in the fleet records
// or the journal exactly once, with its real outcome, unless the user was told it was lost.
#include "session_fixture.h"

#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"
#include "records/settings_file.h"
#include "records/settings_record.h"
#include "session/write_note.h"

#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <sys/mount.h>
#include <unistd.h>

namespace {

enum class Op { ReadAll, Write, Clock, Zero, Span, AlarmTest, PowerOff, DumpFlash, DumpList };
enum class Fault {
    LineQuiet,
    LineRefuses,
    DbUnreachable,
    DbCommitFails,
    DbServerStops, // the PostgreSQL server the test script started, stopped at the commit
    DiskFull,
    DiskFillsDuring
};

struct OpCase {
    Op op;
    const char* name;
    FleetOperation kind;
    const char* key; // the command a refusal names, and the one the line loses when quietAfter is 0
    int quietAfter;  // commands answered before the line falls silent
};

const OpCase kOps[] = {
    {Op::ReadAll, "ReadAll", FleetOperation::Read, "GJ,R", 20},
    {Op::Write, "Write", FleetOperation::Write, "DW,W", 4},
    {Op::Clock, "Clock", FleetOperation::Clock, "HC,W", 0},
    {Op::Zero, "Zero", FleetOperation::Zero, "SZ,W", 1},
    {Op::Span, "Span", FleetOperation::Span, "S1,W", 0},
    {Op::AlarmTest, "AlarmTest", FleetOperation::AlarmTest, "RA,W", 0},
    {Op::PowerOff, "PowerOff", FleetOperation::PowerOff, "RO,W", 0},
    {Op::DumpFlash, "DumpFlash", FleetOperation::Dump, "EP,R", 8},
    {Op::DumpList, "DumpList", FleetOperation::Dump, "EF,R", 0},
};

const char* Name(Fault fault) {
    switch (fault) {
    case Fault::LineQuiet:
        return "LineQuiet";
    case Fault::LineRefuses:
        return "LineRefuses";
    case Fault::DbUnreachable:
        return "DbUnreachable";
    case Fault::DbCommitFails:
        return "DbCommitFails";
    case Fault::DbServerStops:
        return "DbServerStops";
    case Fault::DiskFull:
        return "DiskFull";
    case Fault::DiskFillsDuring:
        return "DiskFillsDuring";
    }
    return "?";
}

bool DiskFault(Fault fault) {
    return fault == Fault::DiskFull || fault == Fault::DiskFillsDuring;
}

bool DatabaseFault(Fault fault) {
    return fault == Fault::DbUnreachable || fault == Fault::DbCommitFails || fault == Fault::DbServerStops;
}

// The faults to run: a real server's only when the test script started one.
std::vector<Fault> Faults() {
    std::vector<Fault> out{Fault::LineQuiet,     Fault::LineRefuses, Fault::DbUnreachable,
                           Fault::DbCommitFails, Fault::DiskFull,    Fault::DiskFillsDuring};
    if (!qEnvironmentVariableIsEmpty("KM17_TEST_PG_URL")) out.push_back(Fault::DbServerStops);
    return out;
}

// Runs the shell command the test script gave for stopping or starting its server.
bool ServerCommand(const char* variable) {
    const QString command = qEnvironmentVariable(variable);
    return !command.isEmpty() && QProcess::execute("sh", {"-c", command}) == 0;
}

QByteArray Pattern(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 37 + 5) % 251);
    return out;
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small filesystem of its own for the program folder, so that it can be filled to the last
// byte without touching the machine's disks. Needs root; anything else skips the disk cells.
class SmallDisk {
public:
    explicit SmallDisk(const QString& where)
        : where_(where) {
        if (::geteuid() != 0) return;
        mounted_ = ::mount("km17-faults", QFile::encodeName(where).constData(), "tmpfs", 0, "size=2m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

    // Writes a filler file until the filesystem refuses another byte.
    void Fill() {
        QFile filler(QDir(where_).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        const QByteArray chunk(4096, 'f');
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
        for (int n = 0; n < 4096 && filler.write("f", 1) == 1 && filler.flush(); ++n) {
        }
    }
    void Free() { QFile::remove(QDir(where_).filePath(QStringLiteral("filler"))); }

private:
    QString where_;
    bool mounted_ = false;
};

using Cell = std::tuple<int, Fault>;

} // namespace

class SessionFaultMatrix : public SessionTest, public ::testing::WithParamInterface<Cell> {
protected:
    void SetUp() override {
        c = kOps[std::get<0>(GetParam())];
        fault = std::get<1>(GetParam());
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        if (DiskFault(fault)) {
            folder = dir.filePath("program");
            ASSERT_TRUE(QDir().mkpath(folder));
            disk = std::make_unique<SmallDisk>(folder);
            if (!disk->Mounted()) GTEST_SKIP() << "no small filesystem can be mounted here (needs root)";
        }
        Start("KR", "CO");
        // The session of the fixture works in its own folder; this one in the program folder.
        s = std::make_unique<session::Session>(*link, folder);
        link->setLogFolder(folder);
        QObject::connect(s.get(), &session::Session::fleetUnavailable, s.get(),
                         [this](const QString& text) { told << text; });
        databasePath = fault == Fault::DbUnreachable   ? QDir(folder).filePath("no/such/folder/fleet.sqlite")
                       : fault == Fault::DbServerStops ? qEnvironmentVariable("KM17_TEST_PG_URL")
                                                       : QDir(folder).filePath("fleet.sqlite");
        s->EnableFleet(databasePath, "km17ctl");
        sim->state().flash = Pattern(km17sim::kFlashSize);
        sim->state().flushRom = Pattern(960);
    }

    void TearDown() override {
        if (serverStopped) ServerCommand("KM17_TEST_PG_START");
        s.reset();
        link.reset();
        disk.reset();
    }

    QString ImagePath() const { return QDir(folder).filePath("flash.bin"); }
    QString ListPath() const { return QDir(folder).filePath("DumpEF.dat"); }

    void Inject() {
        km17sim::Faults& f = sim->faults();
        switch (fault) {
        case Fault::LineQuiet:
            if (c.quietAfter > 0)
                f.silenceAfter = c.quietAfter;
            else
                f.drop = {{QLatin1String(c.key), 0}};
            break;
        case Fault::LineRefuses:
            f.nak = {{QLatin1String(c.key), 0}};
            break;
        case Fault::DbUnreachable:
            break; // from the start
        case Fault::DbCommitFails:
            ASSERT_NE(s->Fleet(), nullptr);
            s->Fleet()->Store().SetBeforeCommit([] { return false; });
            break;
        case Fault::DbServerStops:
            ASSERT_NE(s->Fleet(), nullptr);
            s->Fleet()->Store().SetBeforeCommit([this] {
                serverStopped = ServerCommand("KM17_TEST_PG_STOP");
                return true; // the commit itself meets the stopped server
            });
            break;
        case Fault::DiskFull:
            disk->Fill();
            break;
        case Fault::DiskFillsDuring:
            QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, s.get(), [this] {
                if (filled) return;
                filled = true;
                disk->Fill();
            });
            break;
        }
    }

    void Lift() {
        sim->faults() = km17sim::Faults();
        if (s->Fleet()) s->Fleet()->Store().SetBeforeCommit({});
        if (disk) disk->Free();
        if (serverStopped) {
            EXPECT_TRUE(ServerCommand("KM17_TEST_PG_START"));
        }
        serverStopped = false;
    }

    bool Run() {
        switch (c.op) {
        case Op::ReadAll: {
            clsInstrument fresh;
            outcome = s->ReadAll(fresh);
            break;
        }
        case Op::Write: {
            clsInstrument edited = record;
            edited.setAlarm(0, record.Alarm(0) + 5);
            edited.setWarning(0, record.Warning(0) + 1);
            intendedAlarm = edited.Alarm(0);
            const session::WriteReport report = s->Write(edited, session::WriteMode::Update);
            outcome = report.outcome;
            sent = report.sent;
            backup = report.backup;
            break;
        }
        case Op::Clock:
            outcome = s->SetClock(QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7)));
            break;
        case Op::Zero:
            outcome = s->Zero();
            break;
        case Op::Span:
            outcome = s->Span({}).outcome;
            break;
        case Op::AlarmTest:
            outcome = s->AlarmTest(0x80);
            break;
        case Op::PowerOff:
            outcome = s->PowerOff();
            break;
        case Op::DumpFlash:
            outcome = s->DumpFlash(ImagePath(), 0, 15);
            break;
        case Op::DumpList:
            outcome = s->DumpList(ListPath());
            break;
        }
        return outcome.Ok();
    }

    // The instrument holds what the outcome says.
    void CheckInstrument(bool ok) {
        const QJsonObject now = sim->stateJson();
        switch (c.op) {
        case Op::Write:
            if (ok) {
                EXPECT_FLOAT_EQ(float(sim->state().number("Alarm")), intendedAlarm)
                    << "success without the value";
            }
            if (!sent) {
                EXPECT_EQ(now, stateBefore) << "nothing was sent, yet the instrument changed";
            }
            if (!ok) {
                EXPECT_FALSE(outcome.message.isEmpty());
            }
            break;
        case Op::DumpFlash:
            if (ok) {
                EXPECT_EQ(ReadBytes(ImagePath()).left(16 * 64), sim->state().flash.left(16 * 64));
            } else {
                EXPECT_FALSE(QFile::exists(ImagePath())) << "a failed dump left an image";
            }
            break;
        case Op::DumpList:
            if (ok) {
                EXPECT_TRUE(ReadBytes(ListPath()).contains("Total Download Time"));
            } else {
                EXPECT_FALSE(QFile::exists(ListPath())) << "a failed dump left a list";
            }
            break;
        default:
            break;
        }
    }

    // Every file in the program folder is whole: backups load, settings-record rows have every
    // column, journal lines read back, no write note outlives the write, no staging file is left.
    void CheckFiles() {
        const QDir backups(QDir(folder).filePath("backups"));
        for (const QString& name : backups.entryList(QDir::Files)) {
            clsInstrument loaded;
            EXPECT_TRUE(ImportSettingsFile(loaded, backups.filePath(name)))
                << "backup " << name.toStdString();
            EXPECT_EQ(loaded.SerialNo().trimmed(), record.SerialNo().trimmed()) << name.toStdString();
        }
        if (!backup.isEmpty()) {
            EXPECT_TRUE(QFile::exists(backup)) << "the write names a backup that is not there";
        }
        const QString settingsRecord = SettingsRecordPath(QString(), folder);
        const QByteArray rowBytes = ReadBytes(settingsRecord);
        EXPECT_TRUE(rowBytes.isEmpty() || rowBytes.endsWith('\n')) << "the last settings-record row was cut";
        const QStringList rows = QString::fromUtf8(rowBytes).split('\n', Qt::SkipEmptyParts);
        for (const QString& row : rows) {
            const bool whole = row.split(',').size() == SettingsRecordColumns ||
                               row.split(';').size() == SettingsRecordColumns;
            EXPECT_TRUE(whole) << "a settings-record row is not whole: " << row.left(80).toStdString();
        }
        const QStringList journal =
            QString::fromUtf8(ReadBytes(FleetJournalPath(folder))).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(ReadFleetJournal(folder).size(), journal.size()) << "a journal line does not read back";
        EXPECT_FALSE(FindWriteNote(folder, record.SerialNo())) << "the write note outlived the write";
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_FALSE(path.endsWith(".part")) << "a staging file was left: " << path.toStdString();
        }
    }

    // The operation is in the records or the journal once, with its outcome, unless the user was
    // told that its record could not be kept.
    // What the records and the journal hold for the instrument.
    QList<FleetEvent> Events() {
        QList<FleetEvent> events = ReadFleetJournal(folder);
        if (fault != Fault::DbUnreachable) {
            FleetStore store;
            EXPECT_TRUE(store.Open(FleetParseLocation(databasePath, nullptr))) << store.Error().toStdString();
            events += store.History(record.SerialNo().trimmed());
        }
        return events;
    }

    void CheckFleet(bool ok) {
        const QList<FleetEvent> events = Events();
        int found = 0;
        QSet<QString> ids;
        for (const FleetEvent& e : events) {
            EXPECT_FALSE(ids.contains(e.id)) << "an event both stored and waiting: " << e.id.toStdString();
            ids.insert(e.id);
            if (e.kind != c.kind || earlier.contains(e.id)) continue;
            ++found;
            EXPECT_EQ(e.ok, ok) << "the records say " << (e.ok ? "ok" : "failed");
        }
        const bool lost = std::any_of(told.begin(), told.end(), [](const QString& t) {
            return t.startsWith("cannot keep the record");
        });
        const int expected = c.op == Op::ReadAll && !ok ? 0 : 1; // a failed read names no instrument
        if (lost) {
            EXPECT_TRUE(DiskFault(fault)) << "a record lost without a full disk";
            EXPECT_LE(found, expected);
        } else {
            EXPECT_EQ(found, expected) << "operations recorded: " << found;
        }
        if (DatabaseFault(fault)) {
            EXPECT_FALSE(told.isEmpty()) << "the user was not told the records are away";
        }
    }

    OpCase c{};
    Fault fault{};
    QString folder;
    QString databasePath;
    std::unique_ptr<SmallDisk> disk;
    QStringList told;
    clsInstrument record;
    QJsonObject stateBefore;
    QSet<QString> earlier; // events of the operations before the one under test
    session::Outcome outcome;
    bool sent = false;
    bool filled = false;
    bool serverStopped = false;
    QString backup;
    float intendedAlarm = 0;
};

TEST_P(SessionFaultMatrix, NothingLostAndNothingHalfWrittenReportedAsSuccess) {
    ASSERT_TRUE(s->ReadAll(record).Ok());
    stateBefore = sim->stateJson();
    for (const FleetEvent& e : Events())
        earlier.insert(e.id);
    sim->clearCounters();

    Inject();
    const bool ok = Run();
    SCOPED_TRACE(outcome.message.toStdString());
    Lift();

    const bool lineFault = fault == Fault::LineQuiet || fault == Fault::LineRefuses;
    if (lineFault) {
        EXPECT_FALSE(ok) << "success on a line that failed";
        EXPECT_TRUE(sim->commandCount(QLatin1String(c.key).left(2)) > 0 || c.quietAfter > 0);
    }
    if (DatabaseFault(fault)) {
        EXPECT_TRUE(ok) << "the fleet records stopped the work";
    }
    if (DiskFault(fault) && !ok) {
        EXPECT_EQ(outcome.kind, session::OutcomeKind::FileError) << "a full disk reported as something else";
    }
    CheckInstrument(ok);
    CheckFiles();
    CheckFleet(ok);
}

INSTANTIATE_TEST_SUITE_P(Cells, SessionFaultMatrix,
                         ::testing::Combine(::testing::Range(0, int(std::size(kOps))),
                                            ::testing::ValuesIn(Faults())),
                         [](const auto& info) {
                             return std::string(kOps[std::get<0>(info.param)].name) + "_" +
                                    Name(std::get<1>(info.param));
                         });
