#include "fleet/fleet_store.h"

#include "link/output_file.h"
#include "records/spreadsheet_text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// Migration n brings the schema from version n-1 to n. Only ever append: a released
// migration never changes, and none drops or rewrites data.
const QList<QStringList>& Migrations() {
    static const QList<QStringList> m = {
        {
            QStringLiteral(
                "CREATE TABLE instruments (serial_no VARCHAR(64) PRIMARY KEY, model VARCHAR(16) NOT NULL, "
                "gas VARCHAR(64) NOT NULL, spec_no VARCHAR(64) NOT NULL, first_seen VARCHAR(32) NOT NULL, "
                "last_seen VARCHAR(32) NOT NULL, cal_limit_days INTEGER, bump_limit_days INTEGER, "
                "last_calibration VARCHAR(32), last_bump VARCHAR(32))"),
            QStringLiteral(
                "CREATE TABLE operations (event_id VARCHAR(64) PRIMARY KEY, serial_no VARCHAR(64) NOT NULL, "
                "kind VARCHAR(16) NOT NULL, happened_at VARCHAR(32) NOT NULL, program VARCHAR(64) NOT NULL, "
                "station VARCHAR(64) NOT NULL, user_id VARCHAR(64) NOT NULL, outcome VARCHAR(8) NOT NULL, "
                "message TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX operations_by_serial ON operations (serial_no, happened_at)"),
            QStringLiteral(
                "CREATE TABLE setting_changes (event_id VARCHAR(64) NOT NULL, position INTEGER NOT NULL, "
                "name VARCHAR(128) NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL, "
                "PRIMARY KEY (event_id, position))"),
            QStringLiteral(
                "CREATE TABLE test_records (serial_no VARCHAR(64) NOT NULL, kind VARCHAR(16) NOT NULL, "
                "tested_at VARCHAR(32) NOT NULL, result TEXT NOT NULL, detail TEXT NOT NULL, "
                "event_id VARCHAR(64) NOT NULL, PRIMARY KEY (serial_no, kind, tested_at))"),
            QStringLiteral(
                "CREATE TABLE snapshots (event_id VARCHAR(64) PRIMARY KEY, serial_no VARCHAR(64) NOT NULL, "
                "settings TEXT NOT NULL)"),
        },
        {
            QStringLiteral(
                "CREATE TABLE cylinders (lot VARCHAR(64) PRIMARY KEY, gas VARCHAR(64) NOT NULL, "
                "concentration DOUBLE PRECISION NOT NULL, unit VARCHAR(16) NOT NULL, expires VARCHAR(10) NOT "
                "NULL)"),
            // What each zero and span was done with and what the instrument reported, copied at the
            // time: a cylinder edited later does not change a past certificate.
            QStringLiteral(
                "CREATE TABLE calibrations (event_id VARCHAR(64) PRIMARY KEY, serial_no VARCHAR(64) NOT "
                "NULL, "
                "cal_limit_days INTEGER, cylinder_lot VARCHAR(64), cylinder_gas VARCHAR(64), "
                "cylinder_concentration DOUBLE PRECISION, cylinder_unit VARCHAR(16), cylinder_expires "
                "VARCHAR(10), gas VARCHAR(64) NOT NULL, unit VARCHAR(16) NOT NULL, full_scale VARCHAR(16) "
                "NOT "
                "NULL, warning VARCHAR(16) NOT NULL, alarm VARCHAR(16) NOT NULL, stel VARCHAR(16) NOT NULL, "
                "twa VARCHAR(16) NOT NULL, calibrated_at VARCHAR(32), cal_before VARCHAR(16) NOT NULL, "
                "cal_after VARCHAR(16) NOT NULL)"),
            QStringLiteral("CREATE INDEX calibrations_by_serial ON calibrations (serial_no)"),
        },
    };
    return m;
}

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

const char* kInstrumentColumns = "serial_no, model, gas, spec_no, first_seen, last_seen, cal_limit_days, "
                                 "bump_limit_days, last_calibration, last_bump";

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

