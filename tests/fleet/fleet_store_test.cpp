/*
 * Runs FleetStore and FleetRecorder against every backend that TestBackends yields, using the
 * FleetDbTest fixture's Location and scratch folder dir_. FleetStoreTest opens store_ in SetUp.
 * Its Sql helper alters the same database through a separate, named Qt connection, to fake newer
 * or older schemas. The store tests cover recording, duplicates, test records, identity, the due
 * list, failed transactions, schema migration, the cylinder register, calibrations and CSV export.
 * The recorder tests make the database fail or be unreachable, and check that events wait in the
 * journal and are later stored exactly once, even with two writer processes at once.
 */
#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"
#include "fleet_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// One fixed instant, so event times compare exactly.
const QDateTime T0(QDate(2024, 3, 1), QTime(9, 0, 0));

// day(n) is n days after 2024-01-01 at 10:00; for example day(40) is 2024-02-10 10:00.
QDateTime day(int n) {
    return QDateTime(QDate(2024, 1, 1).addDays(n), QTime(10, 0, 0));
}

class FleetStoreTest : public FleetDbTest {
protected:
    // Returns early when the base SetUp failed fatally, so no Open is attempted then.
    void SetUp() override {
        FleetDbTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store_.Open(Location())) << store_.Error().toStdString();
    }
    // Runs one statement on the store's database through a connection of its own.
    void Sql(const QString& statement) {
        // The QSqlDatabase handle lives in an inner block so that no copy is left when
        // removeDatabase drops the named connection. The port is set only when positive, because
        // -1 means none was given.
        const FleetLocation l = Location();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(
                l.kind == FleetLocation::Kind::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                QStringLiteral("fleet-test-sql"));
            db.setDatabaseName(l.kind == FleetLocation::Kind::Sqlite ? l.path : l.database);
            db.setHostName(l.host);
            if (l.port > 0) db.setPort(l.port);
            db.setUserName(l.user);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fleet-test-sql"));
    }
    // Opened in SetUp for every test of this suite.
    FleetStore store_;
};

// A failed write must come back with its flag, its message and its changes in the order given,
// including a value that contains a comma. Station ST1 and user U7 are what SampleEvent supplies.
TEST_P(FleetStoreTest, OperationComesBackWithItsChangesInOrder) {
    FleetEvent e = SampleEvent("SN1", T0, FleetOperation::Write);
    e.ok = false;
    e.message = "refused: AL";
    e.changes = {{"Warning", "50", "60"}, {"Alarm", "100", "150"}, {"User ID", "", "A,B"}};
    e.snapshot = {{"Warning", "60"}};
    ASSERT_TRUE(store_.Record(e)) << store_.Error().toStdString();

    const QList<FleetEvent> h = store_.History("SN1");
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].id, e.id);
    EXPECT_EQ(h[0].kind, FleetOperation::Write);
    EXPECT_EQ(h[0].at, T0);
    EXPECT_FALSE(h[0].ok);
    EXPECT_EQ(h[0].message, "refused: AL");
    EXPECT_EQ(h[0].station, "ST1");
    EXPECT_EQ(h[0].userId, "U7");
    EXPECT_EQ(h[0].changes, e.changes);
    EXPECT_TRUE(store_.History("SN2").isEmpty());
}

// The second Record of the same event still returns true, but it adds no row.
TEST_P(FleetStoreTest, SameEventTwiceIsStoredOnce) {
    const FleetEvent e = SampleEvent("SN1", T0);
    ASSERT_TRUE(store_.Record(e));
    ASSERT_TRUE(store_.Record(e)) << store_.Error().toStdString();
    EXPECT_EQ(store_.History("SN1").size(), 1);
}

