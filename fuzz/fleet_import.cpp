// Any bytes as a settings-record file brought in by "fleet import": every row it accepts must
// be an operation the database can store, and a second import of the same file stores nothing.
#include "fleet/fleet_rows.h"
#include "fleet/fleet_store.h"
#include "fuzz_support.h"

#include <QSet>
#include <cstdint>

namespace {

// One database for the whole run, started afresh now and then so it stays small. Never destroyed:
// at exit Qt's own registry of connections may be gone before it.
FleetStore& Store() {
    static FleetStore& store = *new FleetStore;
    static int uses = 0;
    if (uses++ % 500 == 0) {
        const QString path = fuzz::ScratchFolder() + QStringLiteral("/import.sqlite");
        store.Close();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        FleetLocation location;
        location.path = path;
        if (!store.Open(location)) {
            std::fprintf(stderr, "no database: %s\n", qPrintable(store.Error()));
            std::abort();
        }
    }
    return store;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::ScratchFolder() + QStringLiteral("/KM17_Setting.csv");
    fuzz::WriteFile(path, fuzz::Bytes(data, size));

    const FleetImport import = ImportSettingsRecord(path);
    QDateTime last;
    for (const FleetEvent& e : import.events) {
        if (e.id.isEmpty() || e.serialNo.trimmed().isEmpty() || !e.at.isValid()) {
            std::fprintf(stderr, "an imported row without id, serial number or time\n");
            std::abort();
        }
        if (last.isValid() && e.at < last && e.at.addSecs(1) > last) {
            std::fprintf(stderr, "rows of one second out of their file order\n");
            std::abort();
        }
        last = e.at;
    }

    FleetStore& store = Store();
    if (!store.RecordAll(import.events)) {
        std::fprintf(stderr, "imported rows the database refuses: %s\n", qPrintable(store.Error()));
        std::abort();
    }
    QSet<QString> serials;
    for (const FleetEvent& e : import.events)
        serials.insert(e.serialNo);
    QHash<QString, qsizetype> before;
    for (const QString& serial : serials)
        before.insert(serial, store.History(serial).size());
    if (!store.RecordAll(ImportSettingsRecord(path).events)) std::abort();
    for (const QString& serial : serials)
        if (store.History(serial).size() != before.value(serial)) {
            std::fprintf(stderr, "a second import stored rows again\n");
            std::abort();
        }
    return 0;
}
