// The calibration screen and its run window against the in-process simulator: what the grid
// shows, the Auto Cal. edit rules, the zero and span runs and their results.
#include "screen_support.h"

#include "model/operation_state.h"
#include "records/config.h"
#include "screens/reading_chart.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <string>

namespace {
// Pure red, compared against the colour of the failure line that a failed run adds to infos.
const QColor Red(255, 0, 0);
}

// With the KM instrument, CH4 has an Auto Cal. of 50, so on opening the row is calibratable and
// selected, and polling is running.
TEST_F(CalibrationFixture, FirstActivationReadsTheGasAndStartsReadings) {
    Open("KM");
    EXPECT_EQ(Cell(frmCalibration::ColGas), "CH4(100%LEL)");
    EXPECT_TRUE(screen->Calibratable(0));
    EXPECT_TRUE(SelectChecked());
    EXPECT_EQ(Cell(frmCalibration::ColAutoCal), "50");
    EXPECT_TRUE(link.RunDensty());

    // After the simulator's reading is set to 7.0, one Reading() call must reach the cell as "7",
    // with no decimals for this gas. It must also reach the chart as one sample of 7.0, with the
    // chart's gas line at the Auto Cal. value of 50 shown above.
    sim->state().set("Reading", 7.0);
    Reading();
    EXPECT_EQ(Cell(frmCalibration::ColReading), "7");
    EXPECT_TRUE(screen->ReadingArrived());
    ASSERT_EQ(screen->Chart()->Samples().size(), 1u);
    EXPECT_EQ(screen->Chart()->Samples().back().value, 7.0f);
    EXPECT_EQ(screen->Chart()->CalibrationGas(), 50.0f);
}

TEST_F(CalibrationFixture, AReadingThatIsNoNumberShowsAsWhatItIs) {
    Open("KM");
    sim->state().set("Reading", 7.0);
    Reading();
    ASSERT_EQ(Cell(frmCalibration::ColReading), "7");
    // After a number, so neither the last value nor 0 may stand in for it.
    for (const auto& [text, code] : {std::pair{"OVER", -107.0f}, std::pair{"*****", -121.0f}}) {
        // Each status text is shown verbatim in the cell, while the latest reading and the chart
        // carry its code: "OVER" gives -107 and "*****" gives -121.
        sim->faults().readingText = text;
        Reading();
        EXPECT_EQ(Cell(frmCalibration::ColReading), text);
        EXPECT_EQ(screen->LatestReading(0), code);
        EXPECT_EQ(screen->Chart()->Samples().back().value, code);
    }
}

TEST_F(CalibrationFixture, GasWithoutCalibrationGasCannotTakePart) {
    // The simulator's AutoCalib is set to -101 before opening, and the screen treats that as "no
    // calibration gas" for the row.
    Open("KM", {}, [](km17sim::Simulator& s) { s.state().set("AutoCalib", -101.0); });
    EXPECT_FALSE(screen->Calibratable(0));
    EXPECT_FALSE(SelectChecked());
    EXPECT_EQ(screen->Grid()->item(0, frmCalibration::ColSelect)->background().color(),
              frmCalibration::NotCalibratableColour());
    // Both the Auto Cal. and the Reading cells show "-----", even after a reading of 7 arrives.
    EXPECT_EQ(Cell(frmCalibration::ColAutoCal), "-----");
    sim->state().set("Reading", 7.0);
    Reading();
    EXPECT_EQ(Cell(frmCalibration::ColReading), "-----");
    // Every column is checked, and the index is streamed so that a failure names the column that
    // is still editable.
    for (int column = 0; column < frmCalibration::ColumnCount; ++column)
        EXPECT_FALSE(screen->Grid()->item(0, column)->flags() & Qt::ItemIsEditable) << column;
    // Selecting the row and committing a value are both refused, so the row cannot take part in a
    // span.
    screen->SetSpanSelected(0, true);
    EXPECT_FALSE(screen->SpanSelected(0));
    EXPECT_FALSE(screen->CommitAutoCal(0, "50"));
}