std::optional<int> intOrNone(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toInt();
}

QString testKind(FleetTestRecord::Kind kind) {
    return kind == FleetTestRecord::Kind::Bump ? QStringLiteral("bump") : QStringLiteral("calibration");
}

QString latest(const QList<FleetTestRecord>& tests, FleetTestRecord::Kind kind) {
    QString out;
    for (const FleetTestRecord& t : tests)
        if (t.kind == kind && t.at.isValid()) out = std::max(out, FleetInstrumentDateText(t.at));
    return out;
}

QString csvField(const QString& text) {
    const QString t = SpreadsheetText(text);
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n')))
        return t;
    return QLatin1Char('"') + QString(t).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QString FleetDefaultPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("KM17_Fleet.sqlite"));
}

FleetLocation FleetParseLocation(const QString& url, QString* error) {
    FleetLocation l;
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        const QUrl u(url, QUrl::StrictMode);
        if (!u.isValid()) {
            if (error) *error = QStringLiteral("not a database URL: %1").arg(url);
            return l;
        }
        l.kind = FleetLocation::Kind::Postgres;
        l.host = u.host();
        const QUrlQuery query(u);
        if (query.hasQueryItem(QStringLiteral("host")))
            l.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        l.port = u.port(-1);
        l.user = u.userName(QUrl::FullyDecoded);
        l.password = u.password(QUrl::FullyDecoded);
        l.database = u.path(QUrl::FullyDecoded).mid(1);
        if (l.database.isEmpty()) {
            if (error) *error = QStringLiteral("the database URL names no database: %1").arg(url);
            return l;
        }
    } else if (url.startsWith(QLatin1String("sqlite:"))) {
        l.path = url.mid(7);
        if (l.path.startsWith(QLatin1String("//"))) l.path = l.path.mid(2);
    } else if (url.contains(QLatin1String("://"))) {
        if (error) *error = QStringLiteral("unknown kind of database: %1").arg(url);
        return l;
    } else {
        l.path = url;
    }
    if (l.kind == FleetLocation::Kind::Sqlite && l.path.isEmpty() && error)
        *error = QStringLiteral("the database URL names no file: %1").arg(url);
    return l;
}

FleetLocation FleetChooseLocation(const QString& chosen, const QString& folder, QString* error) {
    QString url = chosen;
    if (url.isEmpty()) url = qEnvironmentVariable("KM17_DB");
    if (url.isEmpty()) url = FleetDefaultPath(folder);
    return FleetParseLocation(url, error);
}

