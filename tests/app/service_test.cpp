// The service commands: that they exist only with their switch on, their states, and the defaults,
// clears and identity writes with their questions, log lines and instrument traffic.
#include "service_fixture.h"

#include "app/progress_window.h"
#include "support/link_probe.h"

namespace {

// Buttons that exist only under service switch 1, found by object name; the next array lists those
// under switch 2.
const char* const Switch1Buttons[] = {"cmdDownloadLogger", "cmdFramDump",        "cmdDefault",
                                      "cmdClearPowerLog",  "cmdClearLoggerData", "cmdWriteCheckData"};
const char* const Switch2Buttons[] = {"cmdLoggerAreaCheck", "cmdWriteSerialNo", "cmdWriteFactoryNo",
                                      "cmdCompareMaster"};

} // namespace

// Switch numbers may come alone or comma separated, with spaces and in either order. An empty
// text, an unknown number or a non-number yields no value at all, never a partial set.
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
        // one and two mean nothing without a parsed value, so invalid cases stop after checking
        // has_value.
        if (!switches) continue;
        EXPECT_EQ(switches->one, c.one) << c.text;
        EXPECT_EQ(switches->two, c.two) << c.text;
    }
}

TEST_F(ServiceTest, CommandsExistOnlyWithTheirSwitch) {
    for (const ServiceSwitches switches : {ServiceSwitches{false, false}, ServiceSwitches{true, false},
                                           ServiceSwitches{false, true}, ServiceSwitches{true, true}}) {
        // The old window is destroyed before the options it was built from are reset. Starting
        // without an instrument needs no connection, so each pass is quick.
        window.reset();
        options = {};
        Start(QStringLiteral("KM"), switches, false);
        for (const char* name : Switch1Buttons)
            EXPECT_EQ(Button(name) != nullptr, switches.one) << name;
        for (const char* name : Switch2Buttons)
            EXPECT_EQ(Button(name) != nullptr, switches.two) << name;
        // The service object exists as soon as either switch is on.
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
        // The link mode, the main record's comm flags and the scratch record's import flag are
        // forced directly; -1 sets a flag and 0 clears it. RefreshCommandStates then recomputes
        // which buttons are enabled. Example: State{true, false, true} enables cmdCompareMaster
        // but leaves both identity writes disabled.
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
    // The text language is global, so it is set back right after both captions are taken, before
    // any expectation runs.
    SetTextLanguage(QStringLiteral("JP"));
    options = {};
    Start(QStringLiteral("KM"), {false, true}, false);
    const QString japanese = window->windowTitle();
    window.reset();
    options = {};
    Start(QStringLiteral("KM"), {true, false}, false);
    const QString switch1Only = window->windowTitle();
    SetTextLanguage(QString());
    // With switch 2 on and Japanese texts, the title gets a mark after the closing bracket. With
    // switch 1 alone, it ends at the bracket.
    EXPECT_TRUE(japanese.endsWith(QStringLiteral("] <製造ｵﾌﾟｼｮﾝ>"))) << japanese.toStdString();
    EXPECT_TRUE(switch1Only.endsWith(QStringLiteral("]")));
}

TEST_F(ServiceTest, DefaultsAndClearsAskThenRunTheirSequence) {
    struct Case {
        const char* button;
        QString question, title;
        const char* command;
        int start, done, failed;
    };
    // Each case gives the button, its question and title, the command it sends, and the text ids
    // of its start, done and failed log lines.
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
        // Only the first click is answered No: exactly one question appears and nothing is sent.
        // The second click must go on to send the command once.
        messages.answers = {MsgResult::No};
        Click(c.button);
        ASSERT_EQ(messages.shown.size(), 1u) << c.button;
        EXPECT_EQ(messages.shown[0].text, c.question);
        EXPECT_EQ(messages.shown[0].title, c.title);
        EXPECT_EQ(sim->commandCount(), 0) << c.button;

        Click(c.button);
        EXPECT_EQ(sim->commandCount(command), 1) << c.button;
        // Success lines are green (0, 192, 0) and the failure line red (255, 0, 0), each judged by
        // the first log line holding the text.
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
    // With 1000 refusals the confirmation never succeeds. The handler cancels through the progress
    // window when the second UX,C arrives; at most 3 UX,C in all shows that cancelling stops the
    // retries.
    sim->faults().confirmNak = 1000;
    OnCommand(QStringLiteral("UX,C"), [&] {
        if (sim->commandCount(QStringLiteral("UX,C")) == 2 && window->ProgressWindow())
            window->ProgressWindow()->CancelButton()->click();
    });
    Click("cmdDefault");
    EXPECT_TRUE(Logged(5468));
    EXPECT_LE(sim->commandCount(QStringLiteral("UX,C")), 3);
}

// The button is disabled with no link, so the click handler is called directly. It must log text
// 5436 in red, write the no-response line to the traffic log, and never log the start text.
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
    // The instrument is read first, so the record holds its values and the identity buttons are
    // enabled.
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
        // The first box shown must be text 5309 and the last text 5311.
        EXPECT_EQ(messages.shown.front().text, LoadText(5309));
        EXPECT_EQ(messages.shown.back().text, LoadText(5311));
        EXPECT_EQ(sim->commandCount(QString::fromLatin1(c.command)), 1) << c.button;
        EXPECT_EQ(sim->commandCount(QStringLiteral("DW,W")), 1) << c.button;
        // Besides the backup's read of the instrument, nothing else is written.
        for (const QString& sent : sim->commands()) {
            // Only commands holding ",W," are writes; reads are skipped. Each write must be the
            // case's own command or DW,W.
            if (!sent.contains(QStringLiteral(",W,"))) continue;
            EXPECT_TRUE(sent.startsWith(QString::fromLatin1(c.command)) ||
                        sent.startsWith(QStringLiteral("DW,W")))
                << sent.toStdString();
        }
    }
    // After both cases the instrument holds the new serial and dummy serial, while its UserID
    // never became the unsent edit.
    EXPECT_EQ(sim->state().text(QStringLiteral("SerialNo")).trimmed(), QStringLiteral("KR17-77777"));
    EXPECT_EQ(sim->state().text(QStringLiteral("DummySerial")).trimmed(), QStringLiteral("F-0042"));
    EXPECT_NE(sim->state().text(QStringLiteral("UserID")).trimmed(), QStringLiteral("NOT-SENT"));
    QFile record(FolderPath(QStringLiteral("KM17_Setting.csv")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The leading newline counts only rows that begin with WriteID, one per identity write, so the
    // two cases give 2.
    EXPECT_EQ(QString::fromUtf8(record.readAll()).count(QStringLiteral("\nWriteID,")), 2);
}