// a and b carry the same two test records, so those are stored once; old adds a third. Its day-5
// calibration must not replace day 30 as the last one. The earliest and latest event times, day 10
// and day 41, become firstSeen and lastSeen.
TEST_P(FleetStoreTest, TestRecordsKeptOncePerInstrumentDate) {
    FleetEvent a = SampleEvent("SN1", day(40));
    a.tests = {{FleetTestRecord::Kind::Calibration, day(30), "20.9", "before 20.0"},
               {FleetTestRecord::Kind::Bump, day(35), "1", ""}};
    FleetEvent b = SampleEvent("SN1", day(41)); // the same records read again
    b.tests = a.tests;
    // Older rows brought in later (an import) must not turn the last dates back.
    FleetEvent old = SampleEvent("SN1", day(10));
    old.tests = {{FleetTestRecord::Kind::Calibration, day(5), "20.8", ""}};
    for (const FleetEvent& e : {a, b, old})
        ASSERT_TRUE(store_.Record(e)) << store_.Error().toStdString();

    EXPECT_EQ(store_.TestRecords("SN1").size(), 3);
    const QList<FleetInstrument> list = store_.Instruments();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].lastCalibration, day(30));
    EXPECT_EQ(list[0].lastBump, day(35));
    EXPECT_EQ(list[0].firstSeen, day(10));
    EXPECT_EQ(list[0].lastSeen, day(41));
}

// older is recorded after newer but does not take the limit back to 30. The newest event, bare,
// has an empty gas and model, and these do not blank what the earlier events supplied.
TEST_P(FleetStoreTest, IdentityAndLimitsFollowTheNewestEvent) {
    FleetEvent newer = SampleEvent("SN1", day(20));
    newer.gas = "H2S";
    newer.calLimitDays = 90;
    FleetEvent older = SampleEvent("SN1", day(10));
    older.calLimitDays = 30;
    FleetEvent bare = SampleEvent("SN1", day(30), FleetOperation::PowerOff); // nothing read
    bare.model.clear();
    bare.gas.clear();
    for (const FleetEvent& e : {newer, older, bare})
        ASSERT_TRUE(store_.Record(e));
    const FleetInstrument i = store_.Instruments().value(0);
    EXPECT_EQ(i.gas, "H2S");
    EXPECT_EQ(i.model, "KR");
    EXPECT_EQ(i.calLimitDays, 90);
    EXPECT_FALSE(i.bumpLimitDays.has_value());
}

