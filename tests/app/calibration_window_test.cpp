// The main window with the calibration screen and the gas selection it opens: the "Calibration"
// command, live readings forwarded to the screen, and the grid's gas change through the dialog.
#include "app/main_window.h"
#include "app/option_grid.h"
#include "app_support.h"
#include "fleet/fleet_store.h"
#include "link/pipe_transport.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/calibration_screen.h"
#include "screens/gas_select.h"
#include "sim/simulator.h"
#include "sim_window.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test runs a simulated instrument of one model behind a real main window. It waits for the
// link to connect and reads the settings before any screen is opened.
class CalibrationWindowTest : public ::testing::Test {
protected:
    void Start(const QString& model, const QString& gas = {}) {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder holds the configuration, logs and fleet records, so nothing is left
        // behind after the test.
        options.folder = dir.path();
        sim = std::make_unique<km17sim::Simulator>(model, gas);
        UseSimulator(options, *sim);
        window = std::make_unique<frmMain>(options);
        window->show();
        // The main window connects asynchronously, so the test polls for up to 5 seconds before
        // giving up.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000));
        // Commands such as Calibration need a loaded record, so the settings are read first and
        // checked.
        window->cmdInformation_Click();
        ASSERT_TRUE(window->SettingsLoaded());
    }

    // Runs body on the modal window of type T once it is up.
    template <typename T> static void WhenModal(std::function<void(T&)> body) {
        QTimer::singleShot(0, [body] {
            // The active modal widget is cast to the expected type. A different dialog gives a
            // null pointer and fails the assertion.
            auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(modal, nullptr);
            body(*modal);
        });
    }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    // Members are destroyed in reverse order. The window goes first, before the simulator it talks
    // to and before the scripted messages stop answering.
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(CalibrationWindowTest, CalibrationOpensTheScreenWithLiveReadings) {
    Start("KM");
    auto* command = window->findChild<QPushButton*>("cmdCalibration");
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());

    // 12.0 is set before the screen opens, so the first poll returns it.
    sim->state().set("Reading", 12.0);
    QString shownReading;
    bool pollingWhileOpen = false;
    WhenModal<frmCalibration>([&](frmCalibration& screen) {
        screen.FirstActivation();
        // Readings must be polled while the screen is open. The flag is checked again after
        // closing to show that polling stops.
        pollingWhileOpen = window->Link().RunDensty();
        // A reading the main window receives reaches the screen.
        window->Link().DenstyTick();
        // The test waits for the read to complete before reading the grid, otherwise the cell
        // could still hold the old value.
        window->Link().WaitWhileStatus(LinkStatus::WaitRead);
        shownReading = screen.Grid()->item(0, frmCalibration::ColReading)->text();
        // Button 3 leaves the screen. This lets command->click() return to the checks below.
        screen.Button(3)->click();
    });
    command->click();
    EXPECT_TRUE(pollingWhileOpen);
    // KM methane has no decimals in this record, so 12.0 is shown as "12".
    EXPECT_EQ(shownReading, "12");
    EXPECT_FALSE(window->Link().RunDensty());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
}

TEST_F(CalibrationWindowTest, FailedRunIsLoggedInTheInformationLog) {
    Start("KM");
    // The simulator is set to drop the "SZ" zero command, so the zero run on the screen fails.
    sim->faults().drop = {{"SZ", 0}};
    WhenModal<frmCalibration>([](frmCalibration& screen) {
        screen.FirstActivation();
        screen.cmdZero_Click();
        screen.Button(3)->click();
    });
    window->findChild<QPushButton*>("cmdCalibration")->click();
    EXPECT_TRUE(window->InfoText().contains("17-Series Calibration Fail."))
        << window->InfoText().toStdString();
}

// The "Enable" box offers the changed-gas list of the sensor kind and copies the chosen entry.
TEST_F(CalibrationWindowTest, EnableBoxSwitchesGasThroughTheSelection) {
    Start("KR", "H2S");
    OptionGrid* grid = window->Grid();
    // HeaderRows is the index of the first gas row, which for this record is gas slot 0.
    const int row = OptionGrid::HeaderRows;
    QStringList offered;
    WhenModal<frmGasSel>([&](frmGasSel& dialog) {
        for (int n = 0; n < frmGasSel::Positions; ++n)
            if (!dialog.Option(n)->isHidden()) offered << dialog.Option(n)->text();
        // Option 1 is the second entry offered, the 30 ppm H2S range.
        QTest::mouseClick(dialog.Option(1), Qt::LeftButton);
        dialog.cmdOk_Click();
    });
    grid->ToggleGas(row);
    EXPECT_EQ(offered, (QStringList{"H2S(100.0ppm)", "H2S(30.0ppm)"}));
    const clsInstrument& record = window->MainRecord();
    EXPECT_TRUE(record.GasEnabled(0));
    EXPECT_EQ(record.GasFullScale(0), 30.0f);
    // Choosing the entry copies its full scale, warning and calibration concentration into slot 0,
    // not just its name.
    EXPECT_EQ(record.Warning(0), 1.0f);
    EXPECT_EQ(record.AutoCalib(0), 16.0f);
    EXPECT_EQ(grid->item(row, OptionGrid::ColGas)->text(), "H2S(30.0ppm)");

    // Cancel changes nothing.
    WhenModal<frmGasSel>([](frmGasSel& dialog) {
        QTest::mouseClick(dialog.Option(0), Qt::LeftButton);
        dialog.cmdCancel_Click();
    });
    grid->ToggleGas(row);
    EXPECT_EQ(window->MainRecord().GasFullScale(0), 30.0f);
}

