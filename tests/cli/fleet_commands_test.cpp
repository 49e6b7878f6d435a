// km17ctl's fleet commands run as scripts run them, on a database in the test's program folder
// filled from settings-record files.
#include "model/datetime.h"
#include "model/instrument.h"
#include "records/settings_record.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the built km17ctl as a script would, with every run pointed at the test's temporary folder,
// and checks its exit status, standard output and standard error. AddRow writes settings-record
// rows with chosen calibration ages and limits, and Ctl imports them into the fleet database. The
// import has to come before history, due and export, which read that database. Serials reduces the
// JSON list that due prints to its serial numbers in order. The second test walks through bad
// arguments and expects each to end with its own status and a message that starts with "km17ctl:
// ".
struct CtlRun {
    int status = -1;
    QString out;
    QString err;
};

class FleetCommands : public ::testing::Test {
protected:
    // The program folder always goes before the caller's arguments. A run that crashes or is
    // killed reports status -1, so it can never pass for exit code 0.
    CtlRun Ctl(const QStringList& arguments) {
        QProcess p;
        p.start(QDir(KM17_CLI_BIN_DIR).filePath("km17ctl"), QStringList{"--folder", dir_.path()} + arguments);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Calibrated daysAgo and a half before now, with a calibration limit of limit days.
    void AddRow(const QString& serial, int daysAgo, qint16 limit, qint16 action) {
        clsInstrument r;
        r.setModelTyp("KR");
        r.setSerialNo(serial);
        r.setCalLimit(limit);
        r.setGasName(0, "CO");
        r.setGasEnabled(0, true);
        // Half a day more, so that whole days counted a few seconds later come out the same.
        r.setCalibDate(0, ToDateTime(QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-12 * 3600)));
        // Each call adds one row to the settings-record file named by SettingsRecordPath, which
        // the test then imports whole.
        ASSERT_TRUE(WriteSettingsRecord(r, action, "", dir_.path()));
    }

    // Output that is not a JSON array gives an empty list, so a broken run shows up as a mismatch
    // and not a crash.
    QStringList Serials(const QString& json) {
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array())
            out << v.toObject().value("serial").toString();
        return out;
    }

    QTemporaryDir dir_;
};

TEST_F(FleetCommands, ImportedRowsGiveHistoryDueAndExport) {
    AddRow("SN1", 100, 30, 0);
    AddRow("SN2", 10, 30, 0);
    AddRow("SN1", 100, 60, 1); // the limit raised: still overdue, by 40 days
    const QString csv = SettingsRecordPath("", dir_.path());
    // Importing the same file a second time still reports 3 rows. The history check below still
    // finds only two operations for SN1, so re-imported rows are not doubled.
    for (int pass = 0; pass < 2; ++pass) {
        const CtlRun import = Ctl({"fleet", "import", csv});
        ASSERT_EQ(import.status, 0) << import.err.toStdString();
        EXPECT_TRUE(import.out.contains("3 rows imported")) << import.out.toStdString();
    }

    const CtlRun history = Ctl({"--json", "history", "SN1"});
    ASSERT_EQ(history.status, 0) << history.err.toStdString();
    const QJsonArray ops =
        QJsonDocument::fromJson(history.out.toUtf8()).object().value("operations").toArray();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[1].toObject().value("operation").toString(), "write");
    const QJsonArray changes = ops[1].toObject().value("changes").toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toObject(),
              (QJsonObject{{"setting", "Cal.Interval(Days)"}, {"old", "30"}, {"new", "60"}}));
    EXPECT_TRUE(Ctl({"history", "SN1"}).out.contains("Cal.Interval(Days): 30 -> 60"));

    // SN1 was calibrated 100.5 days ago against a 60-day limit, which makes it 40 days overdue.
    // SN2 was calibrated 10.5 days ago against a 30-day limit, so it falls due in about 19 days.
    // SN2 therefore appears only when --within 30 widens the window.
    EXPECT_EQ(Serials(Ctl({"--json", "due"}).out), QStringList{"SN1"});
    EXPECT_EQ(Serials(Ctl({"due", "--within", "30", "--json"}).out), (QStringList{"SN1", "SN2"}));
    EXPECT_TRUE(Ctl({"due"}).out.contains("overdue 40"));

    const QString exported = dir_.filePath("all.csv");
    ASSERT_EQ(Ctl({"fleet", "export", exported}).status, 0);
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exported lines end in CRLF, and four such endings are expected for the three imported
    // rows.
    EXPECT_EQ(f.readAll().count("\r\n"), 4);
}

TEST_F(FleetCommands, MistakesEndWithTheirStatus) {
    const auto cylinder = [](const QString& lot, const QString& gas, const QString& unit) {
        return QStringList{"cylinder", "add",    lot,  "--gas",     gas,         "--conc",
                           "50",       "--unit", unit, "--expires", "2030-01-31"};
    };
    const struct {
        QStringList arguments;
        int status;
        // The default is an empty string, which every message contains, so cases without it check
        // only the status and the prefix.
        QString says = {}; // part of the message
    } cases[] = {
        {{"history"}, 2},
        {{"history", "NOPE"}, 3},
        {{"due", "--within", "-1"}, 2},
        {{"--port", "/dev/null", "due"}, 2},
        {{"--db", "mysql://h/x", "due"}, 2},
        {{"--db", "/no/such/folder/x.sqlite", "due"}, 3},
        {{"fleet", "import", "/no/such/file.csv"}, 3},
        {{"fleet", "frobnicate"}, 2},
        // What one database would refuse is refused before either is opened.
        {cylinder(QString(65, 'L'), "CO", "ppm"), 2, "a lot number takes at most 64 characters"},
        {cylinder("L-1", QString(65, 'G'), "ppm"), 2, "--gas takes at most 64 characters"},
        {cylinder("L-1", "CO", QString(17, 'u')), 2, "--unit takes at most 16 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.startsWith("km17ctl: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

} // namespace
