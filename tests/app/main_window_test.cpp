// The main window end to end against the in-process simulated instrument: command states, the
// read and write flows with their questions, logs and files, power-off and cancelling.
#include "app/identity_edit.h"
#include "app/main_window.h"
#include "app/option_grid.h"
#include "app/progress_window.h"
#include "app_support.h"
#include "link/pipe_transport.h"
#include "link/usb_adapters.h"
#include "model/text_table.h"
#include "records/config.h"
#include "sim/simulator.h"
#include "support/fake_port.h"
#include "support/link_probe.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void Start(const QString& model, bool withInstrument = true) {
        ASSERT_TRUE(dir.isValid());
        options.folder = dir.path();
        options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
        options.choosePort = [](const QStringList&) { return 0; };
        if (withInstrument) {
            sim = std::make_unique<km17sim::Simulator>(model);
            options.prepareLink = [this](uclKtif& link) {
                auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
                QObject::connect(pipe.get(), &PipeTransport::written, sim.get(),
                                 &km17sim::Simulator::receive);
                QObject::connect(sim.get(), &km17sim::Simulator::transmit, pipe.get(),
                                 &PipeTransport::deliver);
                link.setTransport(std::move(pipe));
                // One engine step per millisecond keeps time-outs and power-off pauses short.
                link.setTickInterval(1);
            };
        }
        window = std::make_unique<frmMain>(options);
        window->show();
    }

    bool WaitConnected() {
        return QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000);
    }

    QPushButton* Button(const char* name) const {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }
    QWidget* Widget(const char* name) const { return window->findChild<QWidget*>(QLatin1String(name)); }
    bool Logged(int text) const { return window->InfoText().contains(LoadText(text)); }

    void Read() {
        ASSERT_TRUE(WaitConnected());
        window->cmdInformationSave_Click();
        ASSERT_TRUE(Logged(5415)) << window->InfoText().toStdString();
    }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(MainWindowTest, CommandStatesFollowConnectionAndLoadedSettings) {
    Start(QStringLiteral("KM"), false);
    struct State {
        bool connected;
        bool loaded;
    };
    // Each widget and whether it is usable in: connected/not loaded, connected/loaded,
    // not connected/not loaded, not connected/loaded.
    struct Row {
        const char* name;
        std::array<bool, 4> enabled;
    };
    const Row table[] = {
        {"cmdInformation", {true, true, false, false}}, {"cmdInformationSave", {true, true, false, false}},
        {"cmdPowerOff", {true, true, false, false}},    {"cmdImportSetting", {true, true, true, true}},
        {"cmdExportSetting", {true, true, true, true}}, {"cmdUpdate", {false, true, false, false}},
        {"cmdUpdateID", {false, true, false, false}},   {"cmdDateTime", {true, true, false, false}},
        {"txtOption0", {false, true, false, true}},     {"txtOption2", {false, true, false, true}},
        {"cmbInterval", {false, true, false, true}},    {"txtSuffix", {true, true, false, false}},
        {"vfgOption", {false, true, false, true}},
    };
    const State states[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (int s = 0; s < 4; ++s) {
        LinkProbe::Engine(window->Link()).setMode(states[s].connected ? LinkMode::Connected : LinkMode::Off);
        window->MainRecord().setCommFlags(states[s].loaded ? -1 : 0);
        window->RefreshCommandStates();
        for (const Row& row : table) {
            QWidget* widget = Widget(row.name);
            ASSERT_NE(widget, nullptr) << row.name;
            EXPECT_EQ(widget->isEnabled(), row.enabled[s]) << row.name << " in state " << s;
        }
    }
}

TEST_F(MainWindowTest, ReadWithoutInstrumentLogsNoResponse) {
    Start(QStringLiteral("KM"), false);
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5417));
    EXPECT_FALSE(window->SettingsLoaded());
    EXPECT_FALSE(Button("cmdUpdate")->isEnabled());
}