// H2S with a 0.5 ppm step, one decimal, warning 5, full scale 100.
TEST_F(CalibrationFixture, AutoCalEditRules) {
    Open("KR", "H2S", [](km17sim::Simulator& s) { s.state().set("GasDescriptor", "H2S 100.0  0.5ppm "); });
    ASSERT_EQ(screen->CalibRecord().GasDesit(0), 0.5f);
    ASSERT_EQ(main.Warning(0), 5.0f);
    struct Case {
        const char* text;
        // A text is what is committed, shown is the expected cell text (nullptr means refused),
        // and stored is the value the record should hold afterwards.
        const char* shown; // nullptr: refused, the cell and the record keep 25.0
        float stored;
    };
    const Case cases[] = {
        {"12.3", "12.5", 12.5f},                                                  // rounded to the step
        {" 30 ", "30.0", 30.0f}, {"100", "100.0", 100.0f}, {"100.1", nullptr, 0}, // above full scale
        {"-1", nullptr, 0},      {"4.9", nullptr, 0},                             // below the warning point
        {"abc", nullptr, 0},     {"--", nullptr, 0}, // zero is below the warning point too
        {"1e9", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a committed 25, so a refusal can be seen as the cell and the
        // record keeping 25.0. For example, "12.3" rounds to the 0.5 step as 12.5, and " 30 " is
        // trimmed and shown with one decimal as "30.0". "100.1" fails against full scale 100, and
        // "4.9" fails against the warning point 5.
        screen->CommitAutoCal(0, "25");
        const auto shown = screen->CommitAutoCal(0, c.text);
        if (c.shown) {
            ASSERT_TRUE(shown) << c.text;
            EXPECT_EQ(*shown, c.shown) << c.text;
            EXPECT_EQ(screen->CalibRecord().AutoCalib(0), c.stored) << c.text;
        } else {
            EXPECT_FALSE(shown) << c.text;
            EXPECT_EQ(screen->CalibRecord().AutoCalib(0), 25.0f) << c.text;
        }
        // On refusal the cell shows the baseline, formatted with the gas's one decimal.
        EXPECT_EQ(Cell(frmCalibration::ColAutoCal), c.shown ? c.shown : "25.0") << c.text;
    }
}

TEST_F(CalibrationFixture, ClearingAutoCalUnselectsTheGasUntilAValueIsBack) {
    Open("KM");
    ASSERT_TRUE(screen->SpanSelected(0));
    // An empty commit shows "-----" and stores -101, the same value as a gas without calibration
    // gas. The row therefore loses its selection and turns the not-calibratable colour.
    EXPECT_EQ(screen->CommitAutoCal(0, ""), "-----");
    EXPECT_EQ(screen->CalibRecord().AutoCalib(0), -101.0f);
    EXPECT_FALSE(SelectChecked());
    EXPECT_EQ(screen->Grid()->item(0, frmCalibration::ColSelect)->background().color(),
              frmCalibration::NotCalibratableColour());
    screen->SetSpanSelected(0, true);
    EXPECT_FALSE(screen->SpanSelected(0));

    // With the only row unselected, Span sends neither the span command nor a concentration write.
    screen->cmdSpan_Click();
    EXPECT_EQ(Received("S1").size(), 0);
    EXPECT_EQ(Received("SA").size(), 0);

    // A value brings the row back: it shows "40", with no decimals for CH4, and the row can be
    // selected again.
    EXPECT_EQ(screen->CommitAutoCal(0, "40"), "40");
    screen->SetSpanSelected(0, true);
    EXPECT_TRUE(SelectChecked());
}

TEST_F(CalibrationFixture, ZeroRunReportsCompleteWithReadingsPausedMeanwhile) {
    Open("KM");
    bool pollingDuringRun = true;
    qint16 stateDuringRun = -1;
    // The lambda runs when the simulator receives "SZ,W". It samples polling and the operation
    // state at that moment, mid-run, when both must show the run in progress.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, screen.get(), [&](const QString& text) {
        if (text.startsWith("SZ,W")) {
            pollingDuringRun = link.RunDensty();
            stateDuringRun = OperationState();
        }
    });
    screen->cmdZero_Click();

    // The run writes "SZ,W,1" once. Afterwards polling is back on, the state is Idle, and success
    // is reported in one message box with no info line.
    EXPECT_EQ(Received("SZ,W"), QStringList{"SZ,W,1"});
    EXPECT_EQ(sim->commandCount("SZ,C"), 3); // two SUB answers, then the status
    EXPECT_FALSE(pollingDuringRun);
    EXPECT_EQ(stateDuringRun, OpState::ZeroCal);
    EXPECT_TRUE(link.RunDensty());
    EXPECT_EQ(OperationState(), OpState::Idle);
    EXPECT_TRUE(screen->CalibOk());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "CH4  Adjustment Complete.");
    EXPECT_EQ(messages.shown[0].title, "Adjustment");
    EXPECT_TRUE(infos.empty());
}