FleetStore::FleetStore()
    : connection_(QStringLiteral("fleet-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

FleetStore::~FleetStore() {
    Close();
}

bool FleetStore::Fail(const QString& what, const QString& detail) {
    error_ = detail.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, detail);
    return false;
}

bool FleetStore::IsOpen() const {
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

void FleetStore::Close() {
    if (!QSqlDatabase::contains(connection_)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool FleetStore::Open(const FleetLocation& location) {
    Close();
    error_.clear();
    location_ = location;
    const bool sqlite = location.kind == FleetLocation::Kind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(QStringLiteral("the %1 database driver is not installed").arg(driver), {});
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    QString where;
    if (sqlite) {
        db.setDatabaseName(location.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        where = location.path;
    } else {
        db.setHostName(location.host);
        if (location.port > 0) db.setPort(location.port);
        db.setUserName(location.user);
        db.setPassword(location.password);
        db.setDatabaseName(location.database);
        db.setConnectOptions(QStringLiteral("connect_timeout=3;options=-cclient_min_messages=warning"));
        where = QStringLiteral("database %1 on %2")
                    .arg(location.database,
                         location.host.isEmpty() ? QStringLiteral("localhost") : location.host);
    }
    const bool opened = db.open();
    const QString detail = db.lastError().text();
    db = QSqlDatabase(); // no copy may outlive Close()
    if (!opened) {
        Close();
        return Fail(QStringLiteral("cannot open the fleet records (%1)").arg(where), detail);
    }
    if (sqlite && !(Exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
                    Exec(QStringLiteral("PRAGMA synchronous=FULL")))) {
        Close();
        return false;
    }
    if (!Migrate()) {
        Close();
        return false;
    }
    return true;
}

bool FleetStore::Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.exec(sql)) return true;
    return Fail(QStringLiteral("fleet records"), q.lastError().text());
}

bool FleetStore::Begin() {
    // SQLite takes the write lock at once, so two processes wait for each other instead of
    // failing when a read lock would have to become a write lock.
    return Exec(location_.kind == FleetLocation::Kind::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                              : QStringLiteral("BEGIN"));
}

int FleetStore::Version() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM fleet_schema")) || !q.next()) return 0;
    return q.value(0).toInt();
}

bool FleetStore::Migrate() {
    // Two programs may open a new database at once: the loser of the race finds the table made.
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fleet_schema (version INTEGER PRIMARY KEY, "
                        "applied VARCHAR(32) NOT NULL)"));
    if (!Begin()) return false;
    if (location_.kind == FleetLocation::Kind::Postgres &&
        !Exec(QStringLiteral("LOCK TABLE fleet_schema IN EXCLUSIVE MODE"))) {
        Exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM fleet_schema")) || !q.next()) {
        const QString detail = q.lastError().text();
        Exec(QStringLiteral("ROLLBACK"));
        return Fail(QStringLiteral("cannot read the fleet records' schema version"), detail);
    }
    const int version = q.value(0).toInt();
    q.finish();
    if (version > FleetSchemaVersion) {
        Exec(QStringLiteral("ROLLBACK"));
        return Fail(
            QStringLiteral("the fleet records have schema version %1, newer than this program knows (%2); "
                           "they were left untouched: use a newer program")
                .arg(version)
                .arg(FleetSchemaVersion),
            {});
    }
    const QList<QStringList>& migrations = Migrations();
    for (int v = version + 1; v <= FleetSchemaVersion; ++v) {
        for (const QString& sql : migrations[v - 1]) {
            if (!Exec(sql)) {
                const QString detail = error_;
                Exec(QStringLiteral("ROLLBACK"));
                return Fail(QStringLiteral("cannot bring the fleet records to schema version %1").arg(v),
                            detail);
            }
        }
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("INSERT INTO fleet_schema (version, applied) VALUES (?, ?)"));
        mark.addBindValue(v);
        mark.addBindValue(FleetTimeText(QDateTime::currentDateTimeUtc()));
        if (!mark.exec()) {
            const QString detail = mark.lastError().text();
            Exec(QStringLiteral("ROLLBACK"));
            return Fail(QStringLiteral("cannot bring the fleet records to schema version %1").arg(v), detail);
        }
    }
    return Exec(QStringLiteral("COMMIT"));
}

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
                 {text(e.serialNo), QVariant(testKind(t.kind)), QVariant(FleetInstrumentDateText(t.at)),
                  text(t.result), text(t.detail), QVariant(e.id)}))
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

// The operation in the first eight columns: event_id, kind, happened_at, program, station,
// user_id, outcome, message.
static FleetEvent operationFrom(const QSqlQuery& q, const QString& serialNo) {
    FleetEvent e;
    e.id = q.value(0).toString();
    e.serialNo = serialNo;
    e.kind = FleetOperationFromName(q.value(1).toString()).value_or(FleetOperation::Read);
    e.at = FleetTimeFromText(q.value(2).toString());
    e.program = q.value(3).toString();
    e.station = q.value(4).toString();
    e.userId = q.value(5).toString();
    e.ok = q.value(6).toString() == QLatin1String("ok");
    e.message = q.value(7).toString();
    return e;
}