// With a 10-day window from day 100, anything due by day 110 is listed. OVERDUE is due on day 90
// (60+30). SOON is due on day 105 (75+30), and its bump limit of 0 is never due. LATER is due on
// day 115 and day 129. BUMP's bump is due on day 99 (98+1). NODATE has no date and is listed first
// without one. NOLIMIT has a limit of 0 and is never listed.
TEST_P(FleetStoreTest, DueListsOverdueAndSoonDueOnly) {
    struct Case {
        const char* serial;
        std::optional<int> calLimit;
        int calDay; // -1: no date reported
        std::optional<int> bumpLimit;
        int bumpDay;
    };
    // Now is day 100; within 10 days reaches day 110.
    const Case cases[] = {
        {"OVERDUE", 30, 60, std::nullopt, -1}, // due day 90
        {"SOON", 30, 75, 0, 99},               // due day 105; bump limit 0: never due
        {"LATER", 30, 85, 30, 99},             // due day 115 and 129
        {"BUMP", 365, 99, 1, 98},              // bump due day 99
        {"NODATE", 30, -1, std::nullopt, -1},  // a limit and no date: listed without one
        {"NOLIMIT", 0, 1, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        FleetEvent e = SampleEvent(c.serial, day(99));
        e.calLimitDays = c.calLimit;
        e.bumpLimitDays = c.bumpLimit;
        // A day of -1 adds no test record of that kind.
        if (c.calDay >= 0) e.tests.append({FleetTestRecord::Kind::Calibration, day(c.calDay), "", ""});
        if (c.bumpDay >= 0) e.tests.append({FleetTestRecord::Kind::Bump, day(c.bumpDay), "", ""});
        ASSERT_TRUE(store_.Record(e));
    }
    QStringList got;
    for (const FleetDue& d : store_.Due(10, day(100)))
        got << QStringLiteral("%1 %2 %3")
                   .arg(d.instrument.serialNo,
                        d.what == FleetTestRecord::Kind::Bump ? QStringLiteral("bump")
                                                              : QStringLiteral("cal"),
                        d.dueAt.isValid() ? d.dueAt.date().toString(Qt::ISODate) : QStringLiteral("-"));
    // Undated entries come first, then the rest by due date: 90, 99, 105.
    EXPECT_EQ(got, (QStringList{"NODATE cal -", "OVERDUE cal " + day(90).date().toString(Qt::ISODate),
                                "BUMP bump " + day(99).date().toString(Qt::ISODate),
                                "SOON cal " + day(105).date().toString(Qt::ISODate)}));
    // With no window, only entries due by day 100 itself remain: NODATE, OVERDUE (day 90) and BUMP
    // (day 99); SOON, due on day 105, drops out.
    EXPECT_EQ(store_.Due(0, day(100)).size(), 3);
}

TEST_P(FleetStoreTest, DueKeepsTheInstrumentsTimeOfDayToTheSecond) {
    // Calibrated 2024-01-10 08:15:42 with a 30-day limit: due 2024-02-09 08:15:42, not a day or a
    // second either side.
    const QDateTime calibrated(QDate(2024, 1, 10), QTime(8, 15, 42));
    const QDateTime due = calibrated.addDays(30);
    FleetEvent e = SampleEvent("SN1", calibrated);
    e.calLimitDays = 30;
    e.tests = {{FleetTestRecord::Kind::Calibration, calibrated, "", ""}};
    ASSERT_TRUE(store_.Record(e));

    // The due instant itself counts, one second earlier does not, and a one-day window from the
    // day before reaches it.
    const QList<FleetDue> atDue = store_.Due(0, due);
    ASSERT_EQ(atDue.size(), 1);
    EXPECT_EQ(atDue[0].dueAt, due);
    EXPECT_EQ(atDue[0].instrument.lastCalibration, calibrated);
    EXPECT_TRUE(store_.Due(0, due.addSecs(-1)).isEmpty());
    EXPECT_EQ(store_.Due(1, due.addDays(-1)).size(), 1);
}

// A before-commit hook that returns false makes the commit fail. Neither the event, its change nor
// its test record may be left behind. Once the hook is cleared, the same event stores with its
// single change, which shows that no leftover row blocks it.
TEST_P(FleetStoreTest, FailedTransactionLeavesNothing) {
    FleetEvent e = SampleEvent("SN1", T0, FleetOperation::Write);
    e.changes = {{"Alarm", "1", "2"}};
    e.tests = {{FleetTestRecord::Kind::Calibration, day(3), "", ""}};
    store_.SetBeforeCommit([] { return false; });
    EXPECT_FALSE(store_.Record(e));
    EXPECT_FALSE(store_.Error().isEmpty());
    store_.SetBeforeCommit({});
    EXPECT_TRUE(store_.Instruments().isEmpty());
    EXPECT_TRUE(store_.History("SN1").isEmpty());
    EXPECT_TRUE(store_.TestRecords("SN1").isEmpty());
    ASSERT_TRUE(store_.Record(e)) << store_.Error().toStdString();
    EXPECT_EQ(store_.History("SN1").value(0).changes.size(), 1);
}

// The schema versions are rows of fleet_schema. A row one version above the program's makes Open
// fail with that message and leaves the store closed. Once the row is deleted, the same object
// opens and finds the earlier event.
TEST_P(FleetStoreTest, SchemaMigratesOnceAndRefusesANewerOne) {
    ASSERT_TRUE(store_.Record(SampleEvent("SN1", T0)));
    EXPECT_EQ(store_.Version(), FleetSchemaVersion);
    store_.Close();

    FleetStore again; // opening an up-to-date database changes nothing
    ASSERT_TRUE(again.Open(Location())) << again.Error().toStdString();
    EXPECT_EQ(again.History("SN1").size(), 1);
    again.Close();

    Sql(QStringLiteral("INSERT INTO fleet_schema (version, applied) VALUES (%1, 'later')")
            .arg(FleetSchemaVersion + 1));
    FleetStore old;
    EXPECT_FALSE(old.Open(Location()));
    EXPECT_TRUE(old.Error().contains("newer than this program")) << old.Error().toStdString();
    EXPECT_FALSE(old.IsOpen());
    Sql(QStringLiteral("DELETE FROM fleet_schema WHERE version = %1").arg(FleetSchemaVersion + 1));
    ASSERT_TRUE(old.Open(Location()));
    EXPECT_EQ(old.History("SN1").size(), 1);
}

// A database of the first schema, with its rows, gains the cylinder register on open.
TEST_P(FleetStoreTest, FirstSchemaGainsTheCylinderRegisterKeepingItsRows) {
    ASSERT_TRUE(store_.Record(SampleEvent("SN1", T0)));
    store_.Close();
    // Dropping the calibrations and cylinders tables and every version row above 1 leaves a
    // first-schema database with its event. Open must bring it to the current version without
    // losing that row.
    Sql(QStringLiteral("DROP TABLE calibrations"));
    Sql(QStringLiteral("DROP TABLE cylinders"));
    Sql(QStringLiteral("DELETE FROM fleet_schema WHERE version > 1"));
    FleetStore again;
    ASSERT_TRUE(again.Open(Location())) << again.Error().toStdString();
    EXPECT_EQ(again.Version(), FleetSchemaVersion);
    EXPECT_EQ(again.History("SN1").size(), 1);
    EXPECT_TRUE(again.SaveCylinder({"L1", "CO", 50, "ppm", QDate(2027, 6, 30)}))
        << again.Error().toStdString();
}

// Saving lot A-1 a second time replaces its entry instead of adding one. Looking up an unknown lot
// or an empty one gives nothing.
TEST_P(FleetStoreTest, CylinderRegisterAddsReplacesAndLooksUp) {
    const FleetCylinder b{"B-2", "H2S", 25.5, "ppm", QDate(2026, 1, 31)};
    ASSERT_TRUE(store_.SaveCylinder({"A-1", "CO", 50, "ppm", QDate(2027, 6, 30)}))
        << store_.Error().toStdString();
    ASSERT_TRUE(store_.SaveCylinder(b));
    const FleetCylinder edited{"A-1", "CO", 100, "ppm", QDate(2028, 1, 1)};
    ASSERT_TRUE(store_.SaveCylinder(edited)) << store_.Error().toStdString();
    EXPECT_EQ(store_.Cylinders(), (QList<FleetCylinder>{edited, b}));
    EXPECT_EQ(store_.Cylinder("B-2"), b);
    EXPECT_FALSE(store_.Cylinder("C-3").has_value());
    EXPECT_FALSE(store_.Cylinder("").has_value());
    // The longest texts the input check lets through fit the columns of either database.
    const FleetCylinder longest{QString(kCylinderLotMax, 'L'), QString(kCylinderGasMax, 'G'), 1,
                                QString(kCylinderUnitMax, 'U'), QDate(2027, 6, 30)};
    // The kCylinder*Max lengths are the most the check allows, and they must store and read back
    // unshortened.
    ASSERT_FALSE(FleetCylinderOverLong(longest));
    ASSERT_TRUE(store_.SaveCylinder(longest)) << store_.Error().toStdString();
    EXPECT_EQ(store_.Cylinder(longest.lot), longest);
}

// A certificate made later shows what the calibration was done with, even after the cylinder's
// entry in the register was edited.
TEST_P(FleetStoreTest, CalibrationsKeepWhatTheyWereDoneWith) {
    // Calibrations returns only the zero and span events, in time order, and skips the plain event
    // at T0+60. The span keeps the cylinder as it stood when recorded (50 ppm), even though the
    // register now says 60 ppm. A limit of 0 comes back as 0.
    const FleetCylinder cylinder{"A-1", "CO", 50, "ppm", QDate(2027, 6, 30)};
    ASSERT_TRUE(store_.SaveCylinder(cylinder));
    FleetEvent zero = SampleEvent("SN1", T0, FleetOperation::Zero);
    zero.calLimitDays = 90;
    zero.calibration =
        FleetCalibration{std::nullopt, "CO", "ppm", "500", "25", "50", "200", "25", QDateTime(), "", ""};
    FleetEvent span = SampleEvent("SN1", T0.addSecs(120), FleetOperation::Span);
    span.ok = false;
    span.calLimitDays = 0;
    span.calibration =
        FleetCalibration{cylinder, "CO", "ppm", "500", "25", "50", "-----", "25", day(60), "47.5", "50"};
    for (const FleetEvent& e : {zero, span, SampleEvent("SN1", T0.addSecs(60))})
        ASSERT_TRUE(store_.Record(e)) << store_.Error().toStdString();
    ASSERT_TRUE(store_.SaveCylinder({"A-1", "CO", 60, "ppm", QDate(2029, 1, 1)}));

    const QList<FleetEvent> c = store_.Calibrations("SN1");
    ASSERT_EQ(c.size(), 2) << store_.Error().toStdString();
    EXPECT_EQ(c[0].id, zero.id);
    EXPECT_EQ(c[0].calibration, zero.calibration);
    EXPECT_EQ(c[0].calLimitDays, 90);
    EXPECT_EQ(c[1].id, span.id);
    EXPECT_EQ(c[1].kind, FleetOperation::Span);
    EXPECT_FALSE(c[1].ok);
    EXPECT_EQ(c[1].calibration, span.calibration);
    EXPECT_EQ(c[1].calLimitDays, 0);
    EXPECT_EQ(c[1].userId, "U7");
    EXPECT_EQ(c[1].specNo, "S-1");
    EXPECT_TRUE(store_.Calibrations("SN2").isEmpty());

    // An event that waited in the journal keeps the same details.
    EXPECT_EQ(FleetEventFromJson(FleetEventToJson(span)), span);
    EXPECT_EQ(FleetEventFromJson(FleetEventToJson(zero)), zero);
}

// The export is a header plus one line for each event, ended by CRLF. A user ID beginning with "="
// gets a leading apostrophe. A change text containing a comma is quoted.
TEST_P(FleetStoreTest, ExportKeepsTextsAsText) {
    FleetEvent e = SampleEvent("SN1", T0, FleetOperation::Write);
    e.userId = "=1+1";
    e.changes = {{"Station ID", "A", "B,C"}};
    ASSERT_TRUE(store_.Record(e));
    ASSERT_TRUE(store_.Record(SampleEvent("SN2", T0.addSecs(60), FleetOperation::Zero)));
    const QString path = dir_.filePath("out.csv");
    ASSERT_TRUE(store_.ExportCsv(path)) << store_.Error().toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(",SN1,KR,CO,S-1,write,km17ctl,ST1,'=1+1,ok,,\"Station ID: A -> B,C\""))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(",SN2,") && lines[2].contains(",zero,"));
    // Exporting to a folder path must fail rather than report success.
    EXPECT_FALSE(store_.ExportCsv(dir_.path())); // a folder is no file to write
}