TEST_F(CalibrationFixture, ZeroRunTheInstrumentRefusesNamesTheLastReading) {
    Open("KM");
    // A zero result of '1' makes the instrument refuse. The message then names the gas with its
    // last reading, 3, as "CH4(3) Failed", and polling resumes.
    sim->faults().zeroResult = '1';
    sim->state().set("Reading", 3.0);
    Reading();
    screen->cmdZero_Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "CH4(3) Failed");
    EXPECT_FALSE(screen->ReadingArrived());
    EXPECT_TRUE(link.RunDensty());
}

TEST_F(CalibrationFixture, ZeroRunWithoutAnswerIsLoggedInRed) {
    Open("KM");
    // The simulator drops SZ commands, so the run gets no answer. It must end with CalibOk false,
    // a red "Calibration Fail." info line, the failure written to the log, polling back on and the
    // state Idle.
    sim->faults().drop = {{"SZ", 0}};
    screen->cmdZero_Click();
    EXPECT_FALSE(screen->CalibOk());
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].text, "17-Series Calibration Fail.");
    EXPECT_EQ(infos[0].colour, Red);
    EXPECT_TRUE(LogText().contains("---Calibration Upload Failed---. Date = "));
    EXPECT_TRUE(link.RunDensty());
    EXPECT_EQ(OperationState(), OpState::Idle);
}

TEST_F(CalibrationFixture, SpanRunReportsCompleteAndRereadsTheHistory) {
    Open("KM");
    bool pollingDuringRun = true;
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, screen.get(), [&](const QString& text) {
        // The lambda records whether polling was still on when the span command arrived; it must
        // be off.
        if (text.startsWith("S1,W")) pollingDuringRun = link.RunDensty();
    });
    screen->cmdSpan_Click();
    // Auto Cal. is unchanged at 50, so only "S1,W," is sent. The history is then reread with
    // "SO,R,", which leaves CalibAfter at 50.
    EXPECT_EQ(Received("S1"), QStringList{"S1,W,"});
    EXPECT_EQ(Received("SA").size(), 0); // the instrument already holds the concentration
    EXPECT_EQ(Received("SO"), QStringList{"SO,R,"});
    EXPECT_EQ(main.CalibAfter(0), 50.0f);
    EXPECT_FALSE(pollingDuringRun);
    EXPECT_TRUE(link.RunDensty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "CH4  Adjustment Complete.");
    EXPECT_TRUE(LogText().contains("---Calibration Upload Started---. Date = "));
}

TEST_F(CalibrationFixture, FailedSpanIsLoggedInRedAndStillRereadsTheHistory) {
    Open("KM");
    // The simulator drops the span command. The red failure line still appears, and the history is
    // still reread with "SO,R,".
    sim->faults().drop = {{"S1", 0}};
    screen->cmdSpan_Click();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].text, "17-Series Calibration Fail.");
    EXPECT_EQ(infos[0].colour, Red);
    EXPECT_EQ(Received("SO"), QStringList{"SO,R,"});
    EXPECT_TRUE(link.RunDensty());
}

