// The service commands end to end against the in-process simulated instrument: that they exist
// only with their switch on, and each one's questions, progress window, log lines, files and
// instrument traffic.
#include "app/main_window.h"
#include "app/progress_window.h"
#include "app/service_commands.h"
#include "app_support.h"
#include "link/pipe_transport.h"
#include "model/text_table.h"
#include "sim/simulator.h"
#include "support/link_probe.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char* const Switch1Buttons[] = {"cmdDownloadLogger", "cmdFramDump",        "cmdDefault",
                                      "cmdClearPowerLog",  "cmdClearLoggerData", "cmdWriteCheckData"};
const char* const Switch2Buttons[] = {"cmdLoggerAreaCheck", "cmdWriteSerialNo", "cmdWriteFactoryNo",
                                      "cmdCompareMaster"};

class ServiceTest : public ::testing::Test {
protected:
    void Start(const QString& model, ServiceSwitches switches = {true, true}, bool withInstrument = true) {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("program")));
        options.folder = dir.path();
        options.programDir = ProgramPath(QString());
        options.service = switches;
        options.playSound = [this](const QString& path) { played << path; };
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
                // One engine step per millisecond keeps time-outs and the clears' pauses short.
                link.setTickInterval(1);
            };
        }
        window = std::make_unique<frmMain>(options);
        window->show();
        if (withInstrument) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000));
        }
    }

    void Read() {
        window->cmdInformation_Click();
        ASSERT_TRUE(Logged(5415)) << window->InfoText().toStdString();
        sim->clearCounters();
        messages.shown.clear();
    }

    QPushButton* Button(const char* name) const {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }
    // Clicks a service button, which must be there and usable.
    void Click(const char* name) {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    bool Logged(int text) const { return window->InfoText().contains(LoadText(text)); }
    bool Logged(const QString& text) const { return window->InfoText().contains(text); }
    QString ProgramPath(const QString& name) const {
        return QDir(dir.path()).filePath(QStringLiteral("program/") + name);
    }
    QString FolderPath(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString TrafficLog() const {
        QFile file(FolderPath(QStringLiteral("SerialLog.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Colour of the first log line that contains the text.
    QColor LineColour(const QString& text) const {
        const QTextDocument* document = window->findChild<QTextEdit*>(QStringLiteral("rtbLog"))->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.text().contains(text))
                return block.begin().fragment().charFormat().foreground().color();
        return {};
    }
    // Runs the check whenever the simulator receives a command that starts with prefix.
    void OnCommand(const QString& prefix, std::function<void()> check) {
        QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, window.get(),
                         [prefix, check](const QString& text) {
                             if (text.startsWith(prefix)) check();
                         });
    }
    void WriteImage(const QString& path, QByteArray bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
    QStringList played;
};

} // namespace

TEST(ServiceSwitchesTest, CommandLineText) {
    struct Case {
        const char* text;
        bool valid, one, two;
    };
    const Case cases[] = {{"1", true, true, false},    {"2", true, false, true},  {"1,2", true, true, true},
                          {"2, 1", true, true, true},  {"", false, false, false}, {"3", false, false, false},
                          {"1,x", false, false, false}};
    for (const Case& c : cases) {
        const auto switches = ParseServiceSwitches(QString::fromLatin1(c.text));
        ASSERT_EQ(switches.has_value(), c.valid) << c.text;
        if (!switches) continue;
        EXPECT_EQ(switches->one, c.one) << c.text;
        EXPECT_EQ(switches->two, c.two) << c.text;
    }
}

TEST_F(ServiceTest, CommandsExistOnlyWithTheirSwitch) {
    for (const ServiceSwitches switches : {ServiceSwitches{false, false}, ServiceSwitches{true, false},
                                           ServiceSwitches{false, true}, ServiceSwitches{true, true}}) {
        window.reset();
        options = {};
        Start(QStringLiteral("KM"), switches, false);
        for (const char* name : Switch1Buttons)
            EXPECT_EQ(Button(name) != nullptr, switches.one) << name;
        for (const char* name : Switch2Buttons)
            EXPECT_EQ(Button(name) != nullptr, switches.two) << name;
        EXPECT_EQ(window->Service() != nullptr, switches.one || switches.two);
    }
    // The default options keep both off.
    EXPECT_FALSE(MainWindowOptions{}.service.one);
    EXPECT_FALSE(MainWindowOptions{}.service.two);
}

TEST_F(ServiceTest, CommandStatesAndCaption) {
    Start(QStringLiteral("KM"), {true, true}, false);
    const QString plainTitle = window->windowTitle();
    EXPECT_FALSE(plainTitle.contains(QStringLiteral("<")));
    struct State {
        bool connected, loaded, master;
    };
    for (const State s : {State{false, false, false}, State{true, false, false}, State{true, true, false},
                          State{true, false, true}, State{false, true, true}}) {
        LinkProbe::Engine(window->Link()).setMode(s.connected ? LinkMode::Connected : LinkMode::Off);
        window->MainRecord().setCommFlags(s.loaded ? -1 : 0);
        window->ScratchRecord().setImportFlag(s.master ? -1 : 0);
        window->RefreshCommandStates();
        for (const char* name : Switch1Buttons)
            EXPECT_EQ(Button(name)->isEnabled(), s.connected) << name;
        EXPECT_EQ(Button("cmdLoggerAreaCheck")->isEnabled(), s.connected);
        // Nothing to compare with until a master is loaded.
        EXPECT_EQ(Button("cmdCompareMaster")->isEnabled(), s.connected && s.master);
        // An identity write with nothing loaded would send an empty text.
        for (const char* name : {"cmdWriteSerialNo", "cmdWriteFactoryNo"})
            EXPECT_EQ(Button(name)->isEnabled(), s.connected && s.loaded) << name;
    }

    // Switch 2 marks the caption, under Japanese only.
    window.reset();
    SetTextLanguage(QStringLiteral("JP"));
    options = {};
    Start(QStringLiteral("KM"), {false, true}, false);
    const QString japanese = window->windowTitle();
    window.reset();
    options = {};
    Start(QStringLiteral("KM"), {true, false}, false);
    const QString switch1Only = window->windowTitle();
    SetTextLanguage(QString());
    EXPECT_TRUE(japanese.endsWith(QStringLiteral("] <製造ｵﾌﾟｼｮﾝ>"))) << japanese.toStdString();
    EXPECT_TRUE(switch1Only.endsWith(QStringLiteral("]")));
}

TEST_F(ServiceTest, LoggerDownloadWritesTheImage) {
    Start(QStringLiteral("KM"));
    QByteArray flash(32768, '\0');
    for (int i = 0; i < flash.size(); ++i)
        flash[i] = char(i * 7);
    sim->state().flash = flash;

    int stateDuring = -1;
    QString captionDuring;
    bool cancelOffered = false;
    OnCommand(QStringLiteral("EP,R,0100"), [&] {
        stateDuring = window->OperationState();
        if (frmUpload* progress = window->ProgressWindow()) {
            captionDuring = progress->windowTitle();
            cancelOffered = progress->CancelButton()->isVisibleTo(progress);
        }
    });
    Click("cmdDownloadLogger");

    EXPECT_TRUE(Logged(5465));
    EXPECT_FALSE(Logged(5469));
    EXPECT_TRUE(Logged(LoadText(5236, QDir::toNativeSeparators(FolderPath(QStringLiteral("KM17.DAT"))))));
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(captionDuring, LoadText(6056));
    EXPECT_TRUE(cancelOffered);
    EXPECT_EQ(window->OperationState(), 0);
    EXPECT_EQ(window->ProgressWindow(), nullptr);
    EXPECT_TRUE(Button("cmdDownloadLogger")->isEnabled());
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
    QFile image(FolderPath(QStringLiteral("KM17.DAT")));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), flash);
    EXPECT_TRUE(TrafficLog().contains(LoadText(5523, QString())));
}

TEST_F(ServiceTest, LoggerDownloadTriesOnceMoreAfterABlockTimeOut) {
    // Block 0x10 lost once: a second attempt completes. Lost twice: the download fails.
    for (const int losses : {1, 2}) {
        window.reset();
        options = {};
        Start(QStringLiteral("KN"));
        sim->faults().drop = {{QStringLiteral("EP,R,0010"), losses}};
        QStringList labels;
        OnCommand(QStringLiteral("VP,R"), [&] {
            if (window->ProgressWindow()) labels << window->ProgressWindow()->Message();
        });
        Click("cmdDownloadLogger");
        ASSERT_EQ(labels.size(), 2) << losses;
        EXPECT_EQ(labels[1], QStringLiteral("One more time !"));
        EXPECT_EQ(sim->commandCount(QStringLiteral("VP,R")), 2);
        EXPECT_EQ(Logged(5469), losses == 2) << losses;
        EXPECT_EQ(window->InfoText().contains(LoadText(5236, QString()).trimmed()), losses == 1) << losses;
        EXPECT_EQ(LineColour(LoadText(5469)), losses == 2 ? QColor(255, 0, 0) : QColor());
        EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), losses == 1 ? 16 + 1 + 512 : 16 + 1 + 16 + 1);
    }
}

