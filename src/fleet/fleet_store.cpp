/*
 * Opens the fleet database, either a SQLite file or a PostgreSQL server, under a connection name
 * unique to each FleetStore, and brings its schema up to date. A location comes from an explicit
 * choice, the KM17_DB environment variable or a default file in the folder. It is parsed into a
 * host, port, user and database, or into a file path. Open registers the connection and, for
 * SQLite, sets WAL and full sync. Migrate then runs every migration after the stored version
 * inside one transaction and records each version it applies. Failures set error_ through Fail and
 * leave the connection closed.
 */
#include "fleet/fleet_store.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Migration n brings the schema from version n-1 to n. Only ever append: a released
// migration never changes, and none drops or rewrites data.
const QList<QStringList>& Migrations() {
    // Each inner list holds one version's statements in order, and its index plus one is that
    // version; Migrate reads migrations[v - 1] for every v up to FleetSchemaVersion. Times are
    // kept as VARCHAR text from FleetTimeText and FleetInstrumentDateText, which sorts as text.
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

} // namespace

QString FleetDefaultPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("KM17_Fleet.sqlite"));
}

FleetLocation FleetParseLocation(const QString& url, QString* error) {
    FleetLocation l;
    // Both schemes are taken as PostgreSQL. StrictMode makes a malformed URL invalid instead of
    // correcting it.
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
        // The port is -1 when the URL has none, and Open then leaves the driver's default.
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
    // An empty value at any step falls through to the next: the explicit choice, then KM17_DB,
    // then the default file.
    if (url.isEmpty()) url = qEnvironmentVariable("KM17_DB");
    if (url.isEmpty()) url = FleetDefaultPath(folder);
    return FleetParseLocation(url, error);
}

// A name unique to each store keeps stores within one process from sharing a connection in
// QSqlDatabase's global registry.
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
    // Passing false asks for the registered connection without opening it, so this call only
    // reports the state.
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

void FleetStore::Close() {
    if (!QSqlDatabase::contains(connection_)) return;
    {
        // The handle is scoped so that it is destroyed before removeDatabase, which Qt warns about
        // while a handle to the connection is still alive.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool FleetStore::Open(const FleetLocation& location) {
    // Any previous connection is dropped first, so Open also reconnects. location_ is kept so that
    // Begin can pick the SQL for the engine.
    Close();
    error_.clear();
    location_ = location;
    const bool sqlite = location.kind == FleetLocation::Kind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    // Checked before addDatabase, so a missing driver registers no connection.
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(QStringLiteral("the %1 database driver is not installed").arg(driver), {});
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    QString where;
    if (sqlite) {
        db.setDatabaseName(location.path);
        // For up to 10000 ms, a statement waits for a lock held by another process before it
        // fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        where = location.path;
    } else {
        db.setHostName(location.host);
        if (location.port > 0) db.setPort(location.port);
        db.setUserName(location.user);
        db.setPassword(location.password);
        db.setDatabaseName(location.database);
        // connect_timeout=3 makes an unreachable server fail in about three seconds; the options
        // lower the server's notices to warnings and above.
        db.setConnectOptions(QStringLiteral("connect_timeout=3;options=-cclient_min_messages=warning"));
        where = QStringLiteral("database %1 on %2")
                    .arg(location.database,
                         location.host.isEmpty() ? QStringLiteral("localhost") : location.host);
    }
    const bool opened = db.open();
    // The error text is taken while the handle still exists.
    const QString detail = db.lastError().text();
    db = QSqlDatabase(); // no copy may outlive Close()
    if (!opened) {
        Close();
        return Fail(QStringLiteral("cannot open the fleet records (%1)").arg(where), detail);
    }
    // WAL lets readers go on while another connection writes, and synchronous=FULL syncs at each
    // commit. A failing Exec leaves its message in error_.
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
    // A failed statement leaves its driver message in error_ under "fleet records".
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
    // Gives 0 when the table is missing or empty, because MAX over no rows is NULL and toInt reads
    // NULL as 0.
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM fleet_schema")) || !q.next()) return 0;
    return q.value(0).toInt();
}

bool FleetStore::Migrate() {
    // Two programs may open a new database at once: the loser of the race finds the table made.
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS fleet_schema (version INTEGER PRIMARY KEY, "
                        "applied VARCHAR(32) NOT NULL)"));
    // On SQLite, Begin takes the write lock; on PostgreSQL, the table lock below makes a second
    // migrator wait. Either way, two programs migrate one after the other and the second reads the
    // first's version.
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
    // A fresh database reads 0, so every migration runs; with two migrations, v goes 1 and then 2.
    const int version = q.value(0).toInt();
    // Releases the result set before the same connection runs further statements.
    q.finish();
    // For example, a stored version 3 with this program at 2 fails here before any migration
    // statement runs.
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
        // All versions run in the same transaction, so a failure rolls back the versions already
        // applied in this call, since both engines take schema statements inside transactions.
        for (const QString& sql : migrations[v - 1]) {
            if (!Exec(sql)) {
                // Saved first because the ROLLBACK's own Exec could overwrite error_.
                const QString detail = error_;
                Exec(QStringLiteral("ROLLBACK"));
                return Fail(QStringLiteral("cannot bring the fleet records to schema version %1").arg(v),
                            detail);
            }
        }
        QSqlQuery mark(db);
        // Each applied version gets its own row with a UTC time, so the next MAX(version) finds
        // the latest one.
        mark.prepare(QStringLiteral("INSERT INTO fleet_schema (version, applied) VALUES (?, ?)"));
        mark.addBindValue(v);
        mark.addBindValue(FleetTimeText(QDateTime::currentDateTimeUtc()));
        if (!mark.exec()) {
            const QString detail = mark.lastError().text();
            Exec(QStringLiteral("ROLLBACK"));
            return Fail(QStringLiteral("cannot bring the fleet records to schema version %1").arg(v), detail);
        }
    }
    // A failing commit also returns false, with its message in error_.
    return Exec(QStringLiteral("COMMIT"));
}