// The user looks at the calibration screen, not at the log beneath it: a failed run says there
// which step failed and why.
struct FailureCase {
    // The name becomes the test-name suffix through the lambda at the end of the instantiation.
    const char* name;
    // This applies the fault to the simulator after Open and after any edit, so only the run
    // itself meets the fault.
    std::function<void(km17sim::Faults&)> fault;
    const char* edit; // an Auto Cal. value to write first, or nullptr
    // If true, the case presses Zero, and the expected title is "Zero calibration failed";
    // otherwise it presses Span.
    bool zero;
    // This is the expected message-box text, naming the failed step and its cause.
    const char* box;
};

class CalibrationFailure : public CalibrationFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CalibrationFailure, ShowsTheStepAndTheCauseOverTheScreen) {
    const FailureCase& c = GetParam();
    Open("KM");
    if (c.edit) {
        ASSERT_TRUE(screen->CommitAutoCal(0, c.edit));
    }
    // An Auto Cal. commit sends nothing by itself, as the written-before-span test shows, so
    // setting the fault here leaves the edit unaffected.
    c.fault(sim->faults());
    if (c.zero)
        screen->cmdZero_Click();
    else
        screen->cmdSpan_Click();
    EXPECT_FALSE(screen->CalibOk());
    ASSERT_EQ(messages.shown.size(), 1u);
    // The log text is streamed so that a mismatch shows what the run wrote.
    EXPECT_EQ(messages.shown[0].text, c.box) << LogText().toStdString();
    EXPECT_EQ(messages.shown[0].title, c.zero ? "Zero calibration failed" : "Span calibration failed");
}

