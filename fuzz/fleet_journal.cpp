// Any bytes as the fleet journal left in the program folder (by a crash, a full disk or another
// program): the lines that read as events survive a write and read of the journal unchanged,
// and a replay stores every one of them and leaves no journal, or keeps the journal whole.
#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"
#include "fuzz_support.h"

#include <QDir>
#include <QSet>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = fuzz::ScratchFolder() + QStringLiteral("/journal");
    static const bool made = QDir().mkpath(folder);
    if (!made) std::abort();
    const QString journal = FleetJournalPath(folder);
    fuzz::WriteFile(journal, fuzz::Bytes(data, size));

    const QList<FleetEvent> events = ReadFleetJournal(folder);
    // Appended again, as the recorder does when the database is away, they read back the same.
    QFile::remove(journal);
    if (!events.isEmpty()) {
        if (!AppendFleetJournal(folder, events)) std::abort();
        if (ReadFleetJournal(folder) != events) {
            std::fprintf(stderr, "journal events change when written again\n");
            std::abort();
        }
    }
    fuzz::WriteFile(journal, fuzz::Bytes(data, size));

    // A fresh database each time: an id stored by an earlier input would count as a replay.
    const QString database = fuzz::ScratchFolder() + QStringLiteral("/journal.sqlite");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(database + QLatin1String(suffix));
    FleetLocation location;
    location.path = database;
    FleetRecorder recorder(location, folder);
    const bool replayed = recorder.Replay();
    if (replayed == QFile::exists(journal)) {
        std::fprintf(stderr, "replay says %d but the journal is %s\n", replayed,
                     QFile::exists(journal) ? "there" : "gone");
        std::abort();
    }
    if (!replayed) {
        std::fprintf(stderr, "replay kept the journal: %s\n", qPrintable(recorder.Error()));
        std::abort();
    }
    QSet<QString> stored;
    QSet<QString> serials;
    for (const FleetEvent& e : events)
        serials.insert(e.serialNo);
    for (const QString& serial : serials)
        for (const FleetEvent& e : recorder.Store().History(serial))
            stored.insert(e.id);
    for (const FleetEvent& e : events)
        if (!stored.contains(e.id)) {
            std::fprintf(stderr, "journal event %s was not stored\n", qPrintable(e.id));
            std::abort();
        }
    return 0;
}
