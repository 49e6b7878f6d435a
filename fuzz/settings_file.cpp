// Any bytes as a settings file, imported into a record and loaded as a master; whatever an
// import leaves in the record must export and import again.
#include "records/settings_file.h"
#include "fuzz_support.h"
#include "model/instrument.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::ScratchFolder() + QStringLiteral("/input.seq");
    fuzz::WriteFile(path, fuzz::Bytes(data, size));

    clsInstrument record;
    ImportSettingsFile(record, path);
    clsInstrument master;
    LoadMasterRecord(master, path);

    const QString copy = fuzz::ScratchFolder() + QStringLiteral("/export.seq");
    if (!ExportSettingsFile(record, copy)) std::abort();
    clsInstrument again;
    if (!ImportSettingsFile(again, copy)) {
        std::fprintf(stderr, "an exported settings file does not import\n");
        std::abort();
    }
    return 0;
}