// Zero and span from the screen run through the main window's session: each is recorded once in
// the fleet records, the span with the cylinder chosen on the screen; an expired cylinder is
// refused over the screen before anything is sent; the certificate button saves the PDF.
TEST_F(CalibrationWindowTest, RunsAreRecordedOnceWithTheChosenCylinder) {
    const QDate today = QDate::currentDate();
    const FleetLocation fleet = FleetParseLocation(FleetDefaultPath(dir.path()), nullptr);
    {
        FleetStore store;
        ASSERT_TRUE(store.Open(fleet)) << store.Error().toStdString();
        // OLD expired yesterday and NEW is good for another 30 days, so the same span command both
        // is refused and succeeds.
        ASSERT_TRUE(store.SaveCylinder({"OLD", "CH4", 50, "%LEL", today.addDays(-1)}));
        ASSERT_TRUE(store.SaveCylinder({"NEW", "CH4", 60, "%LEL", today.addDays(30)}));
    }
    Start("KM");
    // The scripted save dialog answers with this path when the certificate is saved.
    messages.saveAnswer = dir.filePath("span.pdf");
    // Only span and zero write commands are kept from the simulator's command log.
    const auto calibrationCommands = [this] {
        QStringList out;
        for (const QString& c : sim->commands())
            if (c.startsWith("SA,W") || c.startsWith("S1,W") || c.startsWith("SZ,W")) out << c;
        return out;
    };
    bool certificateAtFirst = true;
    QStringList refusedSent, spanSent;
    WhenModal<frmCalibration>([&](frmCalibration& screen) {
        screen.FirstActivation();
        certificateAtFirst = screen.CertificateButton()->isEnabled();
        screen.cmdZero_Click();
        QComboBox* choice = screen.CylinderChoice();
        choice->setCurrentIndex(choice->findText("OLD", Qt::MatchStartsWith));
        // Counters are cleared after the zero run, so refusedSent shows only what the refused span
        // sent.
        sim->clearCounters();
        screen.cmdSpan_Click();
        refusedSent = calibrationCommands();
        choice->setCurrentIndex(choice->findText("NEW", Qt::MatchStartsWith));
        screen.cmdSpan_Click();
        // Nothing was sent by the refused span, so these commands come from the NEW span alone.
        spanSent = calibrationCommands();
        screen.CertificateButton()->click();
        screen.Button(3)->click();
    });
    window->findChild<QPushButton*>("cmdCalibration")->click();

    // The certificate button stays disabled until a run has happened on the screen.
    EXPECT_FALSE(certificateAtFirst);
    EXPECT_TRUE(refusedSent.isEmpty()) << refusedSent.join(" | ").toStdString();
    bool refusedOverTheScreen = false;
    for (const auto& shown : messages.shown)
        refusedOverTheScreen =
            refusedOverTheScreen ||
            (shown.title == "Span not performed." &&
             shown.text == "The cylinder OLD expired on " + today.addDays(-1).toString(Qt::ISODate) +
                               ".\r\nNothing was sent to the 17-Series.");
    EXPECT_TRUE(refusedOverTheScreen);
    // The concentration of 60 is sent right-aligned, followed by the span start command.
    EXPECT_EQ(spanSent, (QStringList{"SA,W,   60", "S1,W,"}));
    // The record's calibration concentration follows the cylinder that was used.
    EXPECT_EQ(window->MainRecord().AutoCalib(0), 60.0f);
    QFile pdf(dir.filePath("span.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");

    FleetStore store;
    ASSERT_TRUE(store.Open(fleet));
    const QString serial = window->MainRecord().SerialNo().trimmed();
    QStringList kinds;
    for (const FleetEvent& e : store.History(serial))
        if (e.kind == FleetOperation::Zero || e.kind == FleetOperation::Span)
            kinds << FleetOperationName(e.kind);
    // Each run appears once in the history, in the order it was performed.
    EXPECT_EQ(kinds, (QStringList{"zero", "span"}));
    const QList<FleetEvent> calibrations = store.Calibrations(serial);
    ASSERT_EQ(calibrations.size(), 2);
    // The zero run carries no cylinder, and the span carries NEW with the after-reading "60".
    EXPECT_FALSE(calibrations[0].calibration->cylinder.has_value());
    ASSERT_TRUE(calibrations[1].calibration->cylinder.has_value());
    EXPECT_EQ(calibrations[1].calibration->cylinder->lot, "NEW");
    EXPECT_EQ(calibrations[1].calibration->after, "60");
}
