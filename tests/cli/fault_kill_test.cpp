// km17ctl killed with SIGKILL in the middle of its work, against km17sim on a pseudo-terminal
// paced like a slow wire: the moment is chosen from what the traffic log (or the database file)
// shows, never from a clock. Afterwards every file the run touched is whole or absent, no
// unfinished work passes for finished, and the next run sees what happened.
#include "cli_programs.h"
#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"
#include "model/instrument.h"
#include "records/settings_file.h"
#include "records/settings_record.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits, looking every few milliseconds, until the condition holds or the process ends; false
// when the deadline passed or the process ended first.
bool PollUntil(QProcess& p, const std::function<bool()>& condition, int deadlineMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < deadlineMs) {
        if (condition()) return true;
        if (p.state() == QProcess::NotRunning || p.waitForFinished(2)) return condition();
    }
    return false;
}

class KilledMidway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (Program("km17ctl").isEmpty() || Program("km17sim").isEmpty())
            GTEST_SKIP() << "km17ctl or km17sim not built";
        // Paced as a 9600-baud wire, so every operation lasts long enough to be caught under way.
        sim.start(Program("km17sim"), {"--model", "KR", "--gas", "CO", "--baud", "9600", "--pty"});
        ASSERT_TRUE(sim.waitForStarted(5000));
        while (!sim.canReadLine())
            ASSERT_TRUE(sim.waitForReadyRead(5000)) << "km17sim printed no device";
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    }

    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }

    // The fleet commands take no link options. A killed run leaves the rest of a reply on the
    // line, which costs the next run's connect a retry or two.
    QStringList Arguments(const QStringList& command) const {
        if (command.value(0) == "fleet") return QStringList{"--folder", dir.path()} + command;
        return QStringList{"--port", device, "--timeout", "2", "--retry", "5", "--folder", dir.path()} +
               command;
    }

    // Starts km17ctl, kills it once the condition holds, and waits for it to be gone.
    void KillWhen(const QStringList& command, const std::function<bool()>& underWay) {
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KM17_DB");
        ctl.setProcessEnvironment(env);
        // Each run starts its own traffic log; an earlier run's must not count for this one.
        QFile::remove(dir.filePath("SerialLog.log"));
        ctl.start(Program("km17ctl"), Arguments(command));
        ASSERT_TRUE(ctl.waitForStarted(5000));
        const bool caught = PollUntil(ctl, underWay);
        const bool running = ctl.state() == QProcess::Running;
        ctl.kill();
        ctl.waitForFinished(5000);
        ASSERT_TRUE(caught && running)
            << "the operation was not seen under way: " << ctl.readAllStandardError().toStdString();
    }

    struct Run {
        int status = -1;
        QString err;
    };
    Run Ctl(const QStringList& command) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KM17_DB");
        p.setProcessEnvironment(env);
        p.start(Program("km17ctl"), Arguments(command));
        EXPECT_TRUE(p.waitForStarted(5000));
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Frames sent whose command matches the pattern ("EP,R", "\\w\\w,W"), from the traffic log.
    int Sent(const QString& pattern) const {
        const QString log = QString::fromLatin1(ReadBytes(dir.filePath("SerialLog.log")));
        return int(log.count(QRegularExpression(QStringLiteral(" W : \\[STX\\]\\d{4}") + pattern)));
    }

    // What holds after any kill: settings-record rows whole, journal lines readable, the
    // database whole and readable, every backup a settings file that loads.
    void CheckWhole() {
        const QString record = SettingsRecordPath(QString(), dir.path());
        const QByteArray rows = ReadBytes(record);
        EXPECT_TRUE(rows.isEmpty() || rows.endsWith('\n')) << "the last settings-record row was cut";
        for (const QByteArray& row : rows.split('\n')) {
            if (row.trimmed().isEmpty()) continue;
            EXPECT_TRUE(row.split(',').size() == SettingsRecordColumns ||
                        row.split(';').size() == SettingsRecordColumns)
                << row.left(60).toStdString();
        }
        const QList<QByteArray> lines = ReadBytes(FleetJournalPath(dir.path())).split('\n');
        qsizetype journal = 0;
        for (const QByteArray& l : lines)
            journal += l.trimmed().isEmpty() ? 0 : 1;
        EXPECT_EQ(ReadFleetJournal(dir.path()).size(), journal) << "a journal line does not read back";
        if (QFile::exists(FleetDefaultPath(dir.path()))) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kill-check");
                db.setDatabaseName(FleetDefaultPath(dir.path()));
                ASSERT_TRUE(db.open());
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
                EXPECT_EQ(q.value(0).toString(), "ok");
            }
            QSqlDatabase::removeDatabase("kill-check");
            FleetStore store;
            EXPECT_TRUE(store.Open(FleetParseLocation(FleetDefaultPath(dir.path()), nullptr)))
                << store.Error().toStdString();
        }
        const QDir backups(dir.filePath("backups"));
        for (const QString& name : backups.entryList(QDir::Files)) {
            clsInstrument loaded;
            EXPECT_TRUE(ImportSettingsFile(loaded, backups.filePath(name))) << name.toStdString();
        }
    }

    QTemporaryDir dir;
    QProcess sim;
    QString device;
};