// Dropped commands give "did not answer", and nakEvery = 1 gives "refused". With an edit pending,
// the concentration write is the first command of the span, so GasWriteRefused reports that step
// rather than the span.
INSTANTIATE_TEST_SUITE_P(
    Steps, CalibrationFailure,
    ::testing::Values(
        FailureCase{"ZeroUnanswered",
                    [](km17sim::Faults& f) {
                        f.drop = {{"SZ,W", 0}};
                    },
                    nullptr, true, "Zero failed: the 17-Series did not answer."},
        FailureCase{"ZeroResultUnanswered",
                    [](km17sim::Faults& f) {
                        f.drop = {{"SZ,C", 0}};
                    },
                    nullptr, true, "Reading the zero result failed: the 17-Series did not answer."},
        FailureCase{"ZeroRefused", [](km17sim::Faults& f) { f.nakEvery = 1; }, nullptr, true,
                    "Zero failed: the 17-Series refused it."},
        FailureCase{"SpanUnanswered",
                    [](km17sim::Faults& f) {
                        f.drop = {{"S1", 0}};
                    },
                    nullptr, false, "Span failed: the 17-Series did not answer."},
        FailureCase{"SpanRefused", [](km17sim::Faults& f) { f.nakEvery = 1; }, nullptr, false,
                    "Span failed: the 17-Series refused it."},
        FailureCase{"GasWriteRefused", [](km17sim::Faults& f) { f.nakEvery = 1; }, "60", false,
                    "Writing the calibration gas concentration failed: the 17-Series refused it."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// An edit still open when Zero or Span is pressed is judged first: a refused value stops the run
// before anything is sent, instead of quietly spanning against the old value.
TEST_F(CalibrationFixture, RefusedOpenEditStopsTheRunAndSaysWhy) {
    Open("KM");
    // For KM the allowed range runs from the warning point 10 to full scale 100. The typed "250"
    // is above it.
    ASSERT_EQ(main.Warning(0), 10.0f);
    screen->show();
    QTableWidget* grid = screen->Grid();
    for (const bool zero : {true, false}) {
        // The test runs twice, once for Zero and once for Span. Each pass opens the cell editor
        // and types over its text without committing.
        grid->setCurrentCell(0, frmCalibration::ColAutoCal);
        grid->editItem(grid->item(0, frmCalibration::ColAutoCal));
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, "250");
        // Clearing the message list makes each pass count only its own box.
        messages.shown.clear();
        if (zero)
            screen->cmdZero_Click();
        else
            screen->cmdSpan_Click();
        // Joining the commands into the failure message shows what was sent if anything was.
        EXPECT_TRUE(sim->commands().isEmpty()) << sim->commands().join(" | ").toStdString();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title, zero ? "Zero not performed." : "Span not performed.");
        EXPECT_TRUE(messages.shown[0].text.startsWith("Auto Cal. 250 is refused: allowed 10 to 100"))
            << messages.shown[0].text.toStdString();
        EXPECT_TRUE(messages.shown[0].text.endsWith("Nothing was sent to the 17-Series."));
        EXPECT_TRUE(screen->StatusText().contains("allowed 10 to 100")) << screen->StatusText().toStdString();
        // The record keeps 50, and the rejected text stays in the editor for correction.
        EXPECT_EQ(screen->CalibRecord().AutoCalib(0), 50.0f);
        // The value stays in the editor for the user to correct.
        EXPECT_EQ(editor->text(), "250");
        QTest::keyClick(editor, Qt::Key_Escape);
        // Escape closes the editor, and processing DeferredDelete destroys it now. Without this,
        // the next pass's findChild could return the old editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CalibrationFixture, SpanWithNothingSelectedRunsNothing) {
    Open("KM");
    // Clearing the only selection makes Span stop with the message below. It sends no command and
    // leaves the state Idle.
    screen->SetSpanSelected(0, false);
    screen->cmdSpan_Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "No sensors selected.\r\nMake selection in calibration table.");
    EXPECT_EQ(messages.shown[0].title, "Span not performed.");
    EXPECT_TRUE(sim->commands().isEmpty());
    EXPECT_EQ(OperationState(), OpState::Idle);
}

// The span command carries no concentration: an edited one must reach the instrument first, or
// the instrument would be spanned against the value it held before.
TEST_F(CalibrationFixture, EditedCalibrationGasIsWrittenBeforeTheSpan) {
    Open("KM");
    // The commit only changes the screen's record; the instrument learns the value when Span runs.
    ASSERT_EQ(screen->CommitAutoCal(0, "60"), "60");
    screen->cmdSpan_Click();
    const QStringList sent = sim->commands();
    // The write comes first and the span second; the third command, which follows the span, is not
    // checked here. The value is right-aligned in five characters: "   60" here, and " 30.0" for
    // H2S further down.
    ASSERT_EQ(sent.size(), 3) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent[0], "SA,W,   60");
    EXPECT_EQ(sent[1], "S1,W,");
    // Both the simulator and main's record hold the new 60 after the run.
    EXPECT_EQ(sim->state().number("AutoCalib"), 60.0);
    EXPECT_EQ(main.AutoCalib(0), 60.0f);

    // Written once: the next span sends only the span command.
    sim->clearCounters();
    screen->cmdSpan_Click();
    EXPECT_EQ(Received("SA").size(), 0);
}

TEST_F(CalibrationFixture, RefusedCalibrationGasWriteStopsTheSpan) {
    Open("KM");
    ASSERT_TRUE(screen->CommitAutoCal(0, "60"));
    // The simulator drops the concentration write. The run must stop before the span command and
    // end with CalibOk false and a failure info line.
    sim->faults().drop = {{"SA", 0}};
    screen->cmdSpan_Click();
    EXPECT_EQ(Received("S1").size(), 0);
    EXPECT_FALSE(screen->CalibOk());
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back().text, "17-Series Calibration Fail.");
}

TEST_F(CalibrationFixture, ExitStopsReadings) {
    Open("KM");
    ASSERT_TRUE(link.RunDensty());
    // Clicking Button(3) must turn polling off.
    screen->Button(3)->click();
    EXPECT_FALSE(link.RunDensty());
}

TEST_F(CalibrationFixture, ClosingTheScreenOtherwiseStopsReadingsToo) {
    Open("KM");
    ASSERT_TRUE(link.RunDensty());
    // Closing through reject must stop polling as well.
    screen->reject(); // Escape or the title bar's close button
    EXPECT_FALSE(link.RunDensty());
}

