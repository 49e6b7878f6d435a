// km17ctl batch on a production line: the built program against km17sim playing a row of
// instruments on a pseudo-terminal. Every run is bounded by a time-out; nothing sleeps.
#include "cli_programs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The outcome of a finished process: its exit code, or -1 when it did not exit normally, with all
// captured output.
struct Ran {
    int status = -1;
    QString out;
    QString err;
};

// After a time-out the process is killed and given 5 s to end, and the test fails, naming the
// arguments. Output read so far is still returned.
Ran Finish(QProcess& p, int timeoutMs) {
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "km17ctl did not finish: " << p.arguments().join(' ').toStdString();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class Batch : public ::testing::Test {
protected:
    // Skips the test when either program is missing. db is an sqlite URL in the temporary folder,
    // shared by every km17ctl run of the test.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (Program("km17ctl").isEmpty() || Program("km17sim").isEmpty())
            GTEST_SKIP() << "km17ctl or km17sim not built";
        db = QStringLiteral("sqlite:") + dir.filePath("fleet.sqlite");
    }

    // Every simulator the test started is killed and awaited, so none outlives the temporary
    // folder.
    void TearDown() override {
        for (auto& sim : sims) {
            sim->kill();
            sim->waitForFinished(5000);
        }
    }

    // A km17sim playing a row of instruments; returns its device.
    QString StartRow(const QStringList& arguments) {
        auto sim = std::make_unique<QProcess>();
        sim->start(Program("km17sim"), arguments + QStringList{"--pty"});
        EXPECT_TRUE(sim->waitForStarted(5000));
        while (!sim->canReadLine())
            if (!sim->waitForReadyRead(5000)) return {};
        const QString device = QString::fromLocal8Bit(sim->readLine()).trimmed();
        sims.push_back(std::move(sim));
        return device;
    }

    // Shared options go first: the device, a 1 time-out and 2 retries, the folder and the
    // database, then the command's own arguments.
    QStringList OnPort(const QString& device, const QStringList& arguments) const {
        return QStringList{"--port", device,     "--timeout", "1",    "--retry",
                           "2",      "--folder", dir.path(),  "--db", db} +
               arguments;
    }

    // A 60 s bound by default, after which Finish kills the program and fails the test.
    Ran Ctl(const QStringList& arguments, int timeoutMs = 60000) {
        QProcess p;
        p.start(Program("km17ctl"), arguments);
        EXPECT_TRUE(p.waitForStarted(5000));
        return Finish(p, timeoutMs);
    }

    // A KM settings file whose warning point (20) differs from the instruments' (10).
    QString KmTemplate() {
        const QString path = dir.filePath("line.seq");
        EXPECT_EQ(Ctl({"--simulate", "KM", "--folder", dir.path(), "--db", db, "read", path}).status, 0);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromLatin1(file.readAll());
        file.close();
        EXPECT_TRUE(text.contains("A1,W,   10,"));
        text.replace("A1,W,   10,", "A1,W,   20,");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
        return path;
    }

    // The fleet records of one instrument: operation name and outcome, oldest first.
    QStringList History(const QString& serial) {
        const Ran run = Ctl({"--db", db, "--folder", dir.path(), "--json", "history", serial});
        QStringList out;
        for (const QJsonValue& op :
             QJsonDocument::fromJson(run.out.toUtf8()).object()["operations"].toArray())
            out << op["operation"].toString() + ' ' + op["outcome"].toString();
        return out;
    }

    // Output lines are taken one JSON object each; a line that does not parse becomes an empty
    // object.
    static QList<QJsonObject> JsonLines(const QString& out) {
        QList<QJsonObject> rows;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            rows << QJsonDocument::fromJson(line.toUtf8()).object();
        return rows;
    }

    QTemporaryDir dir;
    QString db;
    std::vector<std::unique_ptr<QProcess>> sims;
};

