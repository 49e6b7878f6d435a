// The long fleet-records operations with the database going away in the middle: on SQLite the
// commit fails; on PostgreSQL the real server is stopped, mid-transaction or before a read. Every
// time the operation says it failed, nothing of it is half-stored, nothing waiting is lost, and
// once the database is back, doing it again stores each row exactly once.
#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"
#include "fleet_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <csignal>
#include <sys/resource.h>

namespace {

const QDateTime T0(QDate(2024, 3, 1), QTime(9, 0, 0));

QList<FleetEvent> Events(int count) {
    QList<FleetEvent> out;
    for (int n = 0; n < count; ++n) {
        FleetEvent e = SampleEvent(n % 2 ? "SN2" : "SN1", T0.addSecs(n), FleetOperation::Write);
        e.changes = {{"Alarm", QString::number(100 + n), QString::number(101 + n)}};
        e.tests = {{FleetTestRecord::Kind::Calibration, T0.addDays(-n), "OK", "before 0"}};
        e.calLimitDays = 30;
        out << e;
    }
    return out;
}

QStringList Ids(const QList<FleetEvent>& events) {
    QStringList out;
    for (const FleetEvent& e : events)
        out << e.id;
    out.sort();
    return out;
}

class FleetFaultMatrix : public FleetDbTest {
protected:
    bool RealServer() const { return GetParam() == Backend::Postgres; }

    // Stops the database at the next commit: the PostgreSQL server itself, and on SQLite (which
    // has no server) a commit that fails.
    void StopAtCommit(FleetStore& store, int commit = 1) {
        store.SetBeforeCommit([this, commit, seen = 0]() mutable {
            if (++seen != commit) return true;
            return RealServer() ? Stop() : false;
        });
    }
    bool Stop() {
        stopped_ = ServerCommand("KM17_TEST_PG_STOP");
        return stopped_;
    }
    void Restart() {
        if (stopped_) {
            ASSERT_TRUE(ServerCommand("KM17_TEST_PG_START"));
        }
        stopped_ = false;
    }
    void TearDown() override {
        if (stopped_) ServerCommand("KM17_TEST_PG_START");
    }

    QStringList Stored() {
        FleetStore check;
        EXPECT_TRUE(check.Open(Location())) << check.Error().toStdString();
        QList<FleetEvent> all = check.History("SN1") + check.History("SN2");
        return Ids(all);
    }

