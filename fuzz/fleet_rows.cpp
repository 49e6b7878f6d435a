// Any rows in the fleet database, of any SQLite type (text, integer, real, blob, NULL) in any
// column, as another program or a damaged file may leave them, read back into the program's
// structures: the instrument list, a history, the test records, the calibrations, the cylinder
// register, the due list and the export.
// Every read must end, keep every instrument row, and list what is due in its order.
#include "fuzz_support.h"
#include "scratch_fleet.h"

#include <QSqlQuery>
#include <QStringList>
#include <cstdint>
#include <cstring>

namespace {

struct Table {
    const char* name;
    int columns;
    const char* names;
};

const Table kTables[] = {
    {"instruments", 10,
     "serial_no, model, gas, spec_no, first_seen, last_seen, cal_limit_days, bump_limit_days, "
     "last_calibration, "
     "last_bump"},
    {"operations", 9, "event_id, serial_no, kind, happened_at, program, station, user_id, outcome, message"},
    {"setting_changes", 5, "event_id, position, name, old_value, new_value"},
    {"test_records", 6, "serial_no, kind, tested_at, result, detail, event_id"},
    {"snapshots", 3, "event_id, serial_no, settings"},
    {"cylinders", 5, "lot, gas, concentration, unit, expires"},
    {"calibrations", 18,
     "event_id, serial_no, cal_limit_days, cylinder_lot, cylinder_gas, cylinder_concentration, "
     "cylinder_unit, cylinder_expires, gas, unit, full_scale, warning, alarm, stel, twa, calibrated_at, "
     "cal_before, cal_after"},
};

// Texts the columns are usually compared with, so that short inputs join tables and match dates.
const char* const kWords[] = {"SN1",
                              "E1",
                              "read",
                              "write",
                              "bump",
                              "calibration",
                              "ok",
                              "failed",
                              "2024-06-01T12:00:00",
                              "2024-06-01T12:00:00.000Z",
                              "30",
                              "span",
                              "LOT-7",
                              "CO",
                              "ppm",
                              "2025-06-01",
                              ""};

QVariant Value(fuzz::Input& in) {
    const uint8_t kind = in.Byte();
    switch (kind % 6) {
    case 0:
        return QVariant(QMetaType(QMetaType::QString)); // NULL
    case 1: {
        qint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | in.Byte();
        return QVariant(kind & 0x80 ? v : qint64(qint8(v)));
    }
    case 2: {
        qint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | in.Byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case 3:
        return QVariant(QString::fromUtf8(in.Take(in.Byte() % 40)));
    case 4:
        return QVariant(in.Take(in.Byte() % 40)); // blob
    default:
        return QVariant(QString::fromLatin1(kWords[in.Byte() % std::size(kWords)]));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFleet fleet = fuzz::OpenScratchFleet(QStringLiteral("rows.sqlite"));
    FleetStore& store = fleet.store;

    QSqlQuery q(fleet.raw);
    for (const Table& t : kTables)
        if (!q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t.name)))) std::abort();

    fuzz::Input in(data, size);
    const int within = in.Byte() * 150;
    while (!in.AtEnd()) {
        const Table& t = kTables[in.Byte() % std::size(kTables)];
        QStringList marks;
        for (int c = 0; c < t.columns; ++c)
            marks << QStringLiteral("?");
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(QLatin1String(t.name), QLatin1String(t.names), marks.join(QLatin1Char(','))));
        for (int c = 0; c < t.columns; ++c)
            q.addBindValue(Value(in));
        q.exec(); // a row the schema refuses is no row
    }
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM instruments")) || !q.next()) std::abort();
    const int instruments = q.value(0).toInt();
    q.finish();

    const QList<FleetInstrument> listed = store.Instruments();
    if (listed.size() != instruments) {
        std::fprintf(stderr, "%lld of %d instruments listed: %s\n", static_cast<long long>(listed.size()),
                     instruments, qPrintable(store.Error()));
        std::abort();
    }
    for (const FleetInstrument& i : listed) {
        store.History(i.serialNo);
        store.TestRecords(i.serialNo);
        store.Calibrations(i.serialNo);
    }
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM cylinders")) || !q.next()) std::abort();
    const int cylinders = q.value(0).toInt();
    q.finish();
    const QList<FleetCylinder> register_ = store.Cylinders();
    if (register_.size() != cylinders) {
        std::fprintf(stderr, "%lld of %d cylinders listed: %s\n", static_cast<long long>(register_.size()),
                     cylinders, qPrintable(store.Error()));
        std::abort();
    }
    for (const FleetCylinder& c : register_) {
        const std::optional<FleetCylinder> one = store.Cylinder(c.lot);
        // A lot stored as a blob or NULL by another program is listed but not found: no span uses it.
        if (one && one->lot != c.lot) {
            std::fprintf(stderr, "the lot %s found another cylinder\n", qPrintable(c.lot));
            std::abort();
        }
    }
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
    const QList<FleetDue> due = store.Due(within, now);
    for (qsizetype n = 1; n < due.size(); ++n) {
        const FleetDue &a = due[n - 1], &b = due[n];
        if ((a.dueAt.isValid() && !b.dueAt.isValid()) ||
            (a.dueAt.isValid() && b.dueAt.isValid() && b.dueAt < a.dueAt)) {
            std::fprintf(stderr, "the due list is out of order\n");
            std::abort();
        }
    }
    store.ExportCsv(fuzz::ScratchFolder() + QStringLiteral("/export.csv"));
    return 0;
}