static FleetInstrument instrumentFrom(const QSqlQuery& q) {
    FleetInstrument i;
    i.serialNo = q.value(0).toString();
    i.model = q.value(1).toString();
    i.gas = q.value(2).toString();
    i.specNo = q.value(3).toString();
    i.firstSeen = FleetTimeFromText(q.value(4).toString());
    i.lastSeen = FleetTimeFromText(q.value(5).toString());
    i.calLimitDays = intOrNone(q.value(6));
    i.bumpLimitDays = intOrNone(q.value(7));
    i.lastCalibration = FleetInstrumentDateFromText(q.value(8).toString());
    i.lastBump = FleetInstrumentDateFromText(q.value(9).toString());
    return i;
}

QList<FleetInstrument> FleetStore::Instruments() {
    QList<FleetInstrument> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM instruments ORDER BY serial_no")
                    .arg(QLatin1String(kInstrumentColumns)))) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return out;
    }
    while (q.next())
        out.append(instrumentFrom(q));
    if (q.lastError().isValid()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return {};
    }
    return out;
}

QList<FleetEvent> FleetStore::History(const QString& serialNo) {
    QList<FleetEvent> out;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT o.event_id, o.kind, o.happened_at, o.program, o.station, o.user_id, o.outcome, "
        "o.message, i.model, i.gas, i.spec_no FROM operations o JOIN instruments i ON "
        "i.serial_no = o.serial_no WHERE o.serial_no = ? ORDER BY o.happened_at, o.event_id"));
    q.addBindValue(serialNo);
    if (!q.exec()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return out;
    }
    QHash<QString, qsizetype> index;
    while (q.next()) {
        FleetEvent e = operationFrom(q, serialNo);
        e.model = q.value(8).toString();
        e.gas = q.value(9).toString();
        e.specNo = q.value(10).toString();
        index.insert(e.id, out.size());
        out.append(e);
    }
    QSqlQuery c(db);
    c.setForwardOnly(true);
    c.prepare(
        QStringLiteral("SELECT c.event_id, c.name, c.old_value, c.new_value FROM setting_changes c JOIN "
                       "operations o ON o.event_id = c.event_id WHERE o.serial_no = ? ORDER BY c.event_id, "
                       "c.position"));
    c.addBindValue(serialNo);
    if (!c.exec()) {
        Fail(QStringLiteral("cannot read the fleet records"), c.lastError().text());
        return {};
    }
    while (c.next()) {
        const auto it = index.constFind(c.value(0).toString());
        if (it != index.cend())
            out[*it].changes.append({c.value(1).toString(), c.value(2).toString(), c.value(3).toString()});
    }
    if (q.lastError().isValid() || c.lastError().isValid()) {
        Fail(QStringLiteral("cannot read the fleet records"),
             (q.lastError().isValid() ? q : c).lastError().text());
        return {};
    }
    return out;
}

QList<FleetTestRecord> FleetStore::TestRecords(const QString& serialNo) {
    QList<FleetTestRecord> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT kind, tested_at, result, detail FROM test_records WHERE serial_no = ? "
                             "ORDER BY tested_at, kind"));
    q.addBindValue(serialNo);
    if (!q.exec()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        FleetTestRecord t;
        t.kind = q.value(0).toString() == QLatin1String("bump") ? FleetTestRecord::Kind::Bump
                                                                : FleetTestRecord::Kind::Calibration;
        t.at = FleetInstrumentDateFromText(q.value(1).toString());
        t.result = q.value(2).toString();
        t.detail = q.value(3).toString();
        out.append(t);
    }
    return out;
}

// The instrument's dates are local times without a zone. They are compared as they stand, in
// milliseconds of a plain day count, which keeps the whole fleet's due list fast: no zone look-up
// and no date object per row read. -1 for a text that is not such a date.
static qint64 naiveMs(QStringView t) {
    if (t.size() != 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':')
        return -1;
    int v[6] = {};
    const int at[6] = {0, 5, 8, 11, 14, 17}, width[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f) {
        for (int c = at[f]; c < at[f] + width[f]; ++c) {
            if (!t[c].isDigit()) return -1;
            v[f] = v[f] * 10 + t[c].digitValue();
        }
    }
    const QDate d(v[0], v[1], v[2]);
    if (!d.isValid() || v[3] > 23 || v[4] > 59 || v[5] > 59) return -1;
    return (d.toJulianDay() * 86400 + v[3] * 3600 + v[4] * 60 + v[5]) * 1000;
}