TEST_F(MainWindowTest, ReadFillsGridFieldsLogAndSettingsRecord) {
    Start(QStringLiteral("KR"));
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(Logged(5432));
    EXPECT_EQ(window->StatusLampAt(1)->colours().fill, Lamp::On.fill);
    window->cmdInformationSave_Click();

    EXPECT_TRUE(Logged(5414));
    EXPECT_TRUE(Logged(5415));
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("KR-17 Analog to Digital Converter Values List")));
    EXPECT_TRUE(window->InfoText().contains(QStringLiteral("ch3 AMP2")));
    EXPECT_EQ(window->Grid()->item(OptionGrid::HeaderRows, OptionGrid::ColGas)->text(),
              QStringLiteral("CO(500ppm)"));
    EXPECT_EQ(window->Grid()->item(OptionGrid::HeaderRows, OptionGrid::ColAlarm)->text(),
              QStringLiteral("50"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("txtOption0"))->text(),
              QStringLiteral("KR17-00123"));
    EXPECT_TRUE(Button("cmdUpdate")->isEnabled());
    EXPECT_TRUE(window->Grid()->isEnabled());
    EXPECT_EQ(window->ProgressWindow(), nullptr);

    QFile record(QDir(dir.path()).filePath(QStringLiteral("KM17_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Read,")));
}

TEST_F(MainWindowTest, UpdateAsksThenWritesAndKeepsABackup) {
    Start(QStringLiteral("KR"));
    Read();
    ASSERT_TRUE(
        window->Grid()->CommitEdit(OptionGrid::HeaderRows, OptionGrid::ColAlarm, QStringLiteral("60")));

    messages.answers = {MsgResult::No};
    window->cmdUpdate_Click();
    EXPECT_EQ(sim->commandCount(QStringLiteral("A2,W")), 0);

    messages.shown.clear();
    messages.answers = {MsgResult::Yes};
    window->cmdUpdate_Click();
    ASSERT_GE(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown.front().text, LoadText(5309));
    EXPECT_EQ(messages.shown.back().text, LoadText(5311));
    EXPECT_EQ(sim->commandCount(QStringLiteral("A2,W")), 1);
    EXPECT_DOUBLE_EQ(sim->state().number(QStringLiteral("Alarm")), 60.0);
    EXPECT_TRUE(Logged(5429));

    // The backup holds the alarm as it was before the write.
    const QStringList backups =
        QDir(QDir(dir.path()).filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("KR17-00123_")));
    QFile backup(QDir(dir.path()).filePath(QStringLiteral("backups/") + backups[0]));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(backup.readAll()).contains(QStringLiteral("A2,W,   50,")));
}

TEST_F(MainWindowTest, RefusedWriteIsShownAsAFailedUpdate) {
    Start(QStringLiteral("KR"));
    Read();
    ASSERT_TRUE(
        window->Grid()->CommitEdit(OptionGrid::HeaderRows, OptionGrid::ColAlarm, QStringLiteral("60")));
    // Refused where the reply has no value of its own to compare.
    sim->faults().nak = {{QStringLiteral("BU,W"), 0}};
    messages.shown.clear();
    messages.answers = {MsgResult::Yes};
    window->cmdUpdate_Click();
    EXPECT_TRUE(Logged(5230));
    EXPECT_FALSE(Logged(5429));
    EXPECT_FALSE(messages.Showed(LoadText(5311))) << "no completion box after the question";
    EXPECT_EQ(messages.shown.back().title, LoadText(5230)) << "the failure is shown instead";
    EXPECT_EQ(sim->commandCount(QStringLiteral("DW,W")), 0);
}

TEST_F(MainWindowTest, BackupAfterAnUpdateHoldsWhatTheInstrumentHas) {
    Start(QStringLiteral("KR"));
    Read();
    // "Update" sends settings, not identity texts: this edit never reaches the instrument.
    window->MainRecord().setUserID(QStringLiteral("NOT SENT"));
    messages.answers = {MsgResult::Yes};
    window->cmdUpdate_Click();
    messages.answers = {MsgResult::Yes};
    window->cmdUpdate_Click();

    const QDir backups(QDir(dir.path()).filePath(QStringLiteral("backups")));
    const QStringList files = backups.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << "a second backup within the same second keeps the first";
    for (const QString& name : files) {
        QFile backup(backups.filePath(name));
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromLatin1(backup.readAll()).contains(QStringLiteral("NOT SENT")))
            << name.toStdString();
    }
}

TEST_F(MainWindowTest, AlarmPointsOutOfOrderBlockTheWrite) {
    Start(QStringLiteral("KR"));
    Read();
    window->MainRecord().setWarning(0, 70); // above the alarm of 50
    window->cmdUpdate_Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5361));
    EXPECT_EQ(messages.shown[0].title, LoadText(5362));
    EXPECT_EQ(sim->commandCount(QStringLiteral("A1,W")), 0);
    EXPECT_EQ(sim->commandCount(QStringLiteral("DW,W")), 0);
}

