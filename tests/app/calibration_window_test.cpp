// The main window with the calibration screen and the gas selection it opens: the "Calibration"
// command, live readings forwarded to the screen, and the grid's gas change through the dialog.
#include "app/main_window.h"
#include "app/option_grid.h"
#include "app_support.h"
#include "link/pipe_transport.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/calibration_screen.h"
#include "screens/gas_select.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CalibrationWindowTest : public ::testing::Test {
protected:
    void Start(const QString& model, const QString& gas = {}) {
        ASSERT_TRUE(dir.isValid());
        options.folder = dir.path();
        options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
        options.choosePort = [](const QStringList&) { return 0; };
        sim = std::make_unique<km17sim::Simulator>(model, gas);
        options.prepareLink = [this](uclKtif& link) {
            auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
            QObject::connect(pipe.get(), &PipeTransport::written, sim.get(), &km17sim::Simulator::receive);
            QObject::connect(sim.get(), &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
            link.setTransport(std::move(pipe));
            link.setTickInterval(1);
        };
        window = std::make_unique<frmMain>(options);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000));
        window->cmdInformation_Click();
        ASSERT_TRUE(window->SettingsLoaded());
    }

    // Runs body on the modal window of type T once it is up.
    template <typename T> static void WhenModal(std::function<void(T&)> body) {
        QTimer::singleShot(0, [body] {
            auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(modal, nullptr);
            body(*modal);
        });
    }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
};

} // namespace

TEST_F(CalibrationWindowTest, CalibrationOpensTheScreenWithLiveReadings) {
    Start("KM");
    auto* command = window->findChild<QPushButton*>("cmdCalibration");
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());

    sim->state().set("Reading", 12.0);
    QString shownReading;
    bool pollingWhileOpen = false;
    WhenModal<frmCalibration>([&](frmCalibration& screen) {
        screen.FirstActivation();
        pollingWhileOpen = window->Link().RunDensty();
        // A reading the main window receives reaches the screen.
        window->Link().DenstyTick();
        window->Link().WaitWhileStatus(LinkStatus::WaitRead);
        shownReading = screen.Grid()->item(0, frmCalibration::ColReading)->text();
        screen.Button(3)->click();
    });
    command->click();
    EXPECT_TRUE(pollingWhileOpen);
    EXPECT_EQ(shownReading, "12");
    EXPECT_FALSE(window->Link().RunDensty());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
}

TEST_F(CalibrationWindowTest, FailedRunIsLoggedInTheInformationLog) {
    Start("KM");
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
    const int row = OptionGrid::HeaderRows;
    QStringList offered;
    WhenModal<frmGasSel>([&](frmGasSel& dialog) {
        for (int n = 0; n < frmGasSel::Positions; ++n)
            if (!dialog.Option(n)->isHidden()) offered << dialog.Option(n)->text();
        QTest::mouseClick(dialog.Option(1), Qt::LeftButton);
        dialog.cmdOk_Click();
    });
    grid->ToggleGas(row);
    EXPECT_EQ(offered, (QStringList{"H2S(100.0ppm)", "H2S(30.0ppm)"}));
    const clsInstrument& record = window->MainRecord();
    EXPECT_TRUE(record.GasEnabled(0));
    EXPECT_EQ(record.GasFullScale(0), 30.0f);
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