TEST_F(Batch, ARowOfDoneFailedAndRefusedInstrumentsIsReportedRecordedAndGoesOn) {
    const QString templ = KmTemplate();
    // The second refuses the warning point; the third is a toxic-gas instrument.
    const QString device = StartRow(
        {"--model", "KM", "--serials", "KM17-0001,KM17-0002,KR17-0003:KR", "--nak", "A1,W@KM17-0002"});
    ASSERT_FALSE(device.isEmpty());
    const QString report = dir.filePath("line.csv");
    // --count 3 ends the batch after the three instruments on the row.
    const Ran run = Ctl(OnPort(device, {"batch", "--template", templ, "--clock", "now", "--power-off",
                                        "--report", report, "--count", "3", "--json"}));
    // The exit status is 1 because one instrument failed and one was refused; with --json the
    // summary goes to stderr.
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("batch: 1 done, 1 failed, 1 refused")) << run.err.toStdString();

    const QList<QJsonObject> rows = JsonLines(run.out);
    ASSERT_EQ(rows.size(), 3) << run.out.toStdString();
    EXPECT_EQ(rows[0]["serial"].toString(), "KM17-0001");
    EXPECT_EQ(rows[0]["result"].toString(), "done");
    EXPECT_GT(rows[0]["written"].toInt(), 0);
    EXPECT_TRUE(rows[0]["differences"].toArray().isEmpty());
    EXPECT_EQ(rows[1]["serial"].toString(), "KM17-0002");
    EXPECT_EQ(rows[1]["result"].toString(), "failed");
    EXPECT_TRUE(rows[1]["message"].toString().contains("A1,W"))
        << rows[1]["message"].toString().toStdString();
    EXPECT_EQ(rows[2]["serial"].toString(), "KR17-0003");
    EXPECT_EQ(rows[2]["result"].toString(), "refused");
    EXPECT_EQ(rows[2]["written"].toInt(), 0);

    // Each instrument's own trail: the done one written, clocked and switched off; the failed one
    // neither clocked nor switched off; the refused one only read.
    EXPECT_EQ(History("KM17-0001"), QStringList({"read ok", "write ok", "clock ok", "power-off ok"}));
    EXPECT_EQ(History("KM17-0002"), QStringList({"read ok", "write failed"}));
    // The refused KR instrument is recorded as a failed write even though nothing was written to
    // it.
    EXPECT_EQ(History("KR17-0003"), QStringList({"read ok", "write failed"}));

    QFile csv(report);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Rows end in CRLF: a header and one row per instrument make 4, and the second instrument is
    // at index 2.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Time,SerialNo,Model,Result"));
    EXPECT_TRUE(lines[2].contains(",KM17-0002,KM,failed,"));
}

TEST_F(Batch, AnInstrumentThatCannotBeReadFailsOnceAndTheNextIsServed) {
    const QString templ = KmTemplate();
    const QString device =
        StartRow({"--model", "KM", "--serials", "KM17-0501,KM17-0502", "--nak", "XP,R@KM17-0501"});
    ASSERT_FALSE(device.isEmpty());
    const Ran run = Ctl(OnPort(device, {"batch", "--template", templ, "--count", "2"}));
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Without --json each instrument gets a plain line and the summary is the last line on stdout.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("KM17-0501  ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" failed ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("KM17-0502  KM  done")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "batch: 1 done, 1 failed, 0 refused");
}

// Without --count the batch keeps waiting after its one instrument. SIGINT must end it with status
// 0 and a summary naming signal 2.
TEST_F(Batch, CtrlCWhileWaitingEndsWithTheSummaryAndNoFailure) {
    const QString templ = KmTemplate();
    const QString device = StartRow({"--model", "KM", "--serials", "KM17-0009"});
    ASSERT_FALSE(device.isEmpty());
    QProcess p;
    p.start(Program("km17ctl"), OnPort(device, {"batch", "--template", templ}));
    ASSERT_TRUE(p.waitForStarted(5000));
    // The one instrument is done; the batch waits for another.
    while (!p.canReadLine())
        ASSERT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
    const QString first = QString::fromUtf8(p.readLine());
    EXPECT_TRUE(first.startsWith("KM17-0009  KM  done  ")) << first.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    const Ran run = Finish(p, 30000);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "batch: 1 done, 0 failed, 0 refused (stopped by signal 2)\n");
}

TEST_F(Batch, CtrlCDuringAWriteFinishesThatInstrumentBeforeTheSummary) {
    const QString templ = KmTemplate();
    const QString saved = dir.filePath("saved.json");
    // Slow replies, so that the stop arrives while the settings go out.
    const QString device = StartRow(
        {"--model", "KM", "--serials", "KM17-0401", "--turnaround", "20", "--trace", "--save-state", saved});
    ASSERT_FALSE(device.isEmpty());
    QProcess p;
    p.start(Program("km17ctl"), OnPort(device, {"batch", "--template", templ, "--json"}));
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray trace;
    // The simulator traces to stderr. Reading stops at the first XP,W it receives, so the signal
    // arrives while settings are going out.
    sims.back()->setReadChannel(QProcess::StandardError);
    while (!trace.contains("R : XP,W,"))
        if (sims.back()->waitForReadyRead(30000))
            trace += sims.back()->readAllStandardError();
        else
            FAIL() << "no write reached the instrument";
    ::kill(pid_t(p.processId()), SIGINT);
    const Ran run = Finish(p, 30000);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QJsonObject> rows = JsonLines(run.out);
    ASSERT_EQ(rows.size(), 1) << run.out.toStdString();
    EXPECT_EQ(rows[0]["result"].toString(), "done") << rows[0]["message"].toString().toStdString();
    EXPECT_TRUE(run.err.contains("batch: 1 done, 0 failed, 0 refused (stopped by signal 2)"))
        << run.err.toStdString();
    // Written to the end and read back: the instrument holds the template's value.
    sims.back()->terminate();
    ASSERT_TRUE(sims.back()->waitForFinished(5000));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object()["Warning"].toDouble(), 20);
}