TEST_F(MainWindowTest, SuffixWithFileNameCharacterBlocksGetAndSave) {
    Start(QStringLiteral("KM"));
    ASSERT_TRUE(WaitConnected());
    sim->clearCounters();
    auto* suffix = window->findChild<QLineEdit*>(QStringLiteral("txtSuffix"));
    suffix->setText(QStringLiteral("a?b"));
    window->cmdInformationSave_Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5382));
    EXPECT_EQ(sim->commandCount(), 0);
}

TEST_F(MainWindowTest, InstrumentClockFarOffThePcIsReported) {
    Start(QStringLiteral("KM"));
    const QDateTime pc = QDateTime::currentDateTime();
    sim->setTimeSource([pc] { return pc.addDays(-2); });
    SetClock([pc] { return pc; });
    Read();
    SetClock({});
    EXPECT_TRUE(Logged(5591));
}

TEST_F(MainWindowTest, PowerOffReturnsToTheStartState) {
    Start(QStringLiteral("KN"));
    Read();
    messages.answers = {MsgResult::Yes};
    window->cmdPowerOff_Click();
    EXPECT_EQ(messages.shown.back().text, LoadText(5347));
    EXPECT_TRUE(Logged(5406));
    EXPECT_TRUE(Logged(5407));
    EXPECT_TRUE(sim->poweredOff());
    EXPECT_FALSE(window->SettingsLoaded());
    EXPECT_FALSE(window->Link().Connected());
    EXPECT_FALSE(Button("cmdUpdate")->isEnabled());
    EXPECT_FALSE(Button("cmdInformation")->isEnabled());
    EXPECT_FALSE(window->Grid()->isEnabled());
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"))));
}

TEST_F(MainWindowTest, CancelInTheProgressWindowStopsTheRead) {
    Start(QStringLiteral("KM"));
    ASSERT_TRUE(WaitConnected());
    sim->clearCounters();
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, window.get(), [this] {
        if (sim->commandCount() == 5 && window->ProgressWindow())
            window->ProgressWindow()->CancelButton()->click();
    });
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5462));
    EXPECT_FALSE(Logged(5415));
    EXPECT_LT(sim->commandCount(), 10);
    EXPECT_FALSE(window->SettingsLoaded());
    // The link is usable again afterwards.
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5415));
}

TEST_F(MainWindowTest, ImportOfBrokenFileLeavesTheRecordAlone) {
    Start(QStringLiteral("KM"), false);
    const QString good = QDir(dir.path()).filePath(QStringLiteral("good.seq"));
    const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.seq"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\nA1,W,   20,\r\n");
        QFile bad(broken);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("XZ,W,USER-B          ,\r\nXT,W,ZZZZ,\r\n");
    }
    messages.openAnswer = good;
    window->cmdImportSetting_Click();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("USER-A"));
    EXPECT_FLOAT_EQ(window->MainRecord().Warning(0), 20.0f);
    EXPECT_TRUE(window->SettingsLoaded());

    messages.openAnswer = broken;
    window->cmdImportSetting_Click();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("USER-A"));
    EXPECT_TRUE(messages.Showed(LoadText(5233, QDir::toNativeSeparators(broken))));
}

// A refused cell says why under the grid, not only with a beep.
TEST_F(MainWindowTest, RefusedGridEditSaysWhyUnderTheGrid) {
    Start(QStringLiteral("KM"));
    Read();
    auto* status = window->findChild<QLabel*>(QStringLiteral("lblGridStatus"));
    ASSERT_NE(status, nullptr);
    OptionGrid* grid = window->Grid();
    const int row = OptionGrid::HeaderRows;
    EXPECT_FALSE(grid->CommitEdit(row, OptionGrid::ColAlarm, QStringLiteral("61")));
    EXPECT_EQ(status->text(), QStringLiteral("Alarm 61 is refused: allowed 0 to 60."));
    EXPECT_TRUE(grid->CommitEdit(row, OptionGrid::ColAlarm, QStringLiteral("60")));
    EXPECT_EQ(status->text(), QString());
}