// The same rules reached the way a person reaches them: typing into the cell, clicking the box.
TEST_F(CalibrationFixture, GridEditorAndSelectBoxFollowTheRules) {
    // The gas is the same H2S as in AutoCalEditRules: 0.5 step, warning 5, full scale 100.
    Open("KR", "H2S", [](km17sim::Simulator& s) { s.state().set("GasDescriptor", "H2S 100.0  0.5ppm "); });
    screen->show();
    QTableWidget* grid = screen->Grid();
    // The type lambda opens the cell editor, replaces its text and presses Return. Processing
    // events lets the view commit, and the DeferredDelete pass removes the closed editor so that
    // the next findChild does not return it.
    const auto type = [&](const QString& text) {
        grid->setCurrentCell(0, frmCalibration::ColAutoCal);
        grid->editItem(grid->item(0, frmCalibration::ColAutoCal));
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits and closes the editor from its event queue.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    type("12.3");
    EXPECT_EQ(Cell(frmCalibration::ColAutoCal), "12.5");
    // "500" exceeds full scale 100. The cell and the record keep 12.5, and the status line gives
    // the allowed range. A later accepted value, "20", clears the status line.
    type("500");
    EXPECT_EQ(Cell(frmCalibration::ColAutoCal), "12.5");
    EXPECT_EQ(screen->CalibRecord().AutoCalib(0), 12.5f);
    EXPECT_EQ(screen->StatusText(), "Auto Cal. 500 is refused: allowed 5 to 100, or empty for no value.");
    type("20");
    EXPECT_EQ(screen->StatusText(), "");

    // Typing straight into the selected cell, the way a quick user does after clicking it: every
    // key reaches the value.
    QApplication::setActiveWindow(screen.get());
    // This point is in viewport coordinates, which is what the click on grid->viewport() expects.
    const QPoint autoCal = grid->visualItemRect(grid->item(0, frmCalibration::ColAutoCal)).center();
    // "30.5" is kept as typed, and "100" is shown with the gas's one decimal.
    const std::pair<const char*, const char*> typing[] = {{"30.5", "30.5"}, {"100", "100.0"}};
    for (const auto& [typed, shown] : typing) {
        grid->setFocus();
        grid->setCurrentCell(0, frmCalibration::ColAutoCal);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, autoCal);
        // Keys go where the system sends them: to whichever widget has the focus by then.
        const auto focus = [grid] {
            return QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        };
        for (const char c : std::string(typed))
            QTest::keyClick(focus(), c);
        QTest::keyClick(focus(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Cell(frmCalibration::ColAutoCal), shown) << typed;
    }

    const QPoint box = grid->visualItemRect(grid->item(0, frmCalibration::ColSelect)).center();
    // Each click on the select box toggles the span selection: the first clears it, and the second
    // sets it again.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(screen->SpanSelected(0));
    EXPECT_FALSE(SelectChecked());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(screen->SpanSelected(0));

    // Span commits an edit still open in the cell before it runs.
    grid->setCurrentCell(0, frmCalibration::ColAutoCal);
    grid->editItem(grid->item(0, frmCalibration::ColAutoCal));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "30");
    screen->cmdSpan_Click();
    EXPECT_EQ(Received("SA,W"), QStringList{"SA,W, 30.0"});
    EXPECT_EQ(Received("S1").size(), 1);
}

// Its size grows with the configured font, but the screen never grows past the display.
TEST_F(CalibrationFixture, LargeFontNeverTakesTheScreenPastTheDisplay) {
    // The configured font lives in shared settings. The scope guard restores it even when an
    // assertion ends the test early, so later tests get the saved font.
    const SharedFont saved = AppConfig().settings.font;
    const auto restore = qScopeGuard([saved] { AppConfig().settings.font = saved; });
    // Size 14 must reach the screen's font while the window still fits the display's available
    // geometry.
    AppConfig().settings.font.size = 14;
    Open("KM");
    screen->show();
    const QScreen* display = screen->screen();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(screen->font().pointSizeF(), 14.0);
    EXPECT_LE(screen->width(), display->availableGeometry().width());
    EXPECT_LE(screen->height(), display->availableGeometry().height());
}