TEST_F(Batch, TwoBatchesSharingOneFleetDatabaseLoseNoRow) {
    // Each row moves on by power-off alone, so a slow database never swaps an instrument mid-way.
    const QString templ = KmTemplate();
    // Two rows, each on its own simulator, are served by two batches running at once against the
    // one database.
    const QStringList serials[] = {{"KM17-0101", "KM17-0102"}, {"KM17-0201", "KM17-0202"}};
    QProcess batches[2];
    for (int i = 0; i < 2; ++i) {
        const QString device =
            StartRow({"--model", "KM", "--serials", serials[i].join(','), "--swap-silence", "0"});
        ASSERT_FALSE(device.isEmpty());
        batches[i].start(Program("km17ctl"), OnPort(device, {"batch", "--template", templ, "--clock", "now",
                                                             "--power-off", "--count", "2"}));
        ASSERT_TRUE(batches[i].waitForStarted(5000));
    }
    // Both batches must finish before any history is read; each of the four instruments needs all
    // four records.
    for (QProcess& b : batches) {
        const Ran run = Finish(b, 60000);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    for (const QStringList& row : serials)
        for (const QString& serial : row)
            EXPECT_EQ(History(serial), QStringList({"read ok", "write ok", "clock ok", "power-off ok"}))
                << serial.toStdString();
}

TEST_F(Batch, EachInstrumentKeepsItsSerialAndItsIDsUnlessTheTemplateSetsThemAndIdentityIsGiven) {
    QString text;
    {
        QFile file(KmTemplate());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        text = QString::fromLatin1(file.readAll());
    }
    // The template names a station but no user, and carries the serial number it was read from.
    ASSERT_TRUE(text.contains("XS,W,----------------,"));
    const QString templ = dir.filePath("station.seq");
    {
        QFile file(templ);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The template's station is set to LINE-7, which the instrument may take only with
        // --identity.
        file.write(QString(text).replace("XS,W,----------------,", "XS,W,LINE-7,").toLatin1());
    }
    const QString own = dir.filePath("own.json");
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The simulator starts with its own station and user, so any change is visible.
        file.write(R"({"StationID": "OWN-STN", "UserID": "OWN-USR"})");
    }
    const struct {
        bool identity;
        const char* station;
    } cases[] = {{false, "OWN-STN"}, {true, "LINE-7"}};
    for (const auto& c : cases) {
        // Each pass starts a new simulator that saves to the same file, so the file read holds
        // only that pass.
        const QString saved = dir.filePath("saved.json");
        const QString device =
            StartRow({"--model", "KM", "--state", own, "--serials", "KM17-0301", "--save-state", saved});
        ASSERT_FALSE(device.isEmpty());
        QStringList args{"batch", "--template", templ, "--count", "1"};
        if (c.identity) args << "--identity";
        const Ran run = Ctl(OnPort(device, args));
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        sims.back()->terminate();
        ASSERT_TRUE(sims.back()->waitForFinished(5000));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(state["SerialNo"].toString(), "KM17-0301") << c.identity;
        EXPECT_EQ(state["StationID"].toString(), c.station) << c.identity;
        EXPECT_EQ(state["UserID"].toString(), "OWN-USR") << c.identity;
        EXPECT_EQ(state["Warning"].toDouble(), 20) << c.identity;
    }
}

TEST_F(Batch, BadOptionsAndTemplatesStopBeforeAnyInstrumentIsContacted) {
    const QString templ = KmTemplate();
    const QString noGas = dir.filePath("nogas.seq");
    {
        QFile file(noGas);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A template with only one XP line, from which no model can be known.
        file.write("XP,W,003C,\r\n");
    }
    // A warning point above the alarm point.
    const QString badValues = dir.filePath("bad.seq");
    {
        QFile in(templ), out(badValues);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        // The warning of 90 is above the template's alarm of 50, which the value check refuses.
        out.write(in.readAll().replace("A1,W,   20,", "A1,W,   90,"));
    }
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"batch"}, 2, "batch needs --template"},
        {{"info", "--power-off"}, 2, "belong to batch"},
        {{"batch", "--template", noGas, "--clock", "tomorrow"}, 2, "--clock takes now"},
        {{"batch", "--template", dir.filePath("missing.seq")}, 3, "no such file"},
        {{"batch", "--template", noGas}, 3, "model is unknown"},
        {{"batch", "--template", templ, "--report", dir.path()}, 3, "cannot write"},
        {{"batch", "--template", badValues}, 2, "Warning=90 and Alarm=50 refused"},
        {{"batch", "--template", templ, "--force"}, 2, "--force does not apply to batch"},
    };
    for (const auto& c : cases) {
        // Every case runs against --simulate KM, so a refusal is checked without a
        // pseudo-terminal.
        const Ran run = Ctl(QStringList{"--simulate", "KM", "--folder", dir.path()} + c.args);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
