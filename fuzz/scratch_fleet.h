// Fleet records on a SQLite file in the scratch folder, for the targets that store what they
// read: the store under test and a raw connection to the same file that empties tables or puts
// in rows the store would never write.
#pragma once

#include "fleet/fleet_store.h"
#include "fuzz_support.h"

#include <QSqlDatabase>
#include <cstdlib>

namespace fuzz {

struct ScratchFleet {
    FleetStore& store;
    QSqlDatabase& raw;
};

// Opens the file of that name; once a process (the raw connection's name is fixed).
inline ScratchFleet OpenScratchFleet(const QString& name) {
    const QString path = ScratchFolder() + QLatin1Char('/') + name;
    // Never destroyed: at exit Qt's own registry of connections may be gone before them.
    auto* store = new FleetStore;
    FleetLocation location;
    location.path = path;
    if (!store->Open(location)) std::abort();
    auto* raw =
        new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-raw")));
    raw->setDatabaseName(path);
    if (!raw->open()) std::abort();
    return {*store, *raw};
}

} // namespace fuzz
