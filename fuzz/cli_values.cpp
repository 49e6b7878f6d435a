// Any command line for km17ctl (arguments separated by NUL bytes): the options and every value
// they take, the fleet commands' options, and set's NAME=VALUE assignments applied to the
// settings of a simulated instrument of each model. A usage error is an answer; a crash or a
// value the write's own checks refuse after set accepted it is a finding.
#include "cli/cli_options.h"
#include "cli/fleet_commands.h"
#include "cli/property_edit.h"
#include "fleet/fleet_store.h"
#include "fuzz_support.h"
#include "link/ktif.h"
#include "link/pipe_transport.h"
#include "link/transport.h"
#include "session/session.h"
#include "session/write_guard.h"
#include "sim/simulator.h"

#include <cstdint>
#include <vector>

namespace {

// The settings of a simulated instrument, read as km17ctl reads them before a set.
clsInstrument ReadFromSimulator(const QString& model, const QString& gas) {
    km17sim::Simulator sim(model, gas);
    uclKtif link;
    link.setLogFolder(fuzz::ScratchFolder());
    link.setTickInterval(1);
    session::Session s(link, fuzz::ScratchFolder());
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

std::vector<clsInstrument>& Instruments() {
    static std::vector<clsInstrument> all;
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    for (const auto& [model, gas] :
         {std::pair{"KM", ""}, std::pair{"KN", ""}, std::pair{"KR", "CO"}, std::pair{"KR", "H2S"}})
        Instruments().push_back(ReadFromSimulator(QLatin1String(model), QLatin1String(gas)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    QStringList arguments;
    for (const QByteArray& part : fuzz::Bytes(data + 1, size - 1).split('\0'))
        arguments << QString::fromUtf8(part);

    try {
        const cli::FleetOptions fleet = cli::ParseFleetOptions(arguments);
        if (fleet.within && (*fleet.within < 0 || *fleet.within > 36500)) std::abort();
        QString error;
        FleetParseLocation(fleet.db, &error);
    } catch (const cli::Failure& failure) {
        if (failure.status != cli::ExitUsage) std::abort();
    }

    cli::Options o;
    try {
        o = cli::ParseOptions(arguments);
    } catch (const cli::Failure& failure) {
        if (failure.status != cli::ExitUsage || failure.message.isEmpty()) std::abort();
        return 0;
    }
    if (o.from && o.to && *o.from > *o.to) std::abort();
    if (o.settings) {
        Transport::ParsedSettings parsed;
        Transport::ParseSettings(*o.settings, parsed);
    }
    try {
        if (o.command == QLatin1String("clock")) {
            const QDateTime when = cli::ClockArgument(o.arguments.value(0, QStringLiteral("now")));
            if (when.isValid() && (when.date().year() < 2000 || when.date().year() > 2099)) std::abort();
        }
        if (o.command != QLatin1String("set")) return 0;
        const std::vector<cli::Assignment> assignments = cli::ParseAssignments(o.arguments);
        clsInstrument record = Instruments()[data[0] % Instruments().size()];
        cli::ApplyAssignments(record, assignments);
        // What set accepts, the write's checks accept too.
        const auto mode =
            cli::TouchesIdentity(assignments) ? session::WriteMode::UpdateId : session::WriteMode::Update;
        const QStringList fails = session::CheckValues(record, mode, record.ModelTyp());
        if (!fails.isEmpty()) {
            std::fprintf(stderr, "set accepted what the write refuses: %s\n", qPrintable(fails.join("; ")));
            std::abort();
        }
    } catch (const cli::Failure& failure) {
        if (failure.status != cli::ExitUsage) std::abort();
    }
    return 0;
}