// An empty record exported is a template that switches the sensor off when written back.
TEST_F(MainWindowTest, StoreLocalFileNeedsReadOrLoadedSettings) {
    Start(QStringLiteral("KM"));
    ASSERT_TRUE(WaitConnected());
    const QString stored = QDir(dir.path()).filePath(QStringLiteral("stored.seq"));
    const auto store = [&] {
        QFile::remove(stored);
        messages.shown.clear();
        messages.saveAnswer = stored;
        window->findChild<QPushButton*>("cmdExportSetting")->click();
        return QFile::exists(stored);
    };
    EXPECT_FALSE(store());
    EXPECT_TRUE(messages.Showed(LoadText(9342)));

    const QString loaded = QDir(dir.path()).filePath(QStringLiteral("loaded.seq"));
    {
        QFile file(loaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\n");
    }
    messages.openAnswer = loaded;
    window->cmdImportSetting_Click();
    EXPECT_TRUE(store());
    EXPECT_TRUE(messages.shown.empty());

    // A read that fails has cleared what was loaded: nothing to store or write any more.
    sim->faults().drop = {{QStringLiteral("XP"), 0}};
    window->cmdInformation_Click();
    ASSERT_TRUE(Logged(5416));
    EXPECT_FALSE(store());
    EXPECT_FALSE(Button("cmdUpdate")->isEnabled());

    sim->faults().drop.clear();
    window->cmdInformation_Click();
    EXPECT_TRUE(store());
}

TEST_F(MainWindowTest, ClosingAsksAndWritesTheConfiguration) {
    Start(QStringLiteral("KM"), false);
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    messages.answers = {MsgResult::No};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages.shown.back().text, LoadText(5373));
    EXPECT_FALSE(QFile::exists(config));
    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QFile::exists(config));
}

TEST_F(MainWindowTest, MinimumSizeAndJapaneseCaptions) {
    SetTextLanguage(QStringLiteral("JP"));
    Start(QStringLiteral("KM"), false);
    const QString exitText = Button("cmdExit")->text();
    const QString japanese = LoadText(5208);
    SetTextLanguage(QString());
    EXPECT_EQ(exitText, japanese);
    EXPECT_NE(exitText, QStringLiteral("Exit"));
    const double dpi = window->screen()->logicalDotsPerInch();
    EXPECT_EQ(window->minimumWidth(), frmMain::TwipsToPixels(11640, dpi));
    EXPECT_EQ(window->minimumHeight(), frmMain::TwipsToPixels(9285, dpi));
}

TEST_F(MainWindowTest, TwoAdaptersOpenTheChosenOne) {
    options.enumeratePorts = [] {
        using session::AdapterProductId, session::AdapterVendorId;
        return QList<session::PortEntry>{
            {QStringLiteral("/dev/ttyUSB4"), {}, {}, {}, true, AdapterVendorId, AdapterProductId},
            {QStringLiteral("/dev/ttyUSB7"), {}, {}, {}, true, AdapterVendorId, AdapterProductId},
        };
    };
    QStringList offered;
    options.choosePort = [&](const QStringList& ports) { return offered = ports, 2; };
    options.folder = dir.path();
    window = std::make_unique<frmMain>(options);
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(window->Link().PortName(), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_TRUE(window->Link().SerialComm());
    EXPECT_EQ(AppConfig().settings.irCommPort, 7);
}

// The fault: with the adapter gone at the next detection (after "Power Off"), the link kept the
// old device path and opened whatever sat there now.
TEST_F(MainWindowTest, NoAdapterAtTheNextDetectionOpensNothing) {
    bool plugged = true;
    options.enumeratePorts = [&] {
        if (!plugged) return QList<session::PortEntry>{};
        return QList<session::PortEntry>{{QStringLiteral("/dev/ttyUSB4"),
                                          {},
                                          {},
                                          {},
                                          true,
                                          session::AdapterVendorId,
                                          session::AdapterProductId}};
    };
    options.folder = dir.path();
    window = std::make_unique<frmMain>(options);
    EXPECT_EQ(window->Link().PortName(), QStringLiteral("/dev/ttyUSB4"));
    plugged = false;
    window->DetectAndOpenPort();
    EXPECT_EQ(window->Link().PortName(), QString());
    EXPECT_FALSE(window->Link().PortOpen());
}

TEST_F(MainWindowTest, AnAdapterThisUserMayNotOpenSaysHowToGetAccess) {
    // A device of an ordinary group, and one of root's group, which nobody should be told to join.
    const QString device = dir.filePath("ttyUSB0");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(device).constData(), 0, 65534), 0);
    }
    const QString group = QFileInfo(device).group();
    ASSERT_NE(QFileInfo(device).groupId(), 0u);

    const struct {
        QString device;
        bool denied;
        QString expected; // empty: no hint at all
        QString absent;
    } cases[] = {
        {device, true, "group \"" + group + "\" that owns the device (sudo usermod -aG " + group, "~"},
        {"/dev/null", true, "/dev/null cannot be opened: permission denied.", "usermod"},
        {device, false, "", "permission denied"},
    };
    for (const auto& c : cases) {
        options.folder = dir.path();
        options.prepareLink = [&c](uclKtif& link) {
            auto port = std::make_unique<FakePort>();
            port->setPortName(c.device);
            port->setOpenFailure(c.device + QStringLiteral(": cannot open"), c.denied);
            link.setTransport(std::move(port));
        };
        window = std::make_unique<frmMain>(options);
        const QString info = window->InfoText();
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(info.contains(c.expected)) << info.toStdString();
            EXPECT_TRUE(info.contains(QStringLiteral("udev rule"))) << info.toStdString();
        }
        EXPECT_FALSE(info.contains(c.absent)) << info.toStdString();
    }
}

