// Window options that reach a simulated instrument in-process, with a fast engine clock, and no
// serial port of the test machine.
#pragma once

#include "app/main_window.h"
#include "link/pipe_transport.h"
#include "sim/simulator.h"

inline void UseSimulator(MainWindowOptions& options, km17sim::Simulator& sim) {
    options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
    options.choosePort = [](const QStringList&) { return 0; };
    options.prepareLink = [&sim](uclKtif& link) {
        auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
        QObject::connect(pipe.get(), &PipeTransport::written, &sim, &km17sim::Simulator::receive);
        QObject::connect(&sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
        link.setTransport(std::move(pipe));
        link.setTickInterval(1);
    };
}