static QDateTime localDate(qint64 naive) {
    if (naive < 0) return {};
    return QDateTime(QDate::fromJulianDay(naive / 86400000),
                     QTime::fromMSecsSinceStartOfDay(naive % 86400000));
}

QList<FleetDue> FleetStore::Due(int withinDays, const QDateTime& now) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT serial_no, model, gas, spec_no, cal_limit_days, bump_limit_days, "
                               "last_calibration, last_bump FROM instruments WHERE cal_limit_days > 0 OR "
                               "bump_limit_days > 0 ORDER BY serial_no"))) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return {};
    }
    const QDateTime local = now.toLocalTime().addDays(withinDays);
    const qint64 horizon = local.date().toJulianDay() * 86400000 + local.time().msecsSinceStartOfDay();
    constexpr qint64 kDayMs = 86400000;
    QList<FleetDue> found;
    while (q.next()) {
        const std::optional<int> limits[2] = {intOrNone(q.value(4)), intOrNone(q.value(5))};
        const qint64 last[2] = {naiveMs(q.value(6).toString()), naiveMs(q.value(7).toString())};
        qint64 due[2] = {-1, -1};
        bool listed[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            if (!limits[k] || *limits[k] <= 0) continue;
            // A limit with no date reported cannot be shown as met: it is listed without a date.
            if (last[k] >= 0) due[k] = last[k] + *limits[k] * kDayMs;
            listed[k] = due[k] < 0 || due[k] <= horizon;
        }
        if (!listed[0] && !listed[1]) continue;
        // Local dates cost a zone look-up each: made only for what is listed.
        FleetInstrument i;
        i.serialNo = q.value(0).toString();
        i.model = q.value(1).toString();
        i.gas = q.value(2).toString();
        i.specNo = q.value(3).toString();
        i.calLimitDays = limits[0];
        i.bumpLimitDays = limits[1];
        i.lastCalibration = localDate(last[0]);
        i.lastBump = localDate(last[1]);
        for (int k = 0; k < 2; ++k)
            if (listed[k])
                found.append({i, k == 0 ? FleetTestRecord::Kind::Calibration : FleetTestRecord::Kind::Bump,
                              localDate(due[k])});
    }
    if (q.lastError().isValid()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return {};
    }
    // Soonest first, those without a date before all; rows read earlier first among equals. Sorted
    // as keys, so the large entries move once.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(found.size()));
    for (qsizetype n = 0; n < found.size(); ++n)
        order.emplace_back(found[n].dueAt.isValid() ? found[n].dueAt.toMSecsSinceEpoch()
                                                    : std::numeric_limits<qint64>::min(),
                           n);
    std::sort(order.begin(), order.end());
    QList<FleetDue> out;
    out.reserve(found.size());
    for (const auto& [key, n] : order)
        out.append(std::move(found[n]));
    return out;
}

