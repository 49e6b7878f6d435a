// Any bytes as the template of km17ctl batch (the first byte says whether --identity is given),
// checked as the batch checks it before contacting any instrument. A template it accepts is
// then loaded over each simulated instrument of its model as the batch loads it: the load must
// succeed and the write's own checks must pass, or every instrument would fail in turn after the
// batch said the template was good.
#include "cli/batch.h"
#include "cli/cli_options.h"
#include "fuzz_support.h"
#include "simulated_instruments.h"

#include <cstdint>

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
