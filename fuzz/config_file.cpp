// Any bytes as the configuration file, read over the start-up values, then the post-load
// defaults as start-up applies them, and the file written back as the program does at exit.
#include "fuzz_support.h"
#include "records/config.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString& folder = fuzz::ScratchFolder();
    fuzz::WriteFile(UserConfigPath(folder), fuzz::Bytes(data, size));

    static UserConfig fresh = [] {
        UserConfig c;
        InitUserConfig(c, QStringLiteral("EN"));
        return c;
    }();
    UserConfig config = fresh;
    const ConfigReadStatus status = ReadUserConfig(config, folder);
    if (!status.found) std::abort(); // the file was just written
    ApplyPostLoadDefaults(config, QStringLiteral("EN"));
    clsInstrument record;
    for (const auto& group : config.settings.changedGas)
        for (const ChangedGasEntry& entry : group)
            ApplyChangedGas(entry, record);

    // What the program writes at exit it must read back whole at the next start.
    if (!WriteUserConfig(config, folder)) std::abort();
    UserConfig again = fresh;
    const ConfigReadStatus reread = ReadUserConfig(again, folder);
    if (!reread.complete()) {
        for (const SkippedConfigLine& skipped : reread.skipped)
            std::fprintf(stderr, "the written file's line %d is skipped: %s\n", skipped.line,
                         qPrintable(skipped.reason));
        std::abort();
    }
    return 0;
}