TEST_F(ServiceTest, LoggerDownloadStopsAtTheUsersCancelWithoutRetry) {
    Start(QStringLiteral("KM"));
    OnCommand(QStringLiteral("EP,R,0020"), [&] {
        if (window->ProgressWindow()) window->ProgressWindow()->CancelButton()->click();
    });
    Click("cmdDownloadLogger");
    EXPECT_EQ(sim->commandCount(QStringLiteral("VP,R")), 1);
    EXPECT_LT(sim->commandCount(QStringLiteral("EP,R")), 40);
    EXPECT_FALSE(Logged(5469));
    EXPECT_FALSE(window->InfoText().contains(LoadText(5236, QString()).trimmed()));
    EXPECT_EQ(window->OperationState(), 0);
    EXPECT_TRUE(Button("cmdDownloadLogger")->isEnabled());
}

TEST_F(ServiceTest, FramDumpListIntoDumpFile) {
    Start(QStringLiteral("KR"));
    messages.answers = {MsgResult::No};
    Click("cmdFramDump");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5379));
    EXPECT_EQ(messages.shown[0].title, LoadText(5378));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EF,R")), 0);

    QString caption, label;
    int stateDuring = -1;
    OnCommand(QStringLiteral("EF,R"), [&] {
        stateDuring = window->OperationState();
        caption = window->ProgressWindow() ? window->ProgressWindow()->windowTitle() : QString();
        label = window->ProgressWindow() ? window->ProgressWindow()->Message() : QString();
    });
    Click("cmdFramDump");
    EXPECT_EQ(stateDuring, 1);
    EXPECT_EQ(caption, LoadText(6019));
    EXPECT_EQ(label, LoadText(5445));
    EXPECT_TRUE(Logged(QStringLiteral("Dump List Download () Start.")));
    EXPECT_TRUE(Logged(QStringLiteral("Dump List Download () Finished.")));
    EXPECT_TRUE(Logged(LoadText(5237, QDir::toNativeSeparators(FolderPath(QStringLiteral("DumpEF.dat"))))));
    EXPECT_EQ(window->OperationState(), 0);
    QFile list(FolderPath(QStringLiteral("DumpEF.dat")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(list.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral(";\tKM-17 Data Logger Program\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total Download Time = ")));
    const QString log = TrafficLog();
    EXPECT_TRUE(log.contains(QStringLiteral("--- Dump List Download Started. ---(")));
    EXPECT_TRUE(log.contains(QStringLiteral("--- Dump List Download Finished. ---(")));

    // With live readings polling the link, the dump does not start.
    messages.shown.clear();
    sim->clearCounters();
    window->Link().setRunDensty(true);
    Click("cmdFramDump");
    window->Link().setRunDensty(false);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5367));
    EXPECT_EQ(messages.shown[0].title, LoadText(5368));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EF,R")), 0);
}