TEST_F(MainWindowTest, UpdateIdAndClockWrites) {
    Start(QStringLiteral("KR"));
    Read();
    auto* user = window->findChild<IdentityEdit*>(QStringLiteral("txtOption2"));
    user->setFocus();
    user->selectAll();
    QTest::keyClicks(user, QStringLiteral("crew-7"));
    user->Store();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("CREW-7"));

    window->cmdUpdateID_Click();
    EXPECT_EQ(sim->state().text(QStringLiteral("UserID")).trimmed(), QStringLiteral("CREW-7"));
    EXPECT_EQ(sim->commandCount(QStringLiteral("A2,W")), 0); // only the identity texts go
    QFile record(QDir(dir.path()).filePath(QStringLiteral("KM17_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(record.readAll()).contains(QStringLiteral("\nWriteID,")));

    messages.shown.clear();
    window->cmdDateTime_Click();
    EXPECT_EQ(sim->commandCount(QStringLiteral("HC,W")), 1);
    EXPECT_EQ(messages.shown.back().text, LoadText(5311));
}

TEST_F(MainWindowTest, LinkEventsBecomeLogLinesLampsAndBoxes) {
    Start(QStringLiteral("KM"), false);
    uclKtif& link = window->Link();
    emit link.ConnectRetry(2);
    EXPECT_TRUE(window->InfoText().contains(LoadText(5412, 2)));
    emit link.InstMessage(QStringLiteral("from the instrument"));
    EXPECT_TRUE(window->InfoText().endsWith(QStringLiteral("from the instrument")));

    emit link.IrDAError(10061);
    EXPECT_TRUE(messages.shown.empty());
    emit link.IrDAError(10060);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, LoadText(5372));
    EXPECT_TRUE(Logged(5371));
    EXPECT_EQ(window->StatusLampAt(0)->colours().fill, Lamp::Error.fill);

    window->StatusLampAt(1)->setColours(Lamp::On);
    emit link.OnDisconnect();
    EXPECT_EQ(window->StatusLampAt(0)->colours().fill, Lamp::On.fill);
    EXPECT_EQ(window->StatusLampAt(1)->colours().fill, Lamp::Off.fill);
}

TEST_F(MainWindowTest, BadConfigurationLineIsReportedOnceAndTheRestKept) {
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    const QByteArray original = "Timeout\t40000\r\nFactory Record Suffix\t_site\r\nRetry\t9\r\n";
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    Start(QStringLiteral("KM"), false);
    const QString report =
        LoadText(5241, QDir::toNativeSeparators(config), LoadText(5243, 1, QStringLiteral("Timeout 40000")),
                 QDir::toNativeSeparators(config + QStringLiteral(".bak")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, report);
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("txtSuffix"))->text(), QStringLiteral("_site"));
    EXPECT_EQ(window->Link().Timeout(), 3);
    EXPECT_EQ(window->Link().Retry(), 9);

    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    QFile backup(config + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), original);
    QFile rewritten(config);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    const QByteArray text = rewritten.readAll();
    EXPECT_TRUE(text.contains("Factory Record Suffix\t_site\r\n"));
    EXPECT_TRUE(text.contains("Timeout\t3\r\n"));
    EXPECT_EQ(messages.shown.size(), 2u); // only the End question more
}

