// The window's writes through the session: the refusals before anything is sent (a blank record,
// another model's file), and the failures after (a refused write, a read-back difference), none
// of which may end in the success box.
#include "app/main_window.h"
#include "app/progress_window.h"
#include "app/status_lamp.h"
#include "app_support.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/settings_file.h"
#include "sim/simulator.h"
#include "sim_window.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Like the service setup, but always with a simulator, and with helpers that count writes and
// backups.
class WindowWriteTest : public ::testing::Test {
protected:
    // Options are filled before frmMain is built; the wait fails the test if the link is not up
    // within 5000 ms.
    void Start(const QString& model) {
        ASSERT_TRUE(dir.isValid());
        options.folder = dir.path();
        sim = std::make_unique<km17sim::Simulator>(model);
        UseSimulator(options, *sim);
        window = std::make_unique<frmMain>(options);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000));
    }

    // Counters and boxes are cleared after the read, so each test measures only its own traffic.
    void Read() {
        window->cmdInformation_Click();
        ASSERT_TRUE(window->InfoText().contains(LoadText(5415))) << window->InfoText().toStdString();
        sim->clearCounters();
        messages.shown.clear();
    }

    // A command counts as a write only when characters 2 to 4 are ",W,": "XP,W,003C," counts, and
    // a command whose fourth character is R does not.
    int Writes() const {
        int n = 0;
        for (const QString& c : sim->commands())
            if (c.mid(2, 3) == QLatin1String(",W,")) ++n;
        return n;
    }
    // Counts files in the backups folder; a folder that was never created lists nothing, giving 0.
    int Backups() const { return QDir(dir.filePath("backups")).entryList(QDir::Files).size(); }
    // Empty when no box was shown, so comparisons need no size check.
    QString LastBox() const { return messages.shown.empty() ? QString() : messages.shown.back().text; }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(WindowWriteTest, FileOfAnotherModelIsRefusedNamingBothModels) {
    // A KM settings file, as a KM instrument's settings would be exported.
    const QString path = dir.filePath("km.seq");
    {
        // The KM file is exported and its window destroyed before a KR window starts in the same
        // folder; Start wires the options to the new simulator.
        Start("KM");
        Read();
        ASSERT_TRUE(ExportSettingsFile(window->MainRecord(), path));
        window.reset();
    }
    Start("KR");
    messages.openAnswer = path;
    window->cmdImportSetting_Click();
    // Cleared after the import, so the counts cover only the update.
    sim->clearCounters();
    messages.shown.clear();
    window->cmdUpdate_Click();

    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Backups(), 0);
    EXPECT_TRUE(LastBox().contains("KM") && LastBox().contains("KR")) << LastBox().toStdString();
    EXPECT_FALSE(messages.Showed(LoadText(5311)));
    // Warning still reads 25, so nothing from the KM file reached the KR instrument.
    EXPECT_DOUBLE_EQ(sim->state().number("Warning"), 25);
}

TEST_F(WindowWriteTest, BlankRecordIsNeverWritten) {
    Start("KR");
    window->MainRecord().setWarning(0, 30);
    // Without Read the record is blank. Forcing the flags on means the refusal must come from the
    // write path itself, not from disabled buttons.
    window->MainRecord().setCommFlags(-1); // as if the buttons had been enabled by mistake
    window->cmdUpdate_Click();
    window->cmdUpdateID_Click();
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Backups(), 0);
    EXPECT_FALSE(messages.Showed(LoadText(5311)));
    EXPECT_FALSE(messages.shown.empty()) << "the refusal is said";
}