TEST_F(ServiceTest, FramDumpThatFailsIsNotReportedFinished) {
    Start(QStringLiteral("KM"));
    sim->faults().drop = {{QStringLiteral("EF,R"), 0}};
    Click("cmdFramDump");
    EXPECT_FALSE(Logged(QStringLiteral("Dump List Download () Finished.")));
    EXPECT_TRUE(Logged(5469));
    EXPECT_EQ(window->OperationState(), 0);
}

TEST_F(ServiceTest, DefaultsAndClearsAskThenRunTheirSequence) {
    struct Case {
        const char* button;
        QString question, title;
        const char* command;
        int start, done, failed;
    };
    const Case cases[] = {
        {"cmdDefault", LoadText(5374), LoadText(5377), "UX,W", 5466, 5467, 5468},
        {"cmdClearPowerLog", QStringLiteral("Clear Power Log ?"), QStringLiteral("Clear Power"), "XY,W", 5470,
         5471, 5472},
        {"cmdClearLoggerData", LoadText(5343), LoadText(5344), "XC,W", 5433, 5434, 5435},
    };
    Start(QStringLiteral("KM"));
    for (const Case& c : cases) {
        const QString command = QString::fromLatin1(c.command);
        sim->clearCounters();
        messages.shown.clear();
        messages.answers = {MsgResult::No};
        Click(c.button);
        ASSERT_EQ(messages.shown.size(), 1u) << c.button;
        EXPECT_EQ(messages.shown[0].text, c.question);
        EXPECT_EQ(messages.shown[0].title, c.title);
        EXPECT_EQ(sim->commandCount(), 0) << c.button;

        Click(c.button);
        EXPECT_EQ(sim->commandCount(command), 1) << c.button;
        EXPECT_EQ(LineColour(LoadText(c.start)), QColor(0, 192, 0)) << c.button;
        EXPECT_EQ(LineColour(LoadText(c.done)), QColor(0, 192, 0)) << c.button;
        EXPECT_FALSE(Logged(c.failed)) << c.button;

        // An instrument that never answers the request.
        sim->faults().drop = {{command, 0}};
        Click(c.button);
        sim->faults().drop.clear();
        EXPECT_EQ(LineColour(LoadText(c.failed)), QColor(255, 0, 0)) << c.button;
        EXPECT_TRUE(Button(c.button)->isEnabled()) << c.button;
    }
}

