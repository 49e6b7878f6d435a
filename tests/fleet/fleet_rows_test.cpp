/*
 * Writes instrument settings to a settings-record CSV, reads the rows back with
 * ImportSettingsRecord and checks the events and problems it reports. The events are then stored
 * twice in a SQLite FleetStore to show that a repeated import adds nothing. FleetEventFromRecord
 * is checked for the changes it lists between two records. FleetParseLocation is run over a table
 * of URLs, and FleetChooseLocation over an explicit location, the KM17_DB variable and the folder
 * default. FixedClock pins the time that SetClock supplies for the tests that build events.
 */
#include "fleet/fleet_rows.h"
#include "fleet/fleet_store.h"
#include "fleet_support.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "records/records_support.h"
#include "records/settings_record.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets a clock that always returns 2024-05-06 12:00:00 for as long as the object lives; the
// destructor passes SetClock an empty function.
class FixedClock {
public:
    FixedClock() {
        SetClock([] { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); });
    }
    ~FixedClock() { SetClock({}); }
};

// Fills only gas channel 0 (CO, warning 25, alarm 50, one calibration and one bump date). Two
// records with the same serial then differ only in the cal limit passed in.
clsInstrument instrument(const QString& serial, qint16 calLimit) {
    clsInstrument r;
    r.setModelTyp("KR");
    r.setSpecNo("SPEC");
    r.setSerialNo(serial);
    r.setStationID("=ST");
    r.setUserID("U1");
    r.setCalLimit(calLimit);
    r.setBumpFunction(1);
    r.setBumpLimit(7);
    r.setGasName(0, "CO");
    r.setGasEnabled(0, true);
    r.setWarning(0, 25);
    r.setAlarm(0, 50);
    r.setCalibDate(0, ToDateTime(2024, 1, 2, 3, 4, 5));
    r.setCalibAfter(0, 20.9f);
    r.setBumpDates(0, ToDateTime(2024, 2, 3));
    return r;
}

// Three rows: SN9 at limit 30, SN10, then SN9 again at limit 60. The third row is the one checked
// as a write against SN9's earlier settings.
TEST(FleetImport, SettingsRecordRowsBecomeOperationsOnceUnderBothSeparators) {
    FixedClock clock;
    // The same file is written and imported under an English and a German locale, and both runs
    // must give the same events.
    for (const QLocale& locale : {EnglishLocale(), GermanLocale()}) {
        LocaleGuard guard(locale);
        RecordingMessages messages;
        QTemporaryDir dir;
        ASSERT_TRUE(WriteSettingsRecord(instrument("SN9", 30), 0, "", dir.path()));
        ASSERT_TRUE(WriteSettingsRecord(instrument("SN10", 30), 0, "", dir.path()));
        ASSERT_TRUE(WriteSettingsRecord(instrument("SN9", 60), 1, "", dir.path()));
        const QString path = SettingsRecordPath("", dir.path());

        const FleetImport import = ImportSettingsRecord(path);
        EXPECT_TRUE(import.problems.isEmpty()) << import.problems.join('\n').toStdString();
        // One event for each of the three data rows.
        ASSERT_EQ(import.events.size(), 3);
        const FleetEvent& write = import.events[2];
        EXPECT_EQ(write.kind, FleetOperation::Write);
        EXPECT_EQ(write.serialNo, "SN9");
        EXPECT_EQ(write.station, "=ST"); // the apostrophe that guards the CSV is not part of it
        EXPECT_EQ(write.gas, "CO");
        EXPECT_EQ(write.calLimitDays, 60);
        EXPECT_EQ(write.bumpLimitDays, 7);
        // Only the cal limit differs between SN9's two rows, so only that field is listed, going
        // from 30 to 60.
        EXPECT_EQ(write.changes, (QList<FleetSettingChange>{{"Cal.Interval(Days)", "30", "60"}}));
        // One calibration and one bump record, from channel 0's two dates.
        ASSERT_EQ(write.tests.size(), 2);
        // The calibration time must survive the CSV down to the second.
        EXPECT_EQ(write.tests[0].at, FromDateTime(ToDateTime(2024, 1, 2, 3, 4, 5)));

        FleetStore store;
        ASSERT_TRUE(store.Open(FleetParseLocation(dir.filePath("fleet.sqlite"), nullptr)));
        // Each pass imports the file again. The counts below hold only if the store treats the
        // second pass's events as already stored.
        for (int pass = 0; pass < 2; ++pass) // a second import of the same file adds nothing
            for (const FleetEvent& e : ImportSettingsRecord(path).events)
                ASSERT_TRUE(store.Record(e)) << store.Error().toStdString();
        // SN9 has two rows in the file, so it has two events. Its two test records are stored once
        // even though both rows repeat them.
        EXPECT_EQ(store.History("SN9").size(), 2);
        EXPECT_EQ(store.TestRecords("SN9").size(), 2);
        // SN9 and SN10.
        EXPECT_EQ(store.Instruments().size(), 2);
    }
}

