// The main window's command states and its read and write flows with their questions, logs and
// files, power-off and cancelling.
#include "main_window_fixture.h"

#include "app/identity_edit.h"
#include "app/option_grid.h"
#include "app/progress_window.h"
#include "support/link_probe.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

// Drives all four states directly. LinkProbe sets the link engine's mode and setCommFlags sets the
// loaded state (-1 for loaded, 0 for none). RefreshCommandStates must run before the widgets are
// checked.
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
    // Per the table, instrument commands follow the connection, import and export are always
    // usable, and Update and UpdateID need both. The fields follow loaded settings only, and
    // txtSuffix follows the connection only.
    const Row table[] = {
        {"cmdInformation", {true, true, false, false}}, {"cmdInformationSave", {true, true, false, false}},
        {"cmdPowerOff", {true, true, false, false}},    {"cmdImportSetting", {true, true, true, true}},
        {"cmdExportSetting", {true, true, true, true}}, {"cmdUpdate", {false, true, false, false}},
        {"cmdUpdateID", {false, true, false, false}},   {"cmdDateTime", {true, true, false, false}},
        {"txtOption0", {false, true, false, true}},     {"txtOption2", {false, true, false, true}},
        {"cmbInterval", {false, true, false, true}},    {"txtSuffix", {true, true, false, false}},
        {"vfgOption", {false, true, false, true}},
    };
    // The order here matches the columns of each row's enabled array.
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

// With no simulator the read gets no reply: 5417 is logged, nothing is loaded and Update stays
// disabled.
TEST_F(MainWindowTest, ReadWithoutInstrumentLogsNoResponse) {
    Start(QStringLiteral("KM"), false);
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5417));
    EXPECT_FALSE(window->SettingsLoaded());
    EXPECT_FALSE(Button("cmdUpdate")->isEnabled());
}

// Connecting logs 5432 and turns lamp 1 on. The read logs 5414 and 5415, writes the instrument's
// values list into the log, fills the first gas row and the serial field, and closes the progress
// window.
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

// A No answer sends no A2,W. A Yes answer shows 5309 first and 5311 last, sends A2,W exactly once
// and sets the simulator's alarm to 60.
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
    // Exactly one backup, named after serial KR17-00123 and an underscore. It still holds the
    // alarm of 50 in the A2,W line format.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("KR17-00123_")));
    QFile backup(QDir(dir.path()).filePath(QStringLiteral("backups/") + backups[0]));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(backup.readAll()).contains(QStringLiteral("A2,W,   50,")));
}

// The BU,W write is refused. 5230 is logged and titles the last box, the 5429 success is not
// logged, and DW,W is never sent.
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

// Two accepted updates in a row each leave their own backup file. The unsent user ID must appear
// in neither, so backups do not come from the edited record.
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

// Warning 70 against alarm 50 stops Update at a single 5361/5362 box. No confirmation question is
// asked and neither A1,W nor DW,W is sent.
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

// The '?' in the suffix blocks read-and-save before any command. Counters were cleared after
// connecting, so the count of 0 covers only this click.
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

// The simulator's clock runs two days behind a fixed PC clock. SetClock({}) restores the real
// clock once the read is done.
TEST_F(MainWindowTest, InstrumentClockFarOffThePcIsReported) {
    Start(QStringLiteral("KM"));
    const QDateTime pc = QDateTime::currentDateTime();
    sim->setTimeSource([pc] { return pc.addDays(-2); });
    SetClock([pc] { return pc; });
    Read();
    SetClock({});
    EXPECT_TRUE(Logged(5591));
}

// Power-off asks 5347 and logs 5406 and 5407. The window returns to not connected with nothing
// loaded and its commands disabled, and the configuration file is written.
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
    // Cancel is clicked when the fifth command arrives. Using window as the connection's context
    // ties the handler's lifetime to the window.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, window.get(), [this] {
        if (sim->commandCount() == 5 && window->ProgressWindow())
            window->ProgressWindow()->CancelButton()->click();
    });
    // The cancelled read logs 5462 and not 5415, stops before ten commands and loads nothing.
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5462));
    EXPECT_FALSE(Logged(5415));
    EXPECT_LT(sim->commandCount(), 10);
    EXPECT_FALSE(window->SettingsLoaded());
    // The link is usable again afterwards.
    window->cmdInformation_Click();
    EXPECT_TRUE(Logged(5415));
}

// A refused cell says why under the grid, not only with a beep.
TEST_F(MainWindowTest, RefusedGridEditSaysWhyUnderTheGrid) {
    Start(QStringLiteral("KM"));
    Read();
    auto* status = window->findChild<QLabel*>(QStringLiteral("lblGridStatus"));
    ASSERT_NE(status, nullptr);
    OptionGrid* grid = window->Grid();
    const int row = OptionGrid::HeaderRows;
    // 61 is refused and the label gives the allowed range 0 to 60. The accepted edit of 60 clears
    // the label.
    EXPECT_FALSE(grid->CommitEdit(row, OptionGrid::ColAlarm, QStringLiteral("61")));
    EXPECT_EQ(status->text(), QStringLiteral("Alarm 61 is refused: allowed 0 to 60."));
    EXPECT_TRUE(grid->CommitEdit(row, OptionGrid::ColAlarm, QStringLiteral("60")));
    EXPECT_EQ(status->text(), QString());
}

TEST_F(MainWindowTest, UpdateIdAndClockWrites) {
    Start(QStringLiteral("KR"));
    Read();
    // Keys typed in lowercase are stored uppercase. Store() moves the field's text into the
    // record.
    auto* user = window->findChild<IdentityEdit*>(QStringLiteral("txtOption2"));
    user->setFocus();
    user->selectAll();
    QTest::keyClicks(user, QStringLiteral("crew-7"));
    user->Store();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("CREW-7"));

    // UpdateID sends only the identity texts (no A2,W) and adds a "WriteID," line to the settings
    // record file.
    window->cmdUpdateID_Click();
    EXPECT_EQ(sim->state().text(QStringLiteral("UserID")).trimmed(), QStringLiteral("CREW-7"));
    EXPECT_EQ(sim->commandCount(QStringLiteral("A2,W")), 0); // only the identity texts go
    QFile record(QDir(dir.path()).filePath(QStringLiteral("KM17_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(record.readAll()).contains(QStringLiteral("\nWriteID,")));

    messages.shown.clear();
    // The clock write sends HC,W once and ends with the 5311 box.
    window->cmdDateTime_Click();
    EXPECT_EQ(sim->commandCount(QStringLiteral("HC,W")), 1);
    EXPECT_EQ(messages.shown.back().text, LoadText(5311));
}

// Link signals are emitted by hand with no simulator. 10061 shows no box, while 10060 shows one
// titled 5372, logs 5371 and turns lamp 0 to Error.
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
    // On disconnect lamp 0 returns to On and lamp 1 goes Off.
    emit link.OnDisconnect();
    EXPECT_EQ(window->StatusLampAt(0)->colours().fill, Lamp::On.fill);
    EXPECT_EQ(window->StatusLampAt(1)->colours().fill, Lamp::Off.fill);
}
