// Any command line for km17ctl (arguments separated by NUL bytes): the options and every value
// they take, the fleet commands' options, and set's NAME=VALUE assignments applied to the
// settings of a simulated instrument of each model. A usage error is an answer; a crash or a
// value the write's own checks refuse after set accepted it is a finding.
#include "cli/cli_options.h"
#include "cli/fleet_commands.h"
#include "cli/property_edit.h"
#include "fleet/fleet_store.h"
#include "fuzz_support.h"
#include "link/transport.h"
#include "session/write_guard.h"
#include "simulated_instruments.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    fuzz::SimulatedInstruments();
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
    // Help and version end the program before the options are checked together.
    if (o.help || o.version) return 0;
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
        clsInstrument record = fuzz::SimulatedInstruments()[data[0] % fuzz::SimulatedInstruments().size()];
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
