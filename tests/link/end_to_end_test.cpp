// The real link over a pseudo-terminal served by the km17sim program: connecting, single read
// and write exchanges, and a silent instrument. Skipped until km17sim is built.
#include "qt_print.h"

#include "link/ktif.h"
#include "support/link_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// km17sim --pty as a child process; the first line it prints is the device to open.
class SimProcess {
public:
    ~SimProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // KM17_BIN_DIR, or the build's bin folder beside the tests folder.
    static QString Binary() {
        QString folder = qEnvironmentVariable("KM17_BIN_DIR");
        if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        return folder + QStringLiteral("/km17sim");
    }
    static bool Built() { return QFileInfo(Binary()).isExecutable(); }

    // Returns the device path, or empty when the simulator did not come up.
    QString Start(const QStringList& extra) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(Binary(), QStringList{"--model", "KR", "--pty"} + extra);
        if (!process_.waitForStarted(5000)) return {};
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(5000)) return {};
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }

private:
    QProcess process_;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class EndToEnd : public ::testing::Test {
protected:
    // Opens the link on a fresh simulator; false when it could not be started.
    bool Open(const QStringList& simArgs, int tickMs, qint16 timeout, qint16 retry) {
        device = sim.Start(simArgs);
        if (device.isEmpty()) return false;
        link.setLogFolder(dir.path());
        link.setInstrument(&record);
        link.setTickInterval(tickMs);
        link.setTimeout(timeout);
        link.setRetry(retry);
        link.setPortName(device);
        link.setPortOpen(true);
        return link.PortOpen();
    }

    bool WaitConnected() {
        if (link.Connected()) return true;
        QSignalSpy connected(&link, &uclKtif::OnConnect);
        return connected.wait(10000);
    }

    // One exchange as the operations run it; a watchdog ends a wait that would never end.
    int Exchange(int state, const QString& command) {
        link.setStatus(state);
        link.DataSend(uclKtif::BuildFrame(command, Ctl::EOT), true);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &link, [this] { link.setStatus(-1); });
        watchdog.start(20000);
        link.WaitWhileStatus(state);
        return link.Status();
    }

    QString LogText() const {
        QFile file(link.Log().FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    SimProcess sim;
    QString device;
    clsInstrument record;
    uclKtif link;
};

} // namespace

TEST_F(EndToEnd, ConnectsReadsAndWrites) {
    if (!SimProcess::Built()) GTEST_SKIP() << "km17sim is not built";
    QSignalSpy connects(&link, &uclKtif::OnConnect);
    ASSERT_TRUE(Open({}, 10, 2, 3));
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    EXPECT_EQ(record.ModelTyp().trimmed(), "KR");
    link.WaitTicks(30); // no second probe, no second event
    EXPECT_EQ(connects.count(), 1);

    ASSERT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    EXPECT_EQ(record.Intervals(), 60);

    record.setIntervals(300);
    ASSERT_EQ(Exchange(LinkStatus::WaitWrite, "XP,W,012C"), LinkStatus::Done);
    record.setIntervals(0);
    ASSERT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    EXPECT_EQ(record.Intervals(), 300);

    const QString log = LogText();
    EXPECT_TRUE(log.contains("W : [STX]0001RC,R,[ETX]FB[EOT]"));
    EXPECT_TRUE(log.contains("R : [STX]0001XP,R,"));
}

TEST_F(EndToEnd, SilentInstrumentFailsAfterItsRetries) {
    if (!SimProcess::Built()) GTEST_SKIP() << "km17sim is not built";
    // Answers the connect probe, then nothing.
    ASSERT_TRUE(Open({"--silence-after", "1"}, 10, 1, 2));
    ASSERT_TRUE(WaitConnected());

    EXPECT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Failed);
    const QString frame = QStringLiteral("W : [STX]0001XP,R,[ETX]E8[EOT]");
    EXPECT_EQ(LogText().count(frame), 1 + 2); // the command and its two re-sends
    EXPECT_FALSE(link.ReceivedSinceSend());
}

TEST_F(EndToEnd, VanishedPortDisconnects) {
    if (!SimProcess::Built()) GTEST_SKIP() << "km17sim is not built";
    QSignalSpy disconnects(&link, &uclKtif::OnDisconnect);
    ASSERT_TRUE(Open({"--vanish-after", "2"}, 10, 1, 2));
    ASSERT_TRUE(WaitConnected());
    // The second command's reply may be lost with the port; either way the exchange ends.
    const int status = Exchange(LinkStatus::WaitRead, "XP,R,");
    EXPECT_TRUE(status == LinkStatus::Done || status == LinkStatus::Failed) << status;
    ASSERT_TRUE(disconnects.count() > 0 || disconnects.wait(5000));
    EXPECT_EQ(disconnects.count(), 1);
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Off);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(LogText().count("Port Lost."), 1);
}

// Not part of the suite: measures the CPU the process spends while waiting several seconds for a
// slow reply. Run with --gtest_also_run_disabled_tests --gtest_filter=*SlowReply*.
TEST_F(EndToEnd, DISABLED_SlowReplyWaitCpu) {
    if (!SimProcess::Built()) GTEST_SKIP() << "km17sim is not built";
    ASSERT_TRUE(Open({"--turnaround", "4000"}, 100, 10, 10));
    ASSERT_TRUE(WaitConnected());
    link.WaitTicks(60); // the answers to the earlier probes trickle in
    link.setRetry(0);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuSeconds();
    EXPECT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    const double cpu = CpuSeconds() - cpu0;
    const double seconds = wall.elapsed() / 1000.0;
    std::printf("wait %.2f s, cpu %.4f s, %.3f %% of one core\n", seconds, cpu, 100.0 * cpu / seconds);
    RecordProperty("cpu_percent", QString::number(100.0 * cpu / seconds).toStdString());
}