TEST_F(ServiceTest, DefaultAnInstrumentThatNeverConfirmsCanBeCancelled) {
    Start(QStringLiteral("KM"));
    sim->faults().confirmNak = 1000;
    OnCommand(QStringLiteral("UX,C"), [&] {
        if (sim->commandCount(QStringLiteral("UX,C")) == 2 && window->ProgressWindow())
            window->ProgressWindow()->CancelButton()->click();
    });
    Click("cmdDefault");
    EXPECT_TRUE(Logged(5468));
    EXPECT_LE(sim->commandCount(QStringLiteral("UX,C")), 3);
}

TEST_F(ServiceTest, DefaultWithoutInstrumentLogsNoResponse) {
    Start(QStringLiteral("KM"), {true, false}, false);
    window->Service()->cmdDefault_Click();
    EXPECT_EQ(LineColour(LoadText(5436)), QColor(255, 0, 0));
    EXPECT_TRUE(TrafficLog().contains(QStringLiteral("---DEFAULT Failed. 17-Series No response---")));
    EXPECT_FALSE(Logged(5466));
}

TEST_F(ServiceTest, IdentityWritesSendOneTextOnly) {
    struct Case {
        const char* button;
        const char* command;
        const char* key;
    };
    const Case cases[] = {{"cmdWriteSerialNo", "IN,W", "SerialNo"},
                          {"cmdWriteFactoryNo", "HN,W", "DummySerial"}};
    Start(QStringLiteral("KR"));
    Read();
    // Edits the instrument must not receive with these commands.
    window->MainRecord().setAlarm(0, 60);
    window->MainRecord().setUserID(QStringLiteral("NOT-SENT"));
    window->MainRecord().setSerialNo(QStringLiteral("KR17-77777"));
    window->MainRecord().setDummySerial(QStringLiteral("F-0042"));
    for (const Case& c : cases) {
        sim->clearCounters();
        messages.shown.clear();
        Click(c.button);
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.front().text, LoadText(5309));
        EXPECT_EQ(messages.shown.back().text, LoadText(5311));
        EXPECT_EQ(sim->commandCount(QString::fromLatin1(c.command)), 1) << c.button;
        EXPECT_EQ(sim->commandCount(QStringLiteral("DW,W")), 1) << c.button;
        // Besides the backup's read of the instrument, nothing else is written.
        for (const QString& sent : sim->commands()) {
            if (!sent.contains(QStringLiteral(",W,"))) continue;
            EXPECT_TRUE(sent.startsWith(QString::fromLatin1(c.command)) ||
                        sent.startsWith(QStringLiteral("DW,W")))
                << sent.toStdString();
        }
    }
    EXPECT_EQ(sim->state().text(QStringLiteral("SerialNo")).trimmed(), QStringLiteral("KR17-77777"));
    EXPECT_EQ(sim->state().text(QStringLiteral("DummySerial")).trimmed(), QStringLiteral("F-0042"));
    EXPECT_NE(sim->state().text(QStringLiteral("UserID")).trimmed(), QStringLiteral("NOT-SENT"));
    QFile record(FolderPath(QStringLiteral("KM17_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()).count(QStringLiteral("\nWriteID,")), 2);
}

TEST_F(ServiceTest, CompareMasterReportsDifferencesAndPlaysItsSound) {
    Start(QStringLiteral("KR"));
    // No master loaded: the command is off, and run anyway it does nothing at all.
    EXPECT_FALSE(Button("cmdCompareMaster")->isEnabled());
    const QString before = window->InfoText();
    window->Service()->cmdCompareMaster_Click();
    EXPECT_EQ(window->InfoText(), before);
    EXPECT_TRUE(played.isEmpty());
    EXPECT_EQ(sim->commandCount(QStringLiteral("XP,R")), 0);

    Read();
    const QString serial = window->MainRecord().SerialNo();
    struct Case {
        QString file;     // the master: one serial number line
        QString expected; // the only new log line
        QColor colour;
        const char* sound;
    };
    const Case cases[] = {
        {QStringLiteral("IN,W,%1,\r\n").arg(serial), QStringLiteral(" Compare MASTER OK"), QColor(0, 255, 0),
         "OK.wav"},
        {QStringLiteral("IN,W,OTHER-SERIAL,\r\n"), QStringLiteral("Serial No. <> MASTER"), QColor(255, 0, 0),
         "NG.wav"},
    };
    for (const Case& c : cases) {
        const QString path = FolderPath(QStringLiteral("master.seq"));
        WriteImage(path, c.file.toLatin1());
        messages.openAnswer = path;
        window->cmdImportSetting_Click();
        played.clear();
        const int lines = window->InfoText().count(QLatin1Char('\n'));
        Click("cmdCompareMaster");
        EXPECT_EQ(window->InfoText().count(QLatin1Char('\n')), lines + 1) << c.expected.toStdString();
        EXPECT_TRUE(window->InfoText().endsWith(c.expected)) << window->InfoText().toStdString();
        EXPECT_EQ(LineColour(c.expected), c.colour);
        EXPECT_EQ(played, QStringList{ProgramPath(QString::fromLatin1(c.sound))});
        // The compared record is the instrument's, not the loaded file in the working record.
        EXPECT_EQ(sim->commandCount(QStringLiteral("XP,R")), 0);
    }
}

TEST_F(ServiceTest, CompareMasterWithoutAReadAsksTheInstrument) {
    Start(QStringLiteral("KR"));
    // Loading the file puts its serial number into the working record as well.
    const QString path = FolderPath(QStringLiteral("master.seq"));
    WriteImage(path, "IN,W,OTHER-SERIAL,\r\n");
    messages.openAnswer = path;
    window->cmdImportSetting_Click();
    Click("cmdCompareMaster");
    EXPECT_TRUE(Logged(QStringLiteral("Serial No. <> MASTER")));
    EXPECT_FALSE(Logged(QStringLiteral("Compare MASTER OK")));
    EXPECT_EQ(played, QStringList{ProgramPath(QStringLiteral("NG.wav"))});
    EXPECT_EQ(sim->commandCount(QStringLiteral("IN,R")), 1);
}

TEST_F(ServiceTest, CheckDataRunComparesTheLoggerAreaWithTheReference) {
    Start(QStringLiteral("KM"));
    // The simulated instrument's check pattern leaves its cleared logger memory erased.
    QByteArray erased(32768, '\xFF');
    struct Case {
        int changedByte; // -1: the reference matches
        const char* result;
        QColor colour;
    };
    const Case cases[] = {{-1, "  ... OK", QColor(0, 192, 0)},
                          {29000, "  ... OK", QColor(0, 192, 0)}, // records 224-254 are not compared
                          {32767, "  ... NG", QColor(255, 0, 0)}};
    for (const Case& c : cases) {
        QByteArray reference = erased;
        if (c.changedByte >= 0) reference[c.changedByte] = 0;
        WriteImage(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")), reference);
        sim->state().flash = QByteArray(32768, '\x11');
        sim->clearCounters();
        messages.shown.clear();

        QString captionDuring;
        bool cancelOffered = true;
        int stateDuring = -1;
        OnCommand(QStringLiteral("EP,R,0000"), [&] {
            stateDuring = window->OperationState();
            if (frmUpload* progress = window->ProgressWindow()) {
                captionDuring = progress->windowTitle();
                cancelOffered = progress->CancelButton()->isVisibleTo(progress);
            }
        });
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 1u); // the question only
        EXPECT_EQ(stateDuring, 6);
        EXPECT_EQ(captionDuring, LoadText(6056));
        EXPECT_FALSE(cancelOffered);
        // Cleared, written, read back, cleared again.
        EXPECT_EQ(sim->commandCount(QStringLiteral("XC,W")), 2);
        EXPECT_EQ(sim->commandCount(QStringLiteral("XY,W")), 2);
        EXPECT_EQ(sim->commandCount(QStringLiteral("XH,E")), 1);
        EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
        EXPECT_TRUE(Logged(5473));
        // The run reads the serial number before the logger area.
        const QString line = LoadText(5388, window->MainRecord().SerialNo() + QLatin1String(c.result));
        ASSERT_FALSE(window->MainRecord().SerialNo().isEmpty());
        EXPECT_TRUE(window->InfoText().endsWith(line)) << window->InfoText().toStdString();
        EXPECT_EQ(LineColour(line), c.colour);
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_EQ(window->ProgressWindow(), nullptr);
        QObject::disconnect(sim.get(), &km17sim::Simulator::commandReceived, window.get(), nullptr);
    }

    // Saying No leaves the instrument's logger alone.
    sim->clearCounters();
    messages.answers = {MsgResult::No};
    Click("cmdWriteCheckData");
    EXPECT_EQ(sim->commandCount(), 0);
}

TEST_F(ServiceTest, CheckDataRunFailures) {
    struct Case {
        const char* dropped; // command the instrument never answers
        bool withReference;  // reference image beside the program
        QString box;         // the message shown at the end
        bool checkDataSent;  // whether the run got as far as writing the check pattern
    };
    const Case cases[] = {
        {"XC,W", true, QStringLiteral("Clear log data failed"), false},
        {"XY,W", true, QStringLiteral("Clear power log failed"), false},
        {"XH,E", true, QStringLiteral("Write check data failed"), true},
        {"EP,R,0005", true, QStringLiteral("Read check data failed"), true},
    };
    Start(QStringLiteral("KM"));
    for (const Case& c : cases) {
        QFile::remove(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")));
        if (c.withReference)
            WriteImage(ProgramPath(QStringLiteral("KM17_CheckKM.DAT")), QByteArray(32768, '\xFF'));
        sim->faults().drop.clear();
        if (c.dropped) sim->faults().drop = {{QString::fromLatin1(c.dropped), 0}};
        sim->clearCounters();
        messages.shown.clear();
        const int lines = window->InfoText().count(LoadText(5388, QString()).trimmed());
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 2u) << c.box.toStdString();
        EXPECT_TRUE(messages.shown[1].text.contains(c.box)) << messages.shown[1].text.toStdString();
        EXPECT_EQ(sim->commandCount(QStringLiteral("XH,E")) > 0, c.checkDataSent) << c.box.toStdString();
        // No verdict without a comparison.
        EXPECT_EQ(window->InfoText().count(LoadText(5388, QString()).trimmed()), lines)
            << c.box.toStdString();
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_TRUE(Button("cmdWriteCheckData")->isEnabled());
    }
}

// The run clears the instrument's logs first: a reference that cannot judge the result must stop
// it before anything is sent.
TEST_F(ServiceTest, CheckDataRunNeedsAWholeReadableReferenceFirst) {
    Start(QStringLiteral("KM"));
    const QString reference = ProgramPath(QStringLiteral("KM17_CheckKM.DAT"));
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason; // part of the box's text
    };
    const Case cases[] = {
        {"missing", [] {}, "KM17_CheckKM.DAT"},
        {"a folder", [&] { QDir().mkpath(reference); }, "KM17_CheckKM.DAT"},
        {"short", [&] { WriteImage(reference, QByteArray(1000, '\xFF')); }, "1000 bytes"},
    };
    for (const Case& c : cases) {
        QFile::remove(reference);
        QDir(reference).removeRecursively();
        c.prepare();
        sim->clearCounters();
        messages.shown.clear();
        Click("cmdWriteCheckData");
        ASSERT_EQ(messages.shown.size(), 1u) << c.name; // no question: the box says why
        EXPECT_TRUE(messages.shown[0].text.contains(QLatin1String(c.reason)))
            << c.name << ": " << messages.shown[0].text.toStdString();
        EXPECT_EQ(sim->commandCount(), 0) << c.name;
        EXPECT_EQ(window->OperationState(), 0);
        EXPECT_TRUE(Button("cmdWriteCheckData")->isEnabled());
    }
}

TEST_F(ServiceTest, LoggerAreaCheckDownloadsAndCompares) {
    Start(QStringLiteral("KN"));
    QByteArray flash(32768, '\x5A');
    sim->state().flash = flash;
    flash[100] = 0;
    WriteImage(ProgramPath(QStringLiteral("KM17_CheckOXY.DAT")), flash);

    messages.answers = {MsgResult::No};
    Click("cmdLoggerAreaCheck");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadText(5386));
    EXPECT_EQ(messages.shown[0].title, LoadText(5387));
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 0);

    Click("cmdLoggerAreaCheck");
    EXPECT_EQ(sim->commandCount(QStringLiteral("EP,R")), 512);
    EXPECT_EQ(sim->commandCount(QStringLiteral("XC,W")), 0);
    const QString line = LoadText(5388, window->MainRecord().SerialNo() + QStringLiteral("  ... NG"));
    EXPECT_EQ(LineColour(line), QColor(255, 0, 0)) << window->InfoText().toStdString();
}
