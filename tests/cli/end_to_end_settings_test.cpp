// km17ctl reading, exporting and writing settings, and how a refused write fails.
#include "km17ctl_fixture.h"

#include <QJsonArray>

namespace e2e {

TEST_F(Km17ctl, InfoPrintsTheRecordAsJsonAndAppendsToTheSettingsRecord) {
    StartSim({"--model", "KM"});
    const Outcome run = OnPort({"info", "--json", "--record"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Standard error is no terminal here, so no progress bar either.
    EXPECT_EQ(run.err, "");
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // The JSON record uses the instrument's field names; CalibDate and BumpDates are kept in the
    // slash form YYYY/MM/DD hh:mm:ss.
    EXPECT_EQ(info["SerialNo"].toString(), "KM17-00123");
    EXPECT_EQ(info["ModelTyp"].toString(), "KM");
    EXPECT_EQ(info["Warning"].toDouble(), 10);
    EXPECT_EQ(info["Stel"].toDouble(), -101);
    EXPECT_EQ(info["GasName"].toString(), "CH4");
    EXPECT_EQ(info["Intervals"].toInt(), 60);
    EXPECT_EQ(info["CalibDate"].toString(), "2024/01/15 10:30:00");
    EXPECT_EQ(info["BumpDates"].toString(), "2024/02/01 09:00:00");
    EXPECT_EQ(info["AnalogValue"].toArray().size(), 9);

    // --record appends to KM17_Setting.csv, so one run gives a header plus one row that starts
    // with Read and holds the serial number.
    const QStringList rows = ReadText(dir.filePath("KM17_Setting.csv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith("Read,")) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].contains(",KM17-00123,"));
}

TEST_F(Km17ctl, InfoTableShowsFormattedReadings) {
    const Outcome run = Simulated("KR", {"info"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The table gives each field as a name followed by whitespace and a formatted value, for
    // example Gas then CO(.
    EXPECT_TRUE(run.out.contains(QRegularExpression("Gas\\s+CO\\(")));
    EXPECT_TRUE(run.out.contains(QRegularExpression("\\nStel\\s+\\d")));
}

TEST_F(Km17ctl, ReadExportsASettingsFileAndWriteLoadsItBack) {
    StartSim({"--model", "KM"});
    const QString file = dir.filePath("km.seq");
    // The exported .seq file has lines of the form command,W,value with right-aligned values and
    // CRLF endings, as the A1 line shows.
    Outcome run = OnPort({"read", file});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QString settings = ReadText(file);
    ASSERT_TRUE(settings.contains("IN,W,KM17-00123")) << settings.toStdString();
    ASSERT_TRUE(settings.contains("A1,W,   10,\r\n"));

    // A service shop's edit: new alarm points and interval; the serial number of another unit.
    settings.replace("A1,W,   10,", "A1,W,   20,").replace("A2,W,   50,", "A2,W,   40,");
    // XP's value is hex: 003C is 60 and 012C is 300, which is the Intervals value checked after
    // the write.
    settings.replace("XP,W,003C,", "XP,W,012C,").replace("KM17-00123", "KM17-99999");
    WriteText(file, settings);
    run = OnPort({"write", file, "--record"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const QJsonObject state = StopSim();
    EXPECT_EQ(state["Warning"].toDouble(), 20);
    EXPECT_EQ(state["Alarm"].toDouble(), 40);
    EXPECT_EQ(state["Intervals"].toInt(), 300);
    // The backup is named after the instrument's own serial number and holds the alarm point of 10
    // from before the write.
    EXPECT_EQ(state["SerialNo"].toString(), "KM17-00123"); // identity is not part of an update
    // The backup holds what the instrument had before.
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups().first().startsWith("KM17-00123_"));
    EXPECT_TRUE(ReadText(dir.filePath("backups/" + Backups().first())).contains("A1,W,   10,"));
    const QString record = ReadText(dir.filePath("KM17_Setting.csv"));
    EXPECT_TRUE(record.contains("\nWrite,"));
    // The edited serial number never reaches the settings record.
    EXPECT_FALSE(record.contains("KM17-99999"));
}

TEST_F(Km17ctl, WriteRefusesAnotherModelsFileUnlessForced) {
    const QString file = dir.filePath("km.seq");
    ASSERT_EQ(Simulated("KM", {"read", file}).status, 0);
    StartSim({"--model", "KN"});

    Outcome run = OnPort({"write", file});
    EXPECT_EQ(run.status, 1);
    // A KM file sent to a KN is refused with status 1; the error points to --force, and no backup
    // or alarm write happens.
    EXPECT_TRUE(run.err.contains("KM settings but the instrument is a KN")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--force"));
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_FALSE(WrittenCommands().contains("A1,W"));

    run = OnPort({"write", file, "--force"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject state = StopSim();
    // Forced, the KM file's gas descriptor lands on the instrument while its model stays KN.
    EXPECT_EQ(state["GasDescriptor"].toString().left(4), "CH4 ");
    EXPECT_EQ(state["model"].toString(), "KN");
}

TEST_F(Km17ctl, WriteChecksTheFilesAlarmPointsAsUpdateDoes) {
    const QString file = dir.filePath("km.seq");
    ASSERT_EQ(Simulated("KM", {"read", file}).status, 0);
    // An Alarm point of 61 is outside 0 to 60; write gives status 2, adds that nothing was
    // written, and takes no backup.
    WriteText(file, ReadText(file).replace("A2,W,   50,", "A2,W,   61,"));
    const Outcome run = Simulated("KM", {"write", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "km17ctl: Alarm=61 refused: allowed 0 to 60; nothing was written\n");
    EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(Km17ctl, TheIrdaStandInReachesTheInstrument) {
    // Passing true to StartSim gives a simulator that is reached through --irda, using the same
    // device string.
    StartSim({"--model", "KN"}, true);
    const Outcome run = Ctl({"--irda", device, "--timeout", "1", "--retry", "2", "--folder", dir.path(),
                             "set", "Intervals=600", "AlarmO2=L-H"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject state = StopSim();
    EXPECT_EQ(state["Intervals"].toInt(), 600);
    // The name L-H for AlarmO2 is stored on the instrument as 0.
    EXPECT_EQ(state["AlarmO2"].toInt(), 0);
}

TEST_F(Km17ctl, SetWritesOnlyTheNamedSettingsAndKeepsABackup) {
    StartSim({"--model", "KM"});
    // Property names are matched without regard to case (warning sets Warning), and UserID is
    // stored in upper case.
    const Outcome run = OnPort({"set", "warning=20", "Alarm=40", "CalLimit=180", "UserID=shop 7", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(out["verified"].toBool(), true);
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_EQ(out["backup"].toString(), dir.filePath("backups/" + Backups().first()));
    // The commands go out in an order of their own, not the order of the arguments, and settings
    // that were not named (Intervals stays 60) are not written.
    EXPECT_EQ(WrittenCommands(), QStringList({"XZ,W", "SC,W", "A1,W", "A2,W", "DW,W"}));

    const QJsonObject state = StopSim();
    EXPECT_EQ(state["Warning"].toDouble(), 20);
    EXPECT_EQ(state["Alarm"].toDouble(), 40);
    EXPECT_EQ(state["CalLimit"].toInt(), 180);
    EXPECT_EQ(state["UserID"].toString(), "SHOP 7");
    EXPECT_EQ(state["Intervals"].toInt(), 60);
}

TEST_F(Km17ctl, AValueThatFailsItsCheckWritesNothing) {
    StartSim({"--model", "KM"});
    // Every value is checked before anything is sent, so a valid CalLimit=100 is not written
    // either, and CalLimit stays 90.
    const Outcome run = OnPort({"set", "CalLimit=100", "Alarm=61"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "km17ctl: Alarm=61 refused: allowed 0 to 60\n");
    EXPECT_TRUE(WrittenCommands().isEmpty());
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_EQ(StopSim()["CalLimit"].toInt(), 90);
}

TEST_F(Km17ctl, AWriteTheInstrumentLeavesUnansweredNamesTheCommandAndTheBackup) {
    StartSim({"--model", "KM", "--drop", "XP,W"});
    const Outcome run = OnPort({"set", "Intervals=300", "--retry", "1"});
    EXPECT_EQ(run.status, 1);
    // The backup is taken before the first write, so a write left unanswered names both the
    // command and where the earlier settings are.
    EXPECT_TRUE(run.err.contains("no answer to XP,W")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("previous settings are in"));
    EXPECT_EQ(Backups().size(), 1);
}

// A refusal fails the command and is named as one; an action is sent once whatever came back.
TEST_F(Km17ctl, RefusalsAndLostAnswersFailAndNameWhatHappened) {
    struct Case {
        QStringList fault;
        QStringList command;
        const char* error;
    };
    const Case cases[] = {
        {{"--nak", "SZ,W"}, {"zero"}, "zero calibration failed: the instrument refused SZ,W"},
        {{"--line-end", "SZ,W"},
         {"zero"},
         "zero calibration failed: the instrument's answer to SZ,W was not the expected reply"},
        {{"--nak", "A1,W"}, {"set", "warning=20"}, "writing failed: the instrument refused A1,W"},
        {{"--nak", "XZ,R"}, {"info"}, "reading the instrument failed: the instrument refused XZ,R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.join(' ').toStdString());
        StartSim(QStringList{"--model", "KM"} + c.fault);
        // The log is removed after the simulator starts, so the SZ,W count covers only this case's
        // run; an action must never go out twice.
        QFile::remove(dir.filePath("SerialLog.log"));
        const Outcome run = OnPort(c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("km17ctl: ") + c.error)) << run.err.toStdString();
        EXPECT_LE(ReadText(dir.filePath("SerialLog.log")).count("W : [STX]0001SZ,W"), 1);
        StopSim();
    }

    // Refused now and then, each read is asked again and the record is whole.
    StartSim({"--model", "KM", "--nak-every", "2", "--nak-named"});
    const Outcome run = OnPort({"info", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(info["SerialNo"].toString(), "KM17-00123");
    EXPECT_EQ(info["Intervals"].toInt(), 60);
    EXPECT_EQ(info["Warning"].toDouble(), 10);
}

} // namespace e2e
