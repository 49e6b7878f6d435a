// km17ctl run as scripts run it: the built program against km17sim on a pseudo-terminal (the
// simulator's saved state shows what reached the instrument) or against the in-process simulator
// for the quick paths. Every run is bounded by a time-out; nothing sleeps.
#include "cli_programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

class Km17ctl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (Program("km17ctl").isEmpty() || Program("km17sim").isEmpty())
            GTEST_SKIP() << "km17ctl or km17sim not built";
    }

    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }

    // km17sim on a new pseudo-terminal (or the IrDA stand-in's TCP port), saving its state into
    // the test folder when stopped.
    void StartSim(const QStringList& arguments, bool tcp = false) {
        statePath = dir.filePath("state.json");
        const QStringList where = tcp ? QStringList{"--tcp", "0"} : QStringList{"--pty"};
        sim.start(Program("km17sim"), arguments + where + QStringList{"--save-state", statePath});
        ASSERT_TRUE(sim.waitForStarted(5000));
        while (!sim.canReadLine())
            ASSERT_TRUE(sim.waitForReadyRead(5000)) << "km17sim printed no device";
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(device.startsWith(tcp ? "127.0.0.1:" : "/dev/")) << device.toStdString();
    }

    // Stops the simulator (it saves on SIGTERM) and returns what it remembers.
    QJsonObject StopSim() {
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        QFile file(statePath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    Outcome Ctl(const QStringList& arguments, int timeoutMs = 60000) {
        QProcess p;
        p.start(Program("km17ctl"), arguments);
        EXPECT_TRUE(p.waitForStarted(5000));
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "km17ctl did not finish: " << arguments.join(' ').toStdString();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // A run on the simulator's port with a short time-out, in the test's program folder.
    Outcome OnPort(const QStringList& arguments) {
        return Ctl(QStringList{"--port", device, "--timeout", "1", "--retry", "2", "--folder", dir.path()} +
                   arguments);
    }

    Outcome Simulated(const QString& model, const QStringList& arguments) {
        return Ctl(QStringList{"--simulate", model, "--folder", dir.path()} + arguments);
    }

    QString ReadText(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    void WriteText(const QString& path, const QString& text) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
    }

    QStringList Backups() const {
        return QDir(dir.filePath("backups")).entryList({"*.seq"}, QDir::Files, QDir::Name);
    }

    // The write commands the traffic log shows, such as "A1,W".
    QStringList WrittenCommands() const {
        QStringList out;
        static const QRegularExpression sent(QStringLiteral(" W : \\[STX\\]0001(\\w\\w,W)"));
        auto it = sent.globalMatch(ReadText(dir.filePath("SerialLog.log")));
        while (it.hasNext())
            out << it.next().captured(1);
        return out;
    }

    QTemporaryDir dir;
    QProcess sim;
    QString device;
    QString statePath;
};

TEST_F(Km17ctl, InfoPrintsTheRecordAsJsonAndAppendsToTheSettingsRecord) {
    StartSim({"--model", "KM"});
    const Outcome run = OnPort({"info", "--json", "--record"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Standard error is no terminal here, so no progress bar either.
    EXPECT_EQ(run.err, "");
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(info["SerialNo"].toString(), "KM17-00123");
    EXPECT_EQ(info["ModelTyp"].toString(), "KM");
    EXPECT_EQ(info["Warning"].toDouble(), 10);
    EXPECT_EQ(info["Stel"].toDouble(), -101);
    EXPECT_EQ(info["GasName"].toString(), "CH4");
    EXPECT_EQ(info["Intervals"].toInt(), 60);
    EXPECT_EQ(info["CalibDate"].toString(), "2024/01/15 10:30:00");
    EXPECT_EQ(info["BumpDates"].toString(), "2024/02/01 09:00:00");
    EXPECT_EQ(info["AnalogValue"].toArray().size(), 9);

    const QStringList rows = ReadText(dir.filePath("KM17_Setting.csv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith("Read,")) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].contains(",KM17-00123,"));
}

TEST_F(Km17ctl, InfoTableShowsFormattedReadings) {
    const Outcome run = Simulated("KR", {"info"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("Gas\\s+CO\\(")));
    EXPECT_TRUE(run.out.contains(QRegularExpression("\\nStel\\s+\\d")));
}

TEST_F(Km17ctl, ReadExportsASettingsFileAndWriteLoadsItBack) {
    StartSim({"--model", "KM"});
    const QString file = dir.filePath("km.seq");
    Outcome run = OnPort({"read", file});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QString settings = ReadText(file);
    ASSERT_TRUE(settings.contains("IN,W,KM17-00123")) << settings.toStdString();
    ASSERT_TRUE(settings.contains("A1,W,   10,\r\n"));

    // A service shop's edit: new alarm points and interval; the serial number of another unit.
    settings.replace("A1,W,   10,", "A1,W,   20,").replace("A2,W,   50,", "A2,W,   40,");
    settings.replace("XP,W,003C,", "XP,W,012C,").replace("KM17-00123", "KM17-99999");
    WriteText(file, settings);
    run = OnPort({"write", file, "--record"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const QJsonObject state = StopSim();
    EXPECT_EQ(state["Warning"].toDouble(), 20);
    EXPECT_EQ(state["Alarm"].toDouble(), 40);
    EXPECT_EQ(state["Intervals"].toInt(), 300);
    EXPECT_EQ(state["SerialNo"].toString(), "KM17-00123"); // identity is not part of an update
    // The backup holds what the instrument had before.
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups().first().startsWith("KM17-00123_"));
    EXPECT_TRUE(ReadText(dir.filePath("backups/" + Backups().first())).contains("A1,W,   10,"));
    const QString record = ReadText(dir.filePath("KM17_Setting.csv"));
    EXPECT_TRUE(record.contains("\nWrite,"));
    EXPECT_FALSE(record.contains("KM17-99999"));
}

TEST_F(Km17ctl, WriteRefusesAnotherModelsFileUnlessForced) {
    const QString file = dir.filePath("km.seq");
    ASSERT_EQ(Simulated("KM", {"read", file}).status, 0);
    StartSim({"--model", "KN"});

    Outcome run = OnPort({"write", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("KM settings but the instrument is a KN")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--force"));
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_FALSE(WrittenCommands().contains("A1,W"));

    run = OnPort({"write", file, "--force"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject state = StopSim();
    EXPECT_EQ(state["GasDescriptor"].toString().left(4), "CH4 ");
    EXPECT_EQ(state["model"].toString(), "KN");
}

TEST_F(Km17ctl, WriteChecksTheFilesAlarmPointsAsUpdateDoes) {
    const QString file = dir.filePath("km.seq");
    ASSERT_EQ(Simulated("KM", {"read", file}).status, 0);
    WriteText(file, ReadText(file).replace("A2,W,   50,", "A2,W,   61,"));
    const Outcome run = Simulated("KM", {"write", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "km17ctl: Alarm=61 refused: allowed 0 to 60; nothing was written\n");
    EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(Km17ctl, TheIrdaStandInReachesTheInstrument) {
    StartSim({"--model", "KN"}, true);
    const Outcome run = Ctl({"--irda", device, "--timeout", "1", "--retry", "2", "--folder", dir.path(),
                             "set", "Intervals=600", "AlarmO2=L-H"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject state = StopSim();
    EXPECT_EQ(state["Intervals"].toInt(), 600);
    EXPECT_EQ(state["AlarmO2"].toInt(), 0);
}

TEST_F(Km17ctl, SetWritesOnlyTheNamedSettingsAndKeepsABackup) {
    StartSim({"--model", "KM"});
    const Outcome run = OnPort({"set", "warning=20", "Alarm=40", "CalLimit=180", "UserID=shop 7", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(out["verified"].toBool(), true);
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_EQ(out["backup"].toString(), dir.filePath("backups/" + Backups().first()));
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
    EXPECT_TRUE(span["CalibDate"].toString().startsWith("2024/05/06 07:")) << run.out.toStdString();

    const QJsonObject state = StopSim();
    EXPECT_TRUE(state["Clock"].toString().startsWith("2024-05-06 07:"))
        << state["Clock"].toString().toStdString();
    EXPECT_TRUE(state["CalibDate"].toString().startsWith("2024-05-06 07:"));
}

TEST_F(Km17ctl, FailedCalibrationsReportTheInstrumentsStatus) {
    StartSim({"--model", "KM", "--zero-sub", "0", "--zero-result", "1", "--span-result", "2"});
    Outcome run = OnPort({"zero"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "km17ctl: zero calibration failed: the instrument reported status 1\n");
    run = OnPort({"span"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "km17ctl: span calibration failed: the instrument reported status 2\n");
}

TEST_F(Km17ctl, PowerOffLeavesAnInstrumentThatNoLongerAnswers) {
    StartSim({"--model", "KM"});
    Outcome run = OnPort({"power-off"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = OnPort({"info", "--retry", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              QStringLiteral("km17ctl: no answer from the instrument on %1; check port, cable and power\n")
                  .arg(device));
    EXPECT_EQ(run.out, "");
}

TEST_F(Km17ctl, DumpsWriteTheFlashImageAndTheList) {
    StartSim({"--model", "KM"});
    const QString image = dir.filePath("flash.bin");
    Outcome run = OnPort({"dump-flash", image, "--from", "2", "--to", "5"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString list = dir.filePath("list.txt");
    run = OnPort({"dump-list", list});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const QJsonObject state = StopSim();
    const QByteArray flash = QByteArray::fromBase64(state["flash"].toString().toLatin1());
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dumped = file.readAll();
    ASSERT_EQ(dumped.size(), 32768);
    EXPECT_EQ(dumped.mid(128, 256), flash.mid(128, 256));
    EXPECT_EQ(dumped.left(128), QByteArray(128, '\xFF'));
    EXPECT_EQ(dumped.mid(384), QByteArray(32768 - 384, '\xFF'));

    const QString text = ReadText(list);
    EXPECT_TRUE(text.contains("Flush ROM Dump (EF) List"));
    const QByteArray rom = QByteArray::fromHex(state["flushRom"].toString().toLatin1());
    EXPECT_TRUE(text.contains("000000 " + rom.left(8).toHex(' ').toUpper())) << text.left(400).toStdString();
}

TEST_F(Km17ctl, MonitorPrintsTheRequestedNumberOfReadings) {
    const Outcome run = Simulated("KN", {"monitor", "--count", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject reading = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_NEAR(reading["value"].toDouble(), 20.9, 1.0);
}

TEST_F(Km17ctl, MonitorShowsATextReadingAsTextWithoutAValue) {
    StartSim({"--model", "KR", "--reading-text", "OVER:1"});
    Outcome run = OnPort({"monitor", "--count", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject number = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_TRUE(number["value"].isDouble()) << lines[0].toStdString();
    const QJsonObject over = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(over["text"].toString(), "OVER");
    EXPECT_TRUE(over["value"].isNull()) << lines[1].toStdString();

    // The simulator carries on answering OVER: the plain line names it, with no unit.
    run = OnPort({"monitor", "--count", "1"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("  OVER\n")) << run.out.toStdString();
}

TEST_F(Km17ctl, AlarmTestIsSentOnceAndChangesNoSetting) {
    StartSim({"--model", "KM", "--alarm-echo", "register"});
    Outcome run = OnPort({"alarm-test", "warning"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "alarm test 01 accepted by the instrument\n");
    EXPECT_EQ(WrittenCommands(), QStringList{"RA,W"});
    run = OnPort({"alarm-test", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(out["alarmTest"].toInt(), 128);
    EXPECT_TRUE(out["accepted"].toBool());
    EXPECT_EQ(StopSim()["RA"].toInt(), 0);

    // No answer: a failure, and the test is not set off a second time.
    StartSim({"--model", "KM", "--drop", "RA"});
    run = OnPort({"alarm-test", "0x10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("RA,W")) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(WrittenCommands(), QStringList{"RA,W"});
}

// Single actions read nothing of their own; each still lands, once, on the right instrument's
// history, and a link that is down gets no action frame at all.
TEST_F(Km17ctl, SingleActionsAreRecordedOnTheInstrumentTheyReached) {
    struct Case {
        QStringList sim;
        QStringList command;
        const char* operation; // none: nothing may be recorded
        bool ok;
        const char* frame; // the action's command, such as "SZ,W"
        int sent = 1;      // how often it went out
    };
    const Case cases[] = {
        {{"--model", "KN"}, {"clock", "2024-05-06T07:08:09"}, "clock", true, "HC,W"},
        {{"--model", "KM"}, {"zero"}, "zero", true, "SZ,W"},
        {{"--model", "KR"}, {"span"}, "span", true, "S1,W"},
        {{"--model", "KM"}, {"power-off"}, "power-off", true, "RO,W"},
        {{"--model", "KM"}, {"alarm-test", "warning"}, "alarm-test", true, "RA,W"},
        {{"--model", "KM"}, {"dump-list", dir.filePath("list.txt")}, "dump", true, ""},
        {{"--model", "KM", "--nak", "SZ,W"}, {"zero"}, "zero", false, "SZ,W"},
        {{"--model", "KM", "--nak", "RA,W"}, {"alarm-test", "warning"}, "alarm-test", false, "RA,W"},
        // A link that is down gets no action; a serial number the instrument will not give
        // leaves the action as it was, unrecorded, and says so.
        {{"--model", "KM", "--drop", "IN"}, {"zero"}, nullptr, false, "SZ,W", 0},
        {{"--model", "KM", "--nak", "IN,R"}, {"zero"}, nullptr, true, "SZ,W"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.sim + c.command).join(' ').toStdString());
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        StartSim(c.sim);
        const QString model = c.sim[1];
        const QString serial = model + "17-00123";
        const Outcome run = Ctl(
            QStringList{"--port", device, "--timeout", "1", "--retry", "2", "--folder", folder} + c.command);
        StopSim();
        EXPECT_EQ(run.status, c.ok ? 0 : 1) << run.err.toStdString();
        const QString log = ReadText(QDir(folder).filePath("SerialLog.log"));
        if (*c.frame) {
            EXPECT_EQ(log.count(QStringLiteral(" W : [STX]0001") + c.frame), c.sent);
        }

        const Outcome history = Ctl({"--folder", folder, "--json", "history", serial});
        if (!c.operation) {
            EXPECT_EQ(history.status, 3) << history.out.toStdString();
            if (c.ok) {
                EXPECT_TRUE(run.err.contains("not recorded in the fleet records")) << run.err.toStdString();
            }
            continue;
        }
        ASSERT_EQ(history.status, 0) << history.err.toStdString();
        const QJsonObject h = QJsonDocument::fromJson(history.out.toUtf8()).object();
        EXPECT_EQ(h["model"].toString(), model);
        EXPECT_EQ(h["spec"].toString(), model + "-STD-01");
        const QJsonArray operations = h["operations"].toArray();
        ASSERT_EQ(operations.size(), 1) << history.out.toStdString();
        const QJsonObject op = operations[0].toObject();
        EXPECT_EQ(op["operation"].toString(), c.operation);
        EXPECT_EQ(op["outcome"].toString(), c.ok ? "ok" : "failed");
        EXPECT_EQ(op["program"].toString(), "km17ctl");
    }
}

TEST_F(Km17ctl, ErrorsGiveTheirExitStatusAndOneLine) {
    const QString missing = dir.filePath("missing.seq");
    const QString fifo = dir.filePath("fifo.seq");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath("huge.seq");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(2 << 20));
    }
    const QString plain = dir.filePath("plain.txt");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        QStringList arguments;
        int status;
        QString message;
    } cases[] = {
        {{"--simulate", "KM", "set", "Colour=red"}, 2, "unknown property \"Colour\""},
        {{"--simulate", "KM", "set", "Warning=abc"},
         2,
         "Warning=abc refused: not a number; allowed 0 to 100"},
        {{"--simulate", "KM", "write", missing}, 3, "cannot read " + missing + ": no such file"},
        {{"--simulate", "KM", "read", dir.filePath("no/such/folder/x.seq")}, 3, "does not exist"},
        {{"--port", "/dev/km17-no-such-port", "info"}, 1, "cannot open /dev/km17-no-such-port"},
        // An endpoint that cannot be used is refused; the link never tries another device.
        {{"--irda", "127.0.0.1:0", "info"}, 2, "--irda takes HOST:PORT, not \"127.0.0.1:0\": its port"},
        {{"--irda", "127.0.0.1:65536", "info"}, 2, "its port is not 1 to 65535"},
        {{"--irda", "km17-no-such-host.invalid:5000", "info"}, 2, "its host is unknown"},
        {{"info"}, -2, ""}, // no adapter here: 1; several: 2; either way one line
        {{"--simulate", "KM"}, 2, "no command given"},
        {{"--simulate", "KM", "frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--simulate", "KM", "--port", "/dev/x", "info"}, 2, "only one of"},
        {{"--simulate", "KM", "read"}, 2, "usage: km17ctl [options] read FILE"},
        {{"--simulate", "KM", "--timeout", "0", "info"}, 2, "--timeout takes a whole number"},
        {{"--simulate", "KM", "clock", "yesterday"}, 2, "clock takes now or YYYY-MM-DDThh:mm:ss"},
        {{"--simulate", "KM", "dump-flash", "f", "--from", "9", "--to", "3"}, 2, "--from 9 is beyond --to 3"},
        {{"--simulate", "KM", "alarm-test", "loud"}, 2, "alarm-test takes warning, alarm, stel, twa, all"},
        {{"--simulate", "KM", "alarm-test", "3"}, 2, "not \"3\""},
        // Files that are no regular files are named as what they are, and never replaced.
        {{"--simulate", "KM", "write", dir.path()}, 3, "cannot read " + dir.path() + ": it is a folder"},
        {{"--simulate", "KM", "write", fifo}, 3, "cannot read " + fifo + ": it is a FIFO"},
        {{"--simulate", "KM", "write", huge}, 3, "too long for a settings file"},
        {{"--simulate", "KM", "read", "/dev/null"}, 3, "cannot write /dev/null: it is a device"},
        {{"--simulate", "KM", "dump-list", fifo}, 3, "cannot write " + fifo + ": it is a FIFO"},
        {{"--simulate", "KM", "dump-flash", dir.path()},
         3,
         "cannot write " + dir.path() + ": it is a folder"},
        {{"--folder", plain, "--simulate", "KM", "info"}, 3, "is not a folder"},
    };
    for (const auto& c : cases) {
        const Outcome run =
            Ctl(QStringList{"--folder", dir.path(), "--timeout", "1", "--retry", "1"} + c.arguments);
        const std::string what = c.arguments.join(' ').toStdString() + " -> " + run.err.toStdString();
        if (c.status == -2)
            EXPECT_TRUE(run.status == 1 || run.status == 2) << what;
        else
            EXPECT_EQ(run.status, c.status) << what;
        EXPECT_TRUE(run.err.startsWith("km17ctl: ") && run.err.count('\n') == 1) << what;
        EXPECT_TRUE(run.err.contains(c.message)) << what;
        EXPECT_EQ(run.out, "") << what;
    }
}

TEST_F(Km17ctl, ABadConfigurationLineIsNamedAndTheLinesAfterItAreUsed) {
    WriteText(dir.filePath("KM17UserConfig.ini"), "Retry\t32767\r\nFactory Record Suffix\t_site\r\n");
    const Outcome run = Simulated("KM", {"info", "--json", "--record"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("line 1 \"Retry 32767\" skipped")) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("KM17_Setting_site.csv")));
}

TEST_F(Km17ctl, APortThisUserMayNotOpenSaysHowToGetAccess) {
    StartSim({"--model", "KR"});
    QStringList command{Program("km17ctl"), "--port", device,    "--folder", dir.path(),
                        "--timeout",        "1",      "--retry", "1",        "info"};
    if (::geteuid() == 0) {
        // Root opens anything: run as nobody, who is not in the pseudo-terminal's group.
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) GTEST_SKIP() << "no setpriv";
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        command.prepend("setpriv");
    } else {
        ASSERT_TRUE(QFile::setPermissions(device, {}));
    }
    QProcess p;
    p.start(command.takeFirst(), command);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("km17ctl: cannot open " + device + ": permission denied"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("udev rule")) << err.toStdString();
    // Root's group is never offered; any other group that owns the device is.
    if (QFileInfo(device).groupId() == 0)
        EXPECT_FALSE(err.contains("usermod")) << err.toStdString();
    else
        EXPECT_TRUE(err.contains("group \"" + QFileInfo(device).group() + "\"")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

TEST_F(Km17ctl, HelpDocumentsEveryCommandAndOption) {
    const Outcome run = Ctl({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* word : {"--port DEVICE",
                             "--irda HOST:PORT",
                             "--simulate KM|KN|KR",
                             "--settings TEXT",
                             "--timeout S",
                             "--retry N",
                             "--folder DIR",
                             "--json",
                             "--record",
                             "--force",
                             "ports",
                             "info",
                             "read FILE",
                             "write FILE",
                             "set NAME=VALUE",
                             "clock [now|YYYY-MM-DDThh:mm:ss]",
                             "zero",
                             "span",
                             "power-off",
                             "alarm-test [warning|alarm|stel|twa|all|CODE]",
                             "monitor [--count N]",
                             "dump-flash FILE [--from N] [--to M]",
                             "dump-list FILE",
                             "batch --template FILE.seq",
                             "--db URL",
                             "history SERIAL",
                             "due [--within DAYS]",
                             "fleet export FILE.csv",
                             "Exit status"})
        EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;

    const struct {
        const char* command;
        const char* mentions;
    } commands[] = {{"ports", "adapter"},
                    {"info", "-101"},
                    {"read", ".seq"},
                    {"write", "backups/"},
                    {"set", "UserPassword2"},
                    {"clock", "2099"},
                    {"zero", "zero calibration"},
                    {"span", "span calibration"},
                    {"power-off", "off"},
                    {"alarm-test", "once"},
                    {"monitor", "once a second"},
                    {"dump-flash", "0 to 511"},
                    {"dump-list", "flush ROM"},
                    {"batch", "0 only when none failed"}};
    for (const auto& c : commands) {
        const Outcome one = Ctl({c.command, "--help"});
        EXPECT_EQ(one.status, 0) << c.command;
        EXPECT_TRUE(one.out.contains(QLatin1String(c.mentions)))
            << c.command << ": " << one.out.toStdString();
    }
}

} // namespace

// A cylinder that does not fit stops the span before anything reaches the instrument: the
// traffic shows no calibration command.
TEST_F(Km17ctl, RefusedCylinderSendsNoCalibrationCommand) {
    StartSim({"--model", "KM"});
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
    EXPECT_EQ(state["AutoCalib"].toDouble(), 60.0);
    const QString serial = state["SerialNo"].toString().trimmed();
    run = Ctl({"--folder", folder, "certificate", serial, "--out", dir.filePath("again.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(ReadText(dir.filePath("again.pdf")).startsWith("%PDF"));
    run = Ctl(
        {"--folder", folder, "certificate", serial, "--at", "2001-01-01", "--out", dir.filePath("old.pdf")});
    EXPECT_EQ(run.status, 3);
    // (Painting may add Qt's own line about the environment before it.)
    EXPECT_TRUE(run.err.endsWith(
        QStringLiteral("km17ctl: no zero or span of %1 is recorded at or before 2001-01-01\n").arg(serial)))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("old.pdf")));
    EXPECT_EQ(Ctl({"--folder", folder, "cylinder", "add", "X", "--gas", "CO"}).status, 2);
    EXPECT_EQ(Ctl({"--folder", folder, "certificate", serial, "--out", dir.filePath("c.txt")}).status, 2);
    EXPECT_EQ(Simulated("KM", {"zero", "--cylinder", "L-60"}).status, 2);
}
