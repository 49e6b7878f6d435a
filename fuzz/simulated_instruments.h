// Instruments as km17ctl reads them, from the simulator in the same process: the records the
// targets apply outside input to. Call after fuzz::Initialise.
#pragma once

#include "fuzz_support.h"
#include "link/ktif.h"
#include "link/pipe_transport.h"
#include "model/instrument.h"
#include "records/config.h"
#include "session/session.h"
#include "sim/simulator.h"

#include <memory>
#include <utility>
#include <vector>

namespace fuzz {

// The settings of a simulated instrument, read as km17ctl reads them before a set.
inline clsInstrument ReadFromSimulator(const QString& model, const QString& gas) {
    km17sim::Simulator sim(model, gas);
    uclKtif link;
    link.setLogFolder(ScratchFolder());
    link.setTickInterval(1);
    session::Session s(link, ScratchFolder());
    session::LinkRequest request;
    request.kind = session::PortKind::InProcess;
    request.retry = 2;
    request.timeout = 1;
    request.prepare = [&sim](uclKtif& l) {
        auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
        QObject::connect(pipe.get(), &PipeTransport::written, &sim, &km17sim::Simulator::receive);
        QObject::connect(&sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
        l.setTransport(std::move(pipe));
    };
    clsInstrument record;
    if (!s.Configure(request, AppSettings()).outcome.Ok() || !s.Open().Ok() || !s.WaitConnected().Ok() ||
        !s.ReadAll(record, false).Ok()) {
        std::fprintf(stderr, "the simulated %s could not be read\n", qPrintable(model));
        std::abort();
    }
    record.ClearChangeFlags();
    return record;
}

// One instrument of each model, and a KR of each of two gases, read once per process.
inline const std::vector<clsInstrument>& SimulatedInstruments() {
    static const std::vector<clsInstrument> all = [] {
        std::vector<clsInstrument> read;
        for (const auto& [model, gas] :
             {std::pair{"KM", ""}, std::pair{"KN", ""}, std::pair{"KR", "CO"}, std::pair{"KR", "H2S"}})
            read.push_back(ReadFromSimulator(QLatin1String(model), QLatin1String(gas)));
        return read;
    }();
    return all;
}

} // namespace fuzz