TEST(FleetImport, RowsThatAreNoOperationAreNamed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QStringList header = SettingsRecordHeader();
    QStringList noSerial = SettingsRecordRow(instrument("", 30), 0);
    QStringList shortRow = SettingsRecordRow(instrument("SN1", 30), 0).mid(0, 20);
    f.write((header.join(',') + "\n" + noSerial.join(',') + "\n" + shortRow.join(',') + "\n").toUtf8());
    f.close();
    const FleetImport import = ImportSettingsRecord(path);
    EXPECT_TRUE(import.events.isEmpty()) << import.events.value(0).serialNo.toStdString();
    EXPECT_EQ(import.problems.size(), 2);
    EXPECT_TRUE(import.problems[0].contains("line 2"));

    // A file that does not exist is reported as a problem, not an empty success.
    EXPECT_FALSE(ImportSettingsRecord(dir.filePath("missing.csv")).problems.isEmpty());
}

// Only the alarm and the user ID differ, and the changes are expected with User ID before Alarm.
TEST(FleetImport, RecordEventListsWhatAWriteChanged) {
    FixedClock clock;
    const clsInstrument before = instrument("SN9", 30);
    clsInstrument after = before;
    after.setAlarm(0, 60);
    after.setUserID("U2");
    const FleetEvent e = FleetEventFromRecord(after, FleetOperation::Write, "km17setup", &before);
    EXPECT_EQ(e.serialNo, "SN9");
    EXPECT_EQ(e.program, "km17setup");
    EXPECT_FALSE(e.id.isEmpty());
    EXPECT_EQ(e.changes, (QList<FleetSettingChange>{{"User ID", "U1", "U2"}, {"Alarm", "50", "60"}}));
}

// A "sqlite:" prefix or a bare path means SQLite, and either postgres scheme means PostgreSQL. A
// host= query replaces the URL's host, and port is -1 when none is given. A missing database name,
// an unknown scheme or an empty SQLite path is an error.
TEST(FleetLocation, ChosenFromUrlEnvironmentOrDefault) {
    struct Case {
        const char* url;
        FleetLocation::Kind kind;
        const char* pathOrDatabase;
        const char* host;
        int port;
        bool error;
    };
    const Case cases[] = {
        {"sqlite:/tmp/a.sqlite", FleetLocation::Kind::Sqlite, "/tmp/a.sqlite", "", -1, false},
        {"/tmp/b.db", FleetLocation::Kind::Sqlite, "/tmp/b.db", "", -1, false},
        {"postgresql://u:p@db.local:5433/fleet", FleetLocation::Kind::Postgres, "fleet", "db.local", 5433,
         false},
        {"postgres://u@localhost/fleet?host=/run/pg", FleetLocation::Kind::Postgres, "fleet", "/run/pg", -1,
         false},
        {"postgresql://u@localhost/", FleetLocation::Kind::Postgres, "", "localhost", -1, true},
        {"mysql://u@h/x", FleetLocation::Kind::Sqlite, "", "", -1, true},
        {"sqlite:", FleetLocation::Kind::Sqlite, "", "", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const FleetLocation l = FleetParseLocation(c.url, &error);
        // The error text is set exactly in the cases that expect one.
        EXPECT_EQ(!error.isEmpty(), c.error);
        // The fields of a failed parse are not checked.
        if (c.error) continue;
        EXPECT_EQ(l.kind, c.kind);
        // SQLite keeps its file in path; PostgreSQL keeps its database name in database.
        EXPECT_EQ(l.kind == FleetLocation::Kind::Sqlite ? l.path : l.database, c.pathOrDatabase);
        EXPECT_EQ(l.host, c.host);
        EXPECT_EQ(l.port, c.port);
    }

    // The explicit location wins, then KM17_DB, then KM17_Fleet.sqlite inside the folder.
    qputenv("KM17_DB", "sqlite:/env.sqlite");
    EXPECT_EQ(FleetChooseLocation("/chosen.sqlite", "/folder", nullptr).path, "/chosen.sqlite");
    EXPECT_EQ(FleetChooseLocation("", "/folder", nullptr).path, "/env.sqlite");
    // Unset so the default case, and later tests, do not see the variable.
    qunsetenv("KM17_DB");
    EXPECT_EQ(FleetChooseLocation("", "/folder", nullptr).path, "/folder/KM17_Fleet.sqlite");
}

} // namespace