// Unlike FleetStoreTest, opens nothing in SetUp; each test builds its own FleetRecorder.
class FleetRecorderTest : public FleetDbTest {};

// The database fails in the middle of an operation: the event waits in the journal, the user
// is told once, and the next connection writes it; an event that did reach the database before
// the failure was noticed is not stored twice.
TEST_P(FleetRecorderTest, DatabaseLostMidOperationLosesAndDoublesNothing) {
    const QString folder = dir_.filePath("program");
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList told;
    FleetRecorder recorder(Location(), folder, [&](const QString& m) { told << m; });
    const FleetEvent a = SampleEvent("SN1", T0);
    ASSERT_EQ(recorder.Record(a), FleetRecorder::Result::Stored);

    const bool realServer = GetParam() == Backend::Postgres;
    // On PostgreSQL this stops the real server; on SQLite it only makes this commit fail.
    recorder.Store().SetBeforeCommit([&] { return realServer ? ServerCommand("KM17_TEST_PG_STOP") : false; });
    FleetEvent b = SampleEvent("SN1", T0.addSecs(10), FleetOperation::Write);
    b.changes = {{"Alarm", "100", "150"}};
    EXPECT_EQ(recorder.Record(b), FleetRecorder::Result::Journaled);
    recorder.Store().SetBeforeCommit({});
    const FleetEvent c = SampleEvent("SN1", T0.addSecs(20), FleetOperation::Clock);
    // On SQLite the next commit would succeed, so c is recorded only after d.
    if (realServer) {
        EXPECT_EQ(recorder.Record(c), FleetRecorder::Result::Journaled); // still down
    }
    EXPECT_EQ(told.size(), 1);
    // Counts b, and on PostgreSQL also c.
    ASSERT_EQ(ReadFleetJournal(folder).size(), realServer ? 2 : 1);
    // As if the commit of a had come through but its answer had not.
    ASSERT_TRUE(AppendFleetJournal(folder, {a}));

    if (realServer) {
        ASSERT_TRUE(ServerCommand("KM17_TEST_PG_START"));
    }
    const FleetEvent d = SampleEvent("SN1", T0.addSecs(30), FleetOperation::Span);
    ASSERT_EQ(recorder.Record(d), FleetRecorder::Result::Stored) << recorder.Error().toStdString();
    if (!realServer) {
        ASSERT_EQ(recorder.Record(c), FleetRecorder::Result::Stored);
    }
    // The journal file is removed once everything in it is stored.
    EXPECT_FALSE(QFile::exists(FleetJournalPath(folder)));

    FleetStore check;
    ASSERT_TRUE(check.Open(Location()));
    QStringList ids;
    for (const FleetEvent& e : check.History("SN1"))
        ids << e.id;
    // History comes back in time order, T0 to T0+30, with each id once.
    EXPECT_EQ(ids, (QStringList{a.id, b.id, c.id, d.id}));
    EXPECT_EQ(check.History("SN1").value(1).changes, b.changes);
    // Recovery adds no second message for the user.
    EXPECT_EQ(told.size(), 1);
}

