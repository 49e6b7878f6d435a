// Renders the calibration screen after a minute of simulated readings in which span gas reaches
// the instrument, so the grid and the reading chart can be looked at without hardware. Used by
// scripts/screenshot-calibration.sh under Xvfb.
#include "link/ktif.h"
#include "link/pipe_transport.h"
#include "model/datetime.h"
#include "screens/calibration_screen.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString output = args.value(1, QStringLiteral("calibration-screen.png"));
    const QString model = args.value(2, QStringLiteral("KM"));

    // The readings follow a clock of their own, one second per poll.
    QDateTime now(QDate(2024, 5, 14), QTime(10, 0));
    SetClock([&now] { return now; });

    QTemporaryDir folder;
    km17sim::Simulator sim(model);
    uclKtif link;
    link.setLogFolder(folder.path());
    auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
    QObject::connect(pipe.get(), &PipeTransport::written, &sim, &km17sim::Simulator::receive);
    QObject::connect(&sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
    link.setTransport(std::move(pipe));
    link.setSerialComm(true);
    link.setPortOpen(true);
    if (!QTest::qWaitFor([&] { return link.Connected(); }, 10000)) {
        std::fprintf(stderr, "no connection to the simulated instrument\n");
        return 1;
    }
    clsInstrument main;
    link.setInstrument(&main);
    if (!link.GetInstrument(&main)) {
        std::fprintf(stderr, "reading the simulated instrument failed\n");
        return 1;
    }
    main.setCommFlags(-1);

    frmCalibration screen(link, main);
    QObject::connect(&link, &uclKtif::Densty, &screen, &frmCalibration::Refresh_InstMoment);
    screen.show();
    screen.FirstActivation();
    link.setRunDensty(false);

    // Air for ten seconds, then span gas: the reading climbs towards the calibration gas.
    const double base = sim.state().number(QStringLiteral("Reading"));
    const double target = sim.state().number(QStringLiteral("AutoCalib"));
    for (int second = 0; second < 60; ++second) {
        const double exposed = second < 10 ? 0.0 : 1.0 - std::exp(-(second - 10) / 12.0);
        sim.state().set(QStringLiteral("Reading"), base + (target - base) * 0.97 * exposed);
        now = now.addSecs(1);
        link.DenstyTick();
        link.WaitWhileStatus(LinkStatus::WaitRead);
    }
    QTest::qWait(200); // let the layout settle
    if (!screen.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s (%dx%d)\n", qPrintable(output), screen.width(), screen.height());
    screen.accept();
    SetClock({});
    return 0;
}
