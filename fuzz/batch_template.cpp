// Any bytes as the template of km17ctl batch (the first byte says whether --identity is given),
// checked as the batch checks it before contacting any instrument. A template it accepts is
// then loaded over each simulated instrument of its model as the batch loads it: the load must
// succeed, and when the template gives the gas values itself the write's own checks must pass,
// or every instrument would fail in turn after the batch said the template was good. A template
// that leaves one out writes each instrument's own; that combination is refused per instrument,
// with nothing written, and is not checked here.
#include "cli/batch.h"
#include "cli/cli_options.h"
#include "fuzz_support.h"
#include "simulated_instruments.h"

#include <cstdint>

namespace {

// The values the write's checks weigh against each other.
bool SameGasValues(const clsInstrument& a, const clsInstrument& b) {
    return a.GasEnabled(0) == b.GasEnabled(0) && a.GasName(0) == b.GasName(0) &&
           a.GasUnit(0) == b.GasUnit(0) && a.GasFullScale(0) == b.GasFullScale(0) &&
           a.GasPoint(0) == b.GasPoint(0) && a.Warning(0) == b.Warning(0) && a.Alarm(0) == b.Alarm(0) &&
           a.Stel(0) == b.Stel(0) && a.Twa(0) == b.Twa(0) && a.AlarmO2() == b.AlarmO2();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    fuzz::SimulatedInstruments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool identity = data[0] & 1;
    const QString path = fuzz::ScratchFolder() + QStringLiteral("/template.seq");
    fuzz::WriteFile(path, fuzz::Bytes(data + 1, size - 1));

    clsInstrument tmpl;
    try {
        tmpl = cli::LoadBatchTemplate(path, identity);
    } catch (const cli::Failure& failure) {
        if (failure.message.isEmpty() ||
            (failure.status != cli::ExitFile && failure.status != cli::ExitUsage))
            std::abort();
        return 0;
    }
    if (tmpl.ModelTyp().isEmpty()) std::abort();

    // No link is opened: loading and the checks before a write need none.
    static uclKtif& link = *new uclKtif;
    static session::Session& s = *new session::Session(link, fuzz::ScratchFolder());
    for (const clsInstrument& current : fuzz::SimulatedInstruments()) {
        if (current.ModelTyp() != tmpl.ModelTyp()) continue;
        clsInstrument target = current;
        const session::Outcome loaded = s.LoadFile(target, path);
        if (!loaded.Ok()) {
            std::fprintf(stderr, "accepted, but it does not load over a %s: %s\n",
                         qPrintable(current.ModelTyp()), qPrintable(loaded.message));
            std::abort();
        }
        if (!SameGasValues(target, tmpl)) continue;
        const session::WriteMode mode = cli::PrepareBatchTarget(target, current, tmpl, identity);
        const session::GuardResult guard = s.Precheck(target, mode, {});
        if (!guard.Passed()) {
            std::fprintf(stderr, "accepted, but a %s write of it is refused: %s\n",
                         qPrintable(current.ModelTyp()), qPrintable(guard.message));
            std::abort();
        }
    }
    return 0;
}