// The location points at a SQLite file inside a missing folder, or at a PostgreSQL database that
// does not exist. Every event is journaled, the user is told once, and a recorder on the real
// location replays all three.
TEST_P(FleetRecorderTest, UnreachableDatabaseKeepsEveryEventInTheJournal) {
    const QString folder = dir_.path();
    FleetLocation nowhere = Location();
    if (nowhere.kind == FleetLocation::Kind::Sqlite)
        nowhere.path = dir_.filePath("missing/folder/fleet.sqlite");
    else
        nowhere.database = "no_such_database";
    QStringList told;
    FleetRecorder recorder(nowhere, folder, [&](const QString& m) { told << m; });
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(recorder.Record(SampleEvent("SN1", T0.addSecs(n))), FleetRecorder::Result::Journaled);
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(ReadFleetJournal(folder).size(), 3);

    FleetRecorder later(Location(), folder);
    EXPECT_TRUE(later.Replay());
    EXPECT_EQ(later.Store().History("SN1").size(), 3);
}

TEST_P(FleetRecorderTest, TwoProcessesRecordingAtOnceLoseNoRow) {
    {
        // The database is created before the writers start, so neither of them creates the schema.
        FleetStore create; // both start on an existing database, as after the first run
        ASSERT_TRUE(create.Open(Location()));
    }
    const int count = 150;
    QProcess one, two;
    for (auto [p, prefix] : {std::pair{&one, "A"}, std::pair{&two, "B"}}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each writer gets the URL, the scratch folder, its own prefix and the count.
        p->start(KM17_FLEET_WRITER, {Url(), dir_.path(), prefix, QString::number(count)});
    }
    for (QProcess* p : {&one, &two}) {
        // Waits up to two minutes for each process.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    FleetStore check;
    ASSERT_TRUE(check.Open(Location()));
    EXPECT_EQ(check.History("SHARED").size(), count);
    EXPECT_EQ(check.Instruments().size(), count + 1);
    EXPECT_EQ(check.TestRecords("SHARED").size(), 1);
    // No journal file is left in the shared folder.
    EXPECT_FALSE(QFile::exists(FleetJournalPath(dir_.path())));
}

// Both suites run once per backend, and BackendName names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, FleetStoreTest, ::testing::ValuesIn(TestBackends()), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, FleetRecorderTest, ::testing::ValuesIn(TestBackends()), BackendName);

} // namespace