    bool stopped_ = false;
};

// An import is one transaction: stopped at its commit, it stores none of its rows and says so;
// imported again once the database is back, every row is there once.
TEST_P(FleetFaultMatrix, ImportStoppedAtItsCommitStoresNoneAndAgainStoresAllOnce) {
    const QList<FleetEvent> rows = Events(40);
    {
        FleetStore store;
        ASSERT_TRUE(store.Open(Location()));
        ASSERT_TRUE(store.Record(rows[0])); // an earlier import of part of the file
        StopAtCommit(store);
        EXPECT_FALSE(store.RecordAll(rows));
        EXPECT_FALSE(store.Error().isEmpty());
    }
    Restart();
    EXPECT_EQ(Stored(), Ids({rows[0]}));
    FleetStore again;
    ASSERT_TRUE(again.Open(Location()));
    ASSERT_TRUE(again.RecordAll(rows)) << again.Error().toStdString();
    EXPECT_EQ(Stored(), Ids(rows));
}

// The journal's replay stores one event at a time; stopped at the third, the first two are
// stored, the rest wait in the journal, and the next replay stores them, none twice.
TEST_P(FleetFaultMatrix, ReplayStoppedHalfWayKeepsTheRestAndDoublesNothing) {
    const QString folder = dir_.filePath("program");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QList<FleetEvent> waiting = Events(6);
    ASSERT_TRUE(AppendFleetJournal(folder, waiting));
    {
        QStringList told;
        FleetRecorder recorder(Location(), folder, [&](const QString& m) { told << m; });
        ASSERT_TRUE(recorder.Store().Open(Location()));
        StopAtCommit(recorder.Store(), 3);
        EXPECT_FALSE(recorder.Replay());
        EXPECT_EQ(told.size(), 1);
    }
    const QList<FleetEvent> kept = ReadFleetJournal(folder);
    EXPECT_EQ(kept, waiting.mid(2)) << "the journal lost or reordered events";
    Restart();
    EXPECT_EQ(Stored(), Ids(waiting.mid(0, 2)));

    FleetRecorder later(Location(), folder);
    EXPECT_TRUE(later.Replay()) << later.Error().toStdString();
    EXPECT_FALSE(QFile::exists(FleetJournalPath(folder)));
    EXPECT_EQ(Stored(), Ids(waiting));
}

// Reads on a server that went away fail with an error instead of an empty success, and an export
// leaves the file it would have replaced as it was.
TEST_P(FleetFaultMatrix, ReadsOnAStoppedServerFailAndTheExportKeepsTheOldFile) {
    if (!RealServer()) GTEST_SKIP() << "a SQLite file has no server to stop";
    FleetStore store;
    ASSERT_TRUE(store.Open(Location()));
    ASSERT_TRUE(store.RecordAll(Events(4)));
    const QString exported = dir_.filePath("fleet.csv");
    {
        QFile old(exported);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export\r\n");
    }
    ASSERT_TRUE(Stop());

    const struct {
        const char* what;
        std::function<bool()> failed; // true when the read failed and said so
    } reads[] = {
        {"instruments", [&] { return store.Instruments().isEmpty() && !store.Error().isEmpty(); }},
        {"history", [&] { return store.History("SN1").isEmpty() && !store.Error().isEmpty(); }},
        {"test records", [&] { return store.TestRecords("SN1").isEmpty() && !store.Error().isEmpty(); }},
        {"due", [&] { return store.Due(400, T0).isEmpty() && !store.Error().isEmpty(); }},
        {"export", [&] { return !store.ExportCsv(exported) && !store.Error().isEmpty(); }},
    };
    for (const auto& r : reads)
        EXPECT_TRUE(r.failed()) << r.what << ": an empty success on a stopped server";
    QFile old(exported);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the previous export\r\n");
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The journal is what keeps an event while the database is away, so a line in it is whole or not
// there: an append the disk cannot take leaves the journal as it was (and says so), and a line a
// crash cut short never swallows the event appended after it.
TEST(FleetJournal, AppendIsWholeOrNothingAndSurvivesACutLine) {
    QTemporaryDir dir;
    const QList<FleetEvent> events = Events(3);
    const QString path = FleetJournalPath(dir.path());
    const struct {
        const char* what;
        QByteArray before; // the journal as the last run left it
        rlim_t room;       // bytes the file may grow by, as on a disk about to be full
    } cases[] = {
        {"a disk that takes part of the line", {}, 200},
        {"a line cut short by a crash", R"({"id":"cut","serial":"SN1","kind":"re)", 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before.isEmpty()) {
            ASSERT_GT(QJsonDocument(FleetEventToJson(events[1])).toJson(QJsonDocument::Compact).size(),
                      c.room);
        }
        QFile::remove(path);
        ASSERT_TRUE(AppendFleetJournal(dir.path(), {events[0]}));
        if (!c.before.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.before);
        }
        const qint64 size = QFileInfo(path).size();
        bool appended = false;
        {
            // No file may grow past the limit while it stands; a write beyond fails with EFBIG.
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            const auto handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = saved;
            limit.rlim_cur = rlim_t(size) + c.room;
            setrlimit(RLIMIT_FSIZE, &limit);
            QString error;
            appended = AppendFleetJournal(dir.path(), {events[1]}, &error);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
            if (!appended) {
                EXPECT_FALSE(error.isEmpty());
                EXPECT_EQ(QFileInfo(path).size(), size) << "a failed append left part of its line";
            }
        }
        ASSERT_TRUE(AppendFleetJournal(dir.path(), {events[2]}));
        QList<FleetEvent> expected{events[0]};
        if (appended) expected << events[1];
        expected << events[2];
        EXPECT_EQ(ReadFleetJournal(dir.path()), expected) << "an event appended as kept does not read back";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetFaultMatrix, ::testing::ValuesIn(TestBackends()), BackendName);

} // namespace
