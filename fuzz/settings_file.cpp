// Any bytes as a settings file, imported into a record and loaded as a master; whatever an
// import leaves in the record must export and import again. Not checked: a gas whose full scale
// or resolution does not fit the descriptor's five-character columns (negative, or too wide for
// its decimals), which is written as "*****" and cannot be read back.
#include "records/settings_file.h"
#include "fuzz_support.h"
#include "model/instrument.h"
#include "model/reading.h"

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

    const QString unwritable = QStringLiteral("*****");
    if (record.GasEnabled(0) && (FormatField5(record.GasFullScale(0), record.GasPoint(0)) == unwritable ||
                                 FormatField5(record.GasDesit(0), record.GasPoint(0)) == unwritable))
        return 0;
    const QString copy = fuzz::ScratchFolder() + QStringLiteral("/export.seq");
    if (!ExportSettingsFile(record, copy)) std::abort();
    clsInstrument again;
    if (!ImportSettingsFile(again, copy)) {
        std::fprintf(stderr, "an exported settings file does not import\n");
        std::abort();
    }
    return 0;
}
