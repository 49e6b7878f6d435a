// km17ctl setting the clock and calibrating, with and without a cylinder of the register.
#include "km17ctl_fixture.h"

#include <QDate>
#include <QJsonArray>

namespace e2e {

// A single KR simulator takes clock, zero and span in turn; the clock argument is echoed back with
// slashes and a space between date and time.
TEST_F(Km17ctl, ClockZeroAndSpanReachTheInstrument) {
    StartSim({"--model", "KR", "--zero-sub", "1"});
    Outcome run = OnPort({"clock", "2024-05-06T07:08:09"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "instrument clock set to 2024/05/06 07:08:09\n");
    run = OnPort({"zero"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "zero calibration succeeded\n");
    run = OnPort({"span", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject span = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // Only the date and hour are compared, because the instrument's clock keeps running after it
    // is set.
    EXPECT_TRUE(span["CalibDate"].toString().startsWith("2024/05/06 07:")) << run.out.toStdString();

    const QJsonObject state = StopSim();
    EXPECT_TRUE(state["Clock"].toString().startsWith("2024-05-06 07:"))
        << state["Clock"].toString().toStdString();
    EXPECT_TRUE(state["CalibDate"].toString().startsWith("2024-05-06 07:"));
}

TEST_F(Km17ctl, FailedCalibrationsReportTheInstrumentsStatus) {
    // The simulator is made to report status 1 for zero and 2 for span; each status appears in the
    // error line, and the run exits with status 1.
    StartSim({"--model", "KM", "--zero-sub", "0", "--zero-result", "1", "--span-result", "2"});
    Outcome run = OnPort({"zero"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "km17ctl: zero calibration failed: the instrument reported status 1\n");
    run = OnPort({"span"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "km17ctl: span calibration failed: the instrument reported status 2\n");
}

// A cylinder that does not fit stops the span before anything reaches the instrument: the
// traffic shows no calibration command.
TEST_F(Km17ctl, RefusedCylinderSendsNoCalibrationCommand) {
    StartSim({"--model", "KM"});
    // Dates are taken relative to today, so OLD has always expired and CO-1 is always valid,
    // whenever the test runs.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString nextYear = QDate::currentDate().addYears(1).toString(Qt::ISODate);
    const QString folder = dir.path();
    ASSERT_EQ(Ctl({"--folder", folder, "cylinder", "add", "OLD", "--gas", "CH4", "--conc", "50", "--unit",
                   "%LEL", "--expires", yesterday})
                  .status,
              0);
    ASSERT_EQ(Ctl({"--folder", folder, "cylinder", "add", "CO-1", "--gas", "CO", "--conc", "50", "--unit",
                   "ppm", "--expires", nextYear})
                  .status,
              0);
    // Each refusal (expired, wrong gas, lot not in the register) exits with status 2 before the
    // instrument is contacted.
    Outcome run = OnPort({"span", "--cylinder", "OLD"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(
        run.err,
        QStringLiteral("km17ctl: span not performed: The cylinder OLD expired on %1.\n").arg(yesterday));
    run = OnPort({"span", "--cylinder", "CO-1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("The cylinder CO-1 holds CO; the 17-Series measures CH4."))
        << run.err.toStdString();
    run = OnPort({"span", "--cylinder", "NONE"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("no cylinder NONE in the register")) << run.err.toStdString();

    // SerialLog.log in the folder records the port traffic; none of the zero, span or
    // concentration commands may appear in it, and the simulator must have seen no writes.
    const QString traffic = ReadText(dir.filePath("SerialLog.log"));
    for (const char* command : {"0001SZ,W", "0001SZ,C", "0001S1,W", "0001SA,W"})
        EXPECT_FALSE(traffic.contains(QLatin1String(command))) << command;
    EXPECT_TRUE(WrittenCommands().isEmpty()) << WrittenCommands().join(' ').toStdString();
}

TEST_F(Km17ctl, SpanWithCylinderAndItsCertificate) {
    StartSim({"--model", "KM"});
    const QString folder = dir.path();
    Outcome run =
        Ctl({"--folder", folder, "cylinder", "add", "L-60", "--gas", "CH4", "--conc", "60", "--unit", "%LEL",
             "--expires", QDate::currentDate().addYears(1).toString(Qt::ISODate)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = Ctl({"--folder", folder, "--json", "cylinder", "list"});
    // cylinder list --json returns an array of objects with lot and expired fields.
    const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 1) << run.out.toStdString();
    EXPECT_EQ(list[0].toObject()["lot"], "L-60");
    EXPECT_EQ(list[0].toObject()["expired"], false);

    run = OnPort({"span", "--cylinder", "L-60", "--certificate", dir.filePath("span.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The concentration went in before the span, once.
    EXPECT_EQ(WrittenCommands(), (QStringList{"SA,W", "S1,W"}));
    EXPECT_TRUE(ReadText(dir.filePath("span.pdf")).startsWith("%PDF"));

    const QJsonObject state = StopSim();
    // The instrument's AutoCalib now holds the cylinder's 60.
    EXPECT_EQ(state["AutoCalib"].toDouble(), 60.0);
    // The serial number is trimmed before it is used to look up the records for the certificate.
    const QString serial = state["SerialNo"].toString().trimmed();
    run = Ctl({"--folder", folder, "certificate", serial, "--out", dir.filePath("again.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(ReadText(dir.filePath("again.pdf")).startsWith("%PDF"));
    run = Ctl(
        {"--folder", folder, "certificate", serial, "--at", "2001-01-01", "--out", dir.filePath("old.pdf")});
    // A date before any recorded zero or span gives status 3 and leaves no file behind.
    EXPECT_EQ(run.status, 3);
    // (Painting may add Qt's own line about the environment before it.)
    EXPECT_TRUE(run.err.endsWith(
        QStringLiteral("km17ctl: no zero or span of %1 is recorded at or before 2001-01-01\n").arg(serial)))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("old.pdf")));
    // A cylinder added without a concentration, unit or expiry is refused with status 2, as is a
    // certificate path ending in .txt and zero given a cylinder.
    EXPECT_EQ(Ctl({"--folder", folder, "cylinder", "add", "X", "--gas", "CO"}).status, 2);
    EXPECT_EQ(Ctl({"--folder", folder, "certificate", serial, "--out", dir.filePath("c.txt")}).status, 2);
    EXPECT_EQ(Simulated("KM", {"zero", "--cylinder", "L-60"}).status, 2);
}

} // namespace e2e
