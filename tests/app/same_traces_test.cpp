// The same write through the window and through km17ctl, each against a simulated KR instrument
// in a folder of its own: the traffic logs, the settings record rows and the backups must match
// but for dates and times.
#include "app/main_window.h"
#include "app_support.h"
#include "link/qt_print.h"
#include "model/text_table.h"
#include "records/settings_file.h"
#include "sim/simulator.h"
#include "sim_window.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString ReadAllText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Dates and times differ between two runs; nothing else may.
QString WithoutTimes(QString text) {
    static const QRegularExpression stamps(
        QStringLiteral("\\d{2,4}[/-]\\d{2}[/-]\\d{2,4}[ T]\\d{1,2}:\\d{2}(:\\d{2})?|\\d{2}:\\d{2}:\\d{2}"));
    // The instrument's clock reply, check characters included.
    static const QRegularExpression clock(QStringLiteral("HC,R,\\[ACK\\]\\d{12}\\[ETX\\][0-9A-F]{2}"));
    return text.replace(clock, QStringLiteral("HC,R,<clock>")).replace(stamps, QStringLiteral("<time>"));
}

// The traffic from the start of the read on: connecting may take more or fewer probes.
QString TrafficFromRead(const QString& folder) {
    const QString log = ReadAllText(QDir(folder).filePath("SerialLog.log"));
    const QString start = LoadText(5517, QString()).left(20);
    const qsizetype at = log.indexOf(start);
    return at < 0 ? QString() : WithoutTimes(log.mid(at));
}

QString OnlyFile(const QString& folder) {
    const QStringList files = QDir(folder).entryList(QDir::Files);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

// A window in folder on a simulated KR instrument (warning point as given), connected and read.
void WithWindow(const QString& folder, const std::function<void(frmMain&, km17sim::Simulator&)>& body,
                double warning = 25) {
    km17sim::Simulator sim("KR");
    sim.state().set("Warning", warning);
    MainWindowOptions options;
    options.folder = folder;
    UseSimulator(options, sim);
    frmMain window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Link().Connected(); }, 5000));
    window.cmdInformation_Click();
    body(window, sim);
}

} // namespace

TEST(SameTraces, WriteOfASettingsFileThroughWindowAndCommandLine) {
    const QString program = QDir(qEnvironmentVariable("KM17_BIN_DIR")).filePath("km17ctl");
    if (!QFile::exists(program)) GTEST_SKIP() << "km17ctl not built";
    QTemporaryDir windowDir, ctlDir, files;
    ScriptedMessages messages;

    // The file: a KR instrument's settings with a changed warning point.
    const QString path = files.filePath("kr.seq");
    WithWindow(
        files.path(),
        [&](frmMain& window, km17sim::Simulator&) {
            ASSERT_TRUE(ExportSettingsFile(window.MainRecord(), path));
        },
        30);

    // The window: read, load the file, Update.
    WithWindow(windowDir.path(), [&](frmMain& window, km17sim::Simulator& sim) {
        messages.openAnswer = path;
        window.cmdImportSetting_Click();
        window.cmdUpdate_Click();
        ASSERT_TRUE(messages.Showed(LoadText(5311))) << window.InfoText().toStdString();
        EXPECT_DOUBLE_EQ(sim.state().number("Warning"), 30);
    });

    // km17ctl: the same write.
    QProcess ctl;
    ctl.start(program, {"--simulate", "KR", "--folder", ctlDir.path(), "--record", "write", path});
    ASSERT_TRUE(ctl.waitForFinished(60000));
    ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();

    const QString windowTraffic = TrafficFromRead(windowDir.path());
    ASSERT_FALSE(windowTraffic.isEmpty());
    EXPECT_EQ(windowTraffic, TrafficFromRead(ctlDir.path()));
    EXPECT_EQ(WithoutTimes(ReadAllText(QDir(windowDir.path()).filePath("KM17_Setting.csv"))),
              WithoutTimes(ReadAllText(QDir(ctlDir.path()).filePath("KM17_Setting.csv"))));
    const QString windowBackup = OnlyFile(QDir(windowDir.path()).filePath("backups"));
    ASSERT_FALSE(windowBackup.isEmpty());
    EXPECT_EQ(WithoutTimes(ReadAllText(windowBackup)),
              WithoutTimes(ReadAllText(OnlyFile(QDir(ctlDir.path()).filePath("backups")))));
}