TEST_F(WindowWriteTest, RefusedWriteIsAFailureNotUploadComplete) {
    Start("KR");
    Read();
    window->MainRecord().setIntervals(300);
    // The first write seen sets nakEvery to 1, so the simulator refuses from then on. The handler
    // lives as long as sim, its context.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(), [this](const QString& text) {
        if (text.contains(",W,")) sim->faults().nakEvery = 1;
    });
    window->cmdUpdate_Click();
    EXPECT_GT(Writes(), 0);
    EXPECT_FALSE(messages.Showed(LoadText(5311)));
    EXPECT_FALSE(window->InfoText().contains(LoadText(5429)));
    EXPECT_TRUE(window->InfoText().contains(LoadText(5230)));
    // The failure box offers only OK, so it cannot be mistaken for the question that starts the
    // write.
    EXPECT_EQ(messages.shown.back().buttons, MsgButtons::Ok);
    EXPECT_NE(LastBox(), LoadText(5311));
}

TEST_F(WindowWriteTest, ReadBackDifferenceIsLoggedAndBoxedNotUploadComplete) {
    Start("KR");
    Read();
    window->MainRecord().setAlarm(0, 60);
    // As DW,W arrives, the simulator's Alarm changes from the 60 written to 50, so the read-back
    // differs.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(), [this](const QString& text) {
        if (text.startsWith("DW,W")) sim->state().set("Alarm", 50);
    });
    window->cmdUpdate_Click();
    EXPECT_EQ(sim->commandCount("DW,W"), 1);
    EXPECT_FALSE(messages.Showed(LoadText(5311)));
    EXPECT_TRUE(window->InfoText().contains("Alarm")) << window->InfoText().toStdString();
    EXPECT_TRUE(LastBox().contains("Alarm")) << LastBox().toStdString();
    // After the difference, the record shows the instrument's 50, not the edited 60.
    EXPECT_FLOAT_EQ(window->MainRecord().Alarm(0), 50) << "the grid shows what the instrument holds";
}

// No adapter: no silent guess. The log and the lamp say so, and any serial port may be chosen.
TEST(WindowPort, NoAdapterIsSaidAndAnySerialPortMayBeChosen) {
    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    options.folder = dir.path();
    // The window gets two ports and must offer both names rather than pick one.
    options.enumeratePorts = [] {
        return QList<session::PortEntry>{{"/dev/ttyS0", {}, {}, {}, false, 0, 0},
                                         {"/dev/ttyUSB3", {}, {}, {}, true, 0x0403, 0x6001}};
    };
    QStringList offered;
    int answer = 0;
    // The comma expression records the offered list, then returns answer.
    options.choosePort = [&](const QStringList& ports) { return offered = ports, answer; };
    {
        // Answer 0 picks no port: text 5286 is logged, lamp 0 shows the error fill and the port
        // name stays empty.
        frmMain window(options);
        EXPECT_EQ(offered, (QStringList{"/dev/ttyS0", "/dev/ttyUSB3"}));
        EXPECT_TRUE(window.InfoText().contains(LoadText(5286)));
        EXPECT_EQ(window.StatusLampAt(0)->colours().fill, Lamp::Error.fill);
        EXPECT_TRUE(window.Link().PortName().isEmpty());
    }
    // Answers count from 1: 2 picks the second entry, /dev/ttyUSB3.
    answer = 2;
    frmMain window(options);
    EXPECT_EQ(window.Link().PortName(), "/dev/ttyUSB3");
}

TEST_F(WindowWriteTest, CancelWhileTheBackupIsTakenSendsNothing) {
    Start("KR");
    Read();
    window->MainRecord().setIntervals(300);
    // Cancelling the moment the backup is written must leave exactly one backup and no write.
    QObject::connect(&window->Session(), &session::Session::backupWritten, window.get(), [this] {
        ASSERT_NE(window->ProgressWindow(), nullptr);
        window->ProgressWindow()->CancelButton()->click();
    });
    window->cmdUpdate_Click();
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Backups(), 1);
    // Only the first 20 characters of text 5231 are matched, with an empty argument, so the
    // backup's own name does not matter.
    EXPECT_TRUE(window->InfoText().contains(LoadText(5231, QString()).left(20))) << "the backup is named";
    EXPECT_TRUE(window->InfoText().contains(LoadText(5462)));
    EXPECT_FALSE(messages.Showed(LoadText(5311)));
}