// A directory where the file belongs stands for a full disk or a read-only folder.
TEST_F(MainWindowTest, UnsavedConfigurationAfterPowerOffIsReportedAndKeptForTheExit) {
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    Start(QStringLiteral("KN"));
    Read();
    auto* suffix = window->findChild<QLineEdit*>(QStringLiteral("txtSuffix"));
    suffix->clear();
    QTest::keyClicks(suffix, QStringLiteral("_kept"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("KM17UserConfig.ini")));

    messages.answers = {MsgResult::Yes};
    window->cmdPowerOff_Click();
    EXPECT_TRUE(Logged(5407));
    EXPECT_TRUE(messages.Showed(LoadText(5244, QDir::toNativeSeparators(config))));
    EXPECT_EQ(suffix->text(), QStringLiteral("_kept"));

    // Refusing to close without saving keeps the window; once the way is clear the exit saves.
    messages.answers = {MsgResult::Yes, MsgResult::No};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages.shown.back().buttons, MsgButtons::YesNo);
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("KM17UserConfig.ini")));
    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->ConfigSaveFailed());
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Factory Record Suffix\t_kept\r\n"));
}

TEST_F(MainWindowTest, ClosingWithoutSavingIsReported) {
    Start(QStringLiteral("KM"), false);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("KM17UserConfig.ini")));
    messages.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->ConfigSaveFailed());
    EXPECT_TRUE(messages.shown.back().text.startsWith(LoadText(
        5244, QDir::toNativeSeparators(QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"))))));
}

// Settings files: dialogs open in the program folder, a stored name without suffix gets ".seq",
// a loaded file is logged, and each warning of a loaded file is shown once.
TEST_F(MainWindowTest, SettingsFilesInTheProgramFolderWithSuffixLogAndOneWarningEach) {
    Start(QStringLiteral("KM"), false);
    const QString loaded = QDir(dir.path()).filePath(QStringLiteral("loaded.seq"));
    {
        QFile file(loaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\nQQ,W,1,\r\n");
    }
    messages.openAnswer = loaded;
    window->cmdImportSetting_Click();
    int warnings = 0;
    for (const auto& message : messages.shown)
        warnings += message.text == QStringLiteral("unknown QQ");
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(window->InfoText().contains(LoadText(5235, QDir::toNativeSeparators(loaded))));

    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"stored", "stored.seq"}, {"stored.txt", "stored.txt"}, {"dotted.name.seq", "dotted.name.seq"}};
    for (const auto& c : cases) {
        messages.saveAnswer = QDir(dir.path()).filePath(QLatin1String(c.chosen));
        window->cmdExportSetting_Click();
        EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QLatin1String(c.written)))) << c.chosen;
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("stored"))));
    ASSERT_FALSE(messages.folders.isEmpty());
    for (const QString& folder : messages.folders)
        EXPECT_EQ(folder, dir.path());
}

// With a 12-point font and the service commands the window grows past its minimum instead of
// cutting the grid's headings and captions or the identity texts.
TEST_F(MainWindowTest, LargeFontWithServiceCommandsCutsNothing) {
    const SharedFont saved = AppConfig().settings.font;
    AppConfig().settings.font.size = 12;
    const auto restore = qScopeGuard([saved] { AppConfig().settings.font = saved; });
    ASSERT_TRUE(WriteUserConfig(AppConfig(), dir.path()));
    options.service = {true, true};
    Start(QStringLiteral("KR"));
    Read();
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->font().pointSizeF(), 12.0);

    OptionGrid* grid = window->Grid();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* item = grid->item(row, column);
            if (!item || item->text().isEmpty() || grid->columnSpan(row, column) > 1) continue;
            EXPECT_GE(grid->columnWidth(column), QFontMetrics(item->font()).horizontalAdvance(item->text()))
                << row << "," << column << " " << item->text().toStdString();
        }
    const auto* serial = window->findChild<QLineEdit*>(QStringLiteral("txtOption0"));
    ASSERT_NE(serial, nullptr);
    EXPECT_GE(serial->width(), serial->fontMetrics().horizontalAdvance(serial->text()));
    EXPECT_GT(window->minimumWidth(), frmMain::TwipsToPixels(11640, window->screen()->logicalDotsPerInch()));
}