bool FleetStore::ExportCsv(const QString& path) {
    QHash<QString, QStringList> changes;
    {
        QSqlQuery c(QSqlDatabase::database(connection_, false));
        c.setForwardOnly(true);
        if (!c.exec(QStringLiteral("SELECT event_id, name, old_value, new_value FROM setting_changes "
                                   "ORDER BY event_id, position")))
            return Fail(QStringLiteral("cannot read the fleet records"), c.lastError().text());
        while (c.next())
            changes[c.value(0).toString()].append(
                QStringLiteral("%1: %2 -> %3")
                    .arg(c.value(1).toString(), c.value(2).toString(), c.value(3).toString()));
    }
    // One statement at a time: the PostgreSQL driver streams rows and drops a running one.
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT o.happened_at, o.serial_no, i.model, i.gas, i.spec_no, o.kind, o.program, "
                           "o.station, o.user_id, o.outcome, o.message, o.event_id FROM operations o JOIN "
                           "instruments i ON i.serial_no = o.serial_no ORDER BY o.happened_at, o.event_id")))
        return Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
    QByteArray text = "Time,Serial No.,Type,Gas,Spec No,Operation,Program,Station ID,User ID,Outcome,Message,"
                      "Changes\r\n";
    while (q.next()) {
        QStringList row;
        row << FleetTimeFromText(q.value(0).toString()).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        for (int c = 1; c <= 10; ++c)
            row << csvField(q.value(c).toString());
        row << csvField(changes.value(q.value(11).toString()).join(QStringLiteral("; ")));
        text += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    if (q.lastError().isValid())
        return Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
    QString problem;
    if (!ReplaceFileContents(path, text, &problem)) return Fail(QStringLiteral("cannot write"), problem);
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

QList<FleetCylinder> FleetStore::Cylinders(const QString& lot) {
    QList<FleetCylinder> out;
    error_.clear();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    const QString select = QStringLiteral("SELECT lot, gas, concentration, unit, expires FROM cylinders");
    q.prepare(lot.isNull() ? select + QStringLiteral(" ORDER BY lot")
                           : select + QStringLiteral(" WHERE lot = ?"));
    if (!lot.isNull()) q.addBindValue(lot);
    if (!q.exec()) {
        Fail(QStringLiteral("cannot read the cylinders"), q.lastError().text());
        return out;
    }
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                    q.value(3).toString(), QDate::fromString(q.value(4).toString(), Qt::ISODate)});
    return out;
}

std::optional<FleetCylinder> FleetStore::Cylinder(const QString& lot) {
    const QList<FleetCylinder> found = Cylinders(lot.isNull() ? QStringLiteral("") : lot);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

QList<FleetEvent> FleetStore::Calibrations(const QString& serialNo) {
    QList<FleetEvent> out;
    error_.clear();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT o.event_id, o.kind, o.happened_at, o.program, o.station, o.user_id, o.outcome, o.message, "
        "i.model, i.spec_no, c.cal_limit_days, c.cylinder_lot, c.cylinder_gas, c.cylinder_concentration, "
        "c.cylinder_unit, c.cylinder_expires, c.gas, c.unit, c.full_scale, c.warning, c.alarm, c.stel, "
        "c.twa, "
        "c.calibrated_at, c.cal_before, c.cal_after FROM calibrations c JOIN operations o ON o.event_id = "
        "c.event_id JOIN instruments i ON i.serial_no = c.serial_no WHERE c.serial_no = ? ORDER BY "
        "o.happened_at, o.event_id"));
    q.addBindValue(serialNo);
    if (!q.exec()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        FleetEvent e = operationFrom(q, serialNo);
        e.model = q.value(8).toString();
        e.specNo = q.value(9).toString();
        e.calLimitDays = intOrNone(q.value(10));
        FleetCalibration c;
        if (!q.value(11).isNull())
            c.cylinder =
                FleetCylinder{q.value(11).toString(), q.value(12).toString(), q.value(13).toDouble(),
                              q.value(14).toString(), QDate::fromString(q.value(15).toString(), Qt::ISODate)};
        c.gas = q.value(16).toString();
        c.unit = q.value(17).toString();
        c.fullScale = q.value(18).toString();
        c.warning = q.value(19).toString();
        c.alarm = q.value(20).toString();
        c.stel = q.value(21).toString();
        c.twa = q.value(22).toString();
        c.calibratedAt = FleetInstrumentDateFromText(q.value(23).toString());
        c.before = q.value(24).toString();
        c.after = q.value(25).toString();
        e.gas = c.gas;
        e.calibration = c;
        out.append(e);
    }
    if (q.lastError().isValid()) {
        Fail(QStringLiteral("cannot read the fleet records"), q.lastError().text());
        return {};
    }
    return out;
}
