// Recording: one transaction per operation (or per batch), each event stored once.
#include "fleet/fleet_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <memory>

namespace {

const char* kUpsertInstrument =
    "INSERT INTO instruments (serial_no, model, gas, spec_no, first_seen, last_seen, cal_limit_days, "
    "bump_limit_days, last_calibration, last_bump) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (serial_no) DO UPDATE SET "
    "model = CASE WHEN excluded.model <> '' AND (instruments.model = '' OR excluded.last_seen >= "
    "instruments.last_seen) THEN excluded.model ELSE instruments.model END, "
    "gas = CASE WHEN excluded.gas <> '' AND (instruments.gas = '' OR excluded.last_seen >= "
    "instruments.last_seen) "
    "THEN excluded.gas ELSE instruments.gas END, "
    "spec_no = CASE WHEN excluded.spec_no <> '' AND (instruments.spec_no = '' OR excluded.last_seen >= "
    "instruments.last_seen) THEN excluded.spec_no ELSE instruments.spec_no END, "
    "first_seen = CASE WHEN excluded.first_seen < instruments.first_seen THEN excluded.first_seen "
    "ELSE instruments.first_seen END, "
    "last_seen = CASE WHEN excluded.last_seen > instruments.last_seen THEN excluded.last_seen "
    "ELSE instruments.last_seen END, "
    "cal_limit_days = CASE WHEN excluded.cal_limit_days IS NOT NULL AND (instruments.cal_limit_days IS NULL "
    "OR excluded.last_seen >= instruments.last_seen) THEN excluded.cal_limit_days "
    "ELSE instruments.cal_limit_days END, "
    "bump_limit_days = CASE WHEN excluded.bump_limit_days IS NOT NULL AND (instruments.bump_limit_days IS "
    "NULL "
    "OR excluded.last_seen >= instruments.last_seen) THEN excluded.bump_limit_days "
    "ELSE instruments.bump_limit_days END, "
    "last_calibration = CASE WHEN instruments.last_calibration IS NULL OR excluded.last_calibration > "
    "instruments.last_calibration THEN COALESCE(excluded.last_calibration, instruments.last_calibration) "
    "ELSE instruments.last_calibration END, "
    "last_bump = CASE WHEN instruments.last_bump IS NULL OR excluded.last_bump > instruments.last_bump "
    "THEN COALESCE(excluded.last_bump, instruments.last_bump) ELSE instruments.last_bump END";

QVariant nullableInt(const std::optional<int>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

// A null QString binds as SQL NULL; an empty text must stay a text.
QVariant text(const QString& v) {
    return v.isNull() ? QVariant(QStringLiteral("")) : QVariant(v);
}

QVariant nullableText(const QString& v) {
    return v.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v);
}

QString latest(const QList<FleetTestRecord>& tests, FleetTestRecord::Kind kind) {
    QString out;
    for (const FleetTestRecord& t : tests)
        if (t.kind == kind && t.at.isValid()) out = std::max(out, FleetInstrumentDateText(t.at));
    return out;
}

} // namespace

bool FleetStore::Record(const FleetEvent& event) {
    return RecordAll({event});
}

namespace {

const char* kSeenEvent = "SELECT 1 FROM operations WHERE event_id = ?";
const char* kInsertOperation =
    "INSERT INTO operations (event_id, serial_no, kind, happened_at, program, station, user_id, outcome, "
    "message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* kInsertChange =
    "INSERT INTO setting_changes (event_id, position, name, old_value, new_value) VALUES (?, ?, ?, ?, ?)";
// The instrument keeps its last records; each is stored once, by its own date.
const char* kInsertTest = "INSERT INTO test_records (serial_no, kind, tested_at, result, detail, event_id) "
                          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (serial_no, kind, tested_at) DO NOTHING";
const char* kInsertCalibration =
    "INSERT INTO calibrations (event_id, serial_no, cal_limit_days, cylinder_lot, cylinder_gas, "
    "cylinder_concentration, cylinder_unit, cylinder_expires, gas, unit, full_scale, warning, alarm, stel, "
    "twa, "
    "calibrated_at, cal_before, cal_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* kInsertSnapshot = "INSERT INTO snapshots (event_id, serial_no, settings) VALUES (?, ?, ?)";

} // namespace

// The statements of one transaction, each prepared the first time it is needed and then reused:
// parsing the instrument upsert costs more than running it.
struct FleetStore::Statements {
    explicit Statements(const QSqlDatabase& database)
        : db(database) {}
    // Null with error set when the statement does not prepare.
    QSqlQuery* Get(const char* sql) {
        std::unique_ptr<QSqlQuery>& q = prepared[sql];
        if (!q) {
            q = std::make_unique<QSqlQuery>(db);
            if (!q->prepare(QLatin1String(sql))) {
                error = q->lastError().text();
                q.reset();
            }
        }
        return q.get();
    }
    QSqlDatabase db;
    std::map<const char*, std::unique_ptr<QSqlQuery>> prepared; // by the constant's address
    QString error;
};

