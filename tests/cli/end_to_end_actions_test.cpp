// km17ctl's single actions: power-off, dumps, monitoring and the alarm test, and their records.
#include "km17ctl_fixture.h"

#include <QJsonArray>

namespace e2e {

// Power-off is checked by its effect: a later info run gets no answer, exits with status 1, prints
// one error line that names the device, and writes nothing to standard output.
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

// Blocks 2 to 5 are requested, but the dumped file is still the whole flash, 32768 bytes; only the
// requested range is filled and the rest stays 0xFF.
TEST_F(Km17ctl, DumpsWriteTheFlashImageAndTheList) {
    StartSim({"--model", "KM"});
    const QString image = dir.filePath("flash.bin");
    Outcome run = OnPort({"dump-flash", image, "--from", "2", "--to", "5"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString list = dir.filePath("list.txt");
    run = OnPort({"dump-list", list});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const QJsonObject state = StopSim();
    // The simulator's final state holds its flash as base64, decoded here so the dump can be
    // compared byte for byte.
    const QByteArray flash = QByteArray::fromBase64(state["flash"].toString().toLatin1());
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dumped = file.readAll();
    ASSERT_EQ(dumped.size(), 32768);
    // The filled range is bytes 128 to 383, so each block is 64 bytes: block 2 starts at 2*64 =
    // 128, and blocks 2 to 5 cover 4*64 = 256 bytes. This fits 32768 / 64 = 512 blocks, numbered 0
    // to 511 as the dump-flash help says.
    EXPECT_EQ(dumped.mid(128, 256), flash.mid(128, 256));
    EXPECT_EQ(dumped.left(128), QByteArray(128, '\xFF'));
    EXPECT_EQ(dumped.mid(384), QByteArray(32768 - 384, '\xFF'));

    const QString text = ReadText(list);
    EXPECT_TRUE(text.contains("Flush ROM Dump (EF) List"));
    // The state gives the flush ROM as hex; the list must show its first eight bytes at offset
    // 000000 as upper-case hex pairs separated by spaces.
    const QByteArray rom = QByteArray::fromHex(state["flushRom"].toString().toLatin1());
    EXPECT_TRUE(text.contains("000000 " + rom.left(8).toHex(' ').toUpper())) << text.left(400).toStdString();
}

TEST_F(Km17ctl, MonitorPrintsTheRequestedNumberOfReadings) {
    const Outcome run = Simulated("KN", {"monitor", "--count", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // With --json each reading is one JSON object on its own line, so --count 2 must give exactly
    // two non-empty lines.
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject reading = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_NEAR(reading["value"].toDouble(), 20.9, 1.0);
}

TEST_F(Km17ctl, MonitorShowsATextReadingAsTextWithoutAValue) {
    // Under this simulator option the first reading stays numeric and the second comes back as the
    // text OVER.
    StartSim({"--model", "KR", "--reading-text", "OVER:1"});
    Outcome run = OnPort({"monitor", "--count", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject number = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_TRUE(number["value"].isDouble()) << lines[0].toStdString();
    const QJsonObject over = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(over["text"].toString(), "OVER");
    // A text reading keeps its text and gives a null value rather than a number.
    EXPECT_TRUE(over["value"].isNull()) << lines[1].toStdString();

    // The simulator carries on answering OVER: the plain line names it, with no unit.
    run = OnPort({"monitor", "--count", "1"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("  OVER\n")) << run.out.toStdString();
}

// The name warning is sent as code 01 in a single RA,W frame; the simulator's RA register
// afterwards still reads 0, so the test leaves no setting changed.
TEST_F(Km17ctl, AlarmTestIsSentOnceAndChangesNoSetting) {
    StartSim({"--model", "KM", "--alarm-echo", "register"});
    Outcome run = OnPort({"alarm-test", "warning"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "alarm test 01 accepted by the instrument\n");
    EXPECT_EQ(WrittenCommands(), QStringList{"RA,W"});
    run = OnPort({"alarm-test", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // Run without a name, the alarm test reports code 128 in its JSON output.
    EXPECT_EQ(out["alarmTest"].toInt(), 128);
    EXPECT_TRUE(out["accepted"].toBool());
    EXPECT_EQ(StopSim()["RA"].toInt(), 0);

    // No answer: a failure, and the test is not set off a second time.
    StartSim({"--model", "KM", "--drop", "RA"});
    // WrittenCommands covers only the freshly started simulator; with RA dropped the run fails and
    // names RA,W, and the frame still went out only once, with no retry.
    run = OnPort({"alarm-test", "0x10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("RA,W")) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(WrittenCommands(), QStringList{"RA,W"});
}

// Single actions read nothing of their own; each still lands, once, on the right instrument's
// history, and a link that is down gets no action frame at all.
TEST_F(Km17ctl, SingleActionsAreRecordedOnTheInstrumentTheyReached) {
    // One row per action; a null operation means the history lookup must find nothing, and sent is
    // the number of frames expected in the serial log.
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
    // Each case gets its own numbered folder, so its log and records cannot mix with another
    // case's.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.sim + c.command).join(' ').toStdString());
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        StartSim(c.sim);
        // Every case starts with --model, so sim[1] is the model; the simulator's serial number is
        // that model followed by 17-00123, for example KM17-00123.
        const QString model = c.sim[1];
        const QString serial = model + "17-00123";
        const Outcome run = Ctl(
            QStringList{"--port", device, "--timeout", "1", "--retry", "2", "--folder", folder} + c.command);
        StopSim();
        EXPECT_EQ(run.status, c.ok ? 0 : 1) << run.err.toStdString();
        const QString log = ReadText(QDir(folder).filePath("SerialLog.log"));
        // The dump-list case has an empty frame and skips this count. Otherwise the number of
        // written frames addressed 0001 must equal sent; it is 0 when IN is dropped, because the
        // action is never sent.
        if (*c.frame) {
            EXPECT_EQ(log.count(QStringLiteral(" W : [STX]0001") + c.frame), c.sent);
        }

        const Outcome history = Ctl({"--folder", folder, "--json", "history", serial});
        if (!c.operation) {
            // With nothing recorded, history exits with status 3. If the action itself succeeded
            // but the serial read was refused, the run must still say that it went unrecorded.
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
        // Exactly one entry shows the action was recorded once, on the instrument whose model and
        // spec match the simulator's.
        ASSERT_EQ(operations.size(), 1) << history.out.toStdString();
        const QJsonObject op = operations[0].toObject();
        EXPECT_EQ(op["operation"].toString(), c.operation);
        EXPECT_EQ(op["outcome"].toString(), c.ok ? "ok" : "failed");
        EXPECT_EQ(op["program"].toString(), "km17ctl");
    }
}

} // namespace e2e