// A write killed after its first setting went out: the backup is whole, and the next read of the
// instrument says the write never finished and where the old settings are.
TEST_F(KilledMidway, WriteIsReportedUnfinishedByTheNextRead) {
    KillWhen({"--record", "set", "Alarm=55", "Warning=20", "StationID=NORTH"},
             [this] { return Sent("\\w\\w,W") > 0; });
    CheckWhole();
    const QStringList backups = QDir(dir.filePath("backups")).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1) << "no backup before the first setting went out";
    const Run next = Ctl({"info"});
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(next.err.contains("did not finish")) << next.err.toStdString();
    EXPECT_TRUE(next.err.contains(backups.first())) << next.err.toStdString();
}

// Dumps killed half-way leave no file under the name asked for (the blocks went into a staging
// file), and the next dump is whole.
TEST_F(KilledMidway, DumpsLeaveNoHalfFile) {
    const struct {
        const char* command;
        const char* file;
        const char* frame; // a block request: each FLASH block is asked for, list blocks acknowledged
        int frames;
    } dumps[] = {{"dump-flash", "flash.bin", "EP,R", 8}, {"dump-list", "list.dat", "\\[ACK\\]", 2}};
    for (const auto& d : dumps) {
        SCOPED_TRACE(d.command);
        const QString path = dir.filePath(d.file);
        KillWhen({d.command, path}, [&] { return Sent(d.frame) >= d.frames; });
        EXPECT_FALSE(QFile::exists(path)) << "a half dump is there under its own name";
        CheckWhole();
        const QStringList args = QString(d.command) == "dump-flash"
                                     ? QStringList{d.command, path, "--from", "0", "--to", "15"}
                                     : QStringList{d.command, path};
        const Run again = Ctl(args);
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

// A read killed while the settings come in leaves nothing of itself: no settings-record row, no
// fleet record, and a settings file it would have replaced keeps its old contents.
TEST_F(KilledMidway, ReadLeavesNothingOfItself) {
    const QString exported = dir.filePath("settings.seq");
    {
        QFile old(exported);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QString record = SettingsRecordPath(QString(), dir.path());
    for (const QStringList& command :
         {QStringList{"--record", "info"}, QStringList{"--record", "read", exported}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        KillWhen(command, [this] { return Sent("GJ,R") > 0; });
        CheckWhole();
        EXPECT_FALSE(QFile::exists(record) && ReadBytes(record).count('\n') > 1)
            << "a row for an unfinished read";
        EXPECT_EQ(ReadBytes(exported), "old");
        if (QFile::exists(FleetDefaultPath(dir.path()))) {
            FleetStore store;
            ASSERT_TRUE(store.Open(FleetParseLocation(FleetDefaultPath(dir.path()), nullptr)));
            EXPECT_TRUE(store.Instruments().isEmpty()) << "a record of an unfinished read";
        }
    }
    const Run whole = Ctl({"--record", "read", exported});
    EXPECT_EQ(whole.status, 0) << whole.err.toStdString();
    clsInstrument loaded;
    EXPECT_TRUE(ImportSettingsFile(loaded, exported));
    CheckWhole();
}

// An import killed while its transaction fills the database leaves none of its rows or all of
// them; imported again, every row is there once.
TEST_F(KilledMidway, ImportIsAllOrNothing) {
    // A settings record of many instruments, made from one real row.
    ASSERT_EQ(Ctl({"--record", "info"}).status, 0);
    const QString record = SettingsRecordPath(QString(), dir.path());
    const QList<QByteArray> lines = ReadBytes(record).split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray header = lines[0], row = lines[1];
    QList<QByteArray> fields = row.split(',');
    ASSERT_EQ(fields.size(), SettingsRecordColumns);
    QByteArray big = header + '\n';
    constexpr int kRows = 3000;
    for (int n = 0; n < kRows; ++n) {
        fields[5] = "K" + QByteArray::number(n);
        big += fields.join(',') + '\n';
    }
    const QString bigPath = dir.filePath("many.csv");
    {
        QFile f(bigPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    const QString wal = FleetDefaultPath(dir.path()) + "-wal";
    const qint64 walBefore = QFileInfo(wal).size();
    KillWhen({"fleet", "import", bigPath}, [&] { return QFileInfo(wal).size() > walBefore + 128 * 1024; });
    CheckWhole();
    {
        FleetStore store;
        ASSERT_TRUE(store.Open(FleetParseLocation(FleetDefaultPath(dir.path()), nullptr)));
        const qsizetype instruments = store.Instruments().size();
        EXPECT_TRUE(instruments == 1 || instruments == kRows + 1) << instruments << " instruments";
    }
    const Run again = Ctl({"fleet", "import", bigPath});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    FleetStore store;
    ASSERT_TRUE(store.Open(FleetParseLocation(FleetDefaultPath(dir.path()), nullptr)));
    EXPECT_EQ(store.Instruments().size(), kRows + 1);
    EXPECT_EQ(store.History("K17").size(), 1);
}

} // namespace