bool FleetStore::RecordAll(const QList<FleetEvent>& events) {
    error_.clear();
    if (!IsOpen()) return Fail(QStringLiteral("the fleet records are not open"), {});
    if (!Begin()) return false;
    const auto rollback = [&](const QString& what, const QString& detail) {
        Exec(QStringLiteral("ROLLBACK"));
        return Fail(what, detail);
    };
    {
        // Finalised before the commit.
        Statements statements(QSqlDatabase::database(connection_, false));
        for (const FleetEvent& e : events) {
            if (!Insert(e, statements)) {
                const QString error = error_;
                return rollback(error, {});
            }
        }
    }
    if (beforeCommit_ && !beforeCommit_())
        return rollback(QStringLiteral("cannot record %1 operations").arg(events.size()),
                        QStringLiteral("interrupted"));
    QSqlQuery commit(QSqlDatabase::database(connection_, false));
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        const QString detail = commit.lastError().text();
        return rollback(QStringLiteral("cannot record %1 operations").arg(events.size()), detail);
    }
    return true;
}

bool FleetStore::Insert(const FleetEvent& e, Statements& s) {
    QSqlQuery* q = nullptr;
    const auto run = [&](const char* sql, std::initializer_list<QVariant> values) {
        const QString what =
            QStringLiteral("cannot record the %1 of %2").arg(FleetOperationName(e.kind), e.serialNo);
        q = s.Get(sql);
        if (!q) return Fail(what, s.error);
        int n = 0;
        for (const QVariant& v : values)
            q->bindValue(n++, v);
        return q->exec() || Fail(what, q->lastError().text());
    };

    if (!run(kSeenEvent, {e.id})) return false;
    const bool stored = q->next();
    q->finish();
    if (stored) return true; // stored before: a replay
    const QString at = FleetTimeText(e.at);
    if (!run(kUpsertInstrument, {text(e.serialNo), text(e.model), text(e.gas), text(e.specNo), QVariant(at),
                                 QVariant(at), nullableInt(e.calLimitDays), nullableInt(e.bumpLimitDays),
                                 nullableText(latest(e.tests, FleetTestRecord::Kind::Calibration)),
                                 nullableText(latest(e.tests, FleetTestRecord::Kind::Bump))}))
        return false;
    if (!run(kInsertOperation,
             {QVariant(e.id), text(e.serialNo), QVariant(FleetOperationName(e.kind)), QVariant(at),
              text(e.program), text(e.station), text(e.userId),
              QVariant(e.ok ? QStringLiteral("ok") : QStringLiteral("failed")), text(e.message)}))
        return false;
    for (int i = 0; i < e.changes.size(); ++i) {
        const FleetSettingChange& c = e.changes[i];
        if (!run(kInsertChange,
                 {QVariant(e.id), QVariant(i), text(c.name), text(c.oldValue), text(c.newValue)}))
            return false;
    }
    for (const FleetTestRecord& t : e.tests) {
        if (!t.at.isValid()) continue;
        if (!run(kInsertTest,
                 {text(e.serialNo), QVariant(FleetTestKindName(t.kind)),
                  QVariant(FleetInstrumentDateText(t.at)), text(t.result), text(t.detail), QVariant(e.id)}))
            return false;
    }
    if (const auto& c = e.calibration) {
        const std::optional<FleetCylinder>& cyl = c->cylinder;
        const QVariant none{QMetaType(QMetaType::QString)};
        if (!run(kInsertCalibration,
                 {QVariant(e.id), text(e.serialNo), nullableInt(e.calLimitDays), cyl ? text(cyl->lot) : none,
                  cyl ? text(cyl->gas) : none,
                  cyl ? QVariant(cyl->concentration) : QVariant(QMetaType(QMetaType::Double)),
                  cyl ? text(cyl->unit) : none, cyl ? QVariant(cyl->expires.toString(Qt::ISODate)) : none,
                  text(c->gas), text(c->unit), text(c->fullScale), text(c->warning), text(c->alarm),
                  text(c->stel), text(c->twa),
                  c->calibratedAt.isValid() ? QVariant(FleetInstrumentDateText(c->calibratedAt)) : none,
                  text(c->before), text(c->after)}))
            return false;
    }
    if (!e.snapshot.isEmpty()) {
        QJsonArray settings;
        for (const auto& [name, value] : e.snapshot)
            settings.append(QJsonArray{name, value});
        if (!run(kInsertSnapshot,
                 {QVariant(e.id), QVariant(e.serialNo),
                  QVariant(QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)))}))
            return false;
    }
    return true;
}

bool FleetStore::SaveCylinder(const FleetCylinder& c) {
    error_.clear();
    if (!IsOpen()) return Fail(QStringLiteral("the fleet records are not open"), {});
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral(
        "INSERT INTO cylinders (lot, gas, concentration, unit, expires) VALUES (?, ?, ?, ?, ?) ON CONFLICT "
        "(lot) DO UPDATE SET gas = excluded.gas, concentration = excluded.concentration, unit = "
        "excluded.unit, expires = excluded.expires"));
    for (const QVariant& v : {text(c.lot), text(c.gas), QVariant(c.concentration), text(c.unit),
                              QVariant(c.expires.toString(Qt::ISODate))})
        q.addBindValue(v);
    if (!q.exec())
        return Fail(QStringLiteral("cannot store the cylinder %1").arg(c.lot), q.lastError().text());
    return true;
}
