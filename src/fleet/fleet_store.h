// The fleet database: one schema with numbered migrations, the same queries on SQLite and
// PostgreSQL, one transaction per recorded operation.
#pragma once

#include "fleet/fleet_event.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

inline constexpr int FleetSchemaVersion = 2;

// Where the database is. A URL "postgresql://user:password@host:port/database" (a "host"
// query item may name a socket folder), "sqlite:PATH", or a plain file path for SQLite.
struct FleetLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // SQLite file
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString database;
};

// The default SQLite file in the program folder.
QString FleetDefaultPath(const QString& folder);
// The first of the explicit choice (--db or the configuration key), KM17_DB, and the default
// file in the folder. Empty error when the text is usable.
FleetLocation FleetChooseLocation(const QString& chosen, const QString& folder, QString* error);
FleetLocation FleetParseLocation(const QString& url, QString* error);

struct FleetInstrument {
    QString serialNo;
    QString model;
    QString gas;
    QString specNo;
    QDateTime firstSeen;
    QDateTime lastSeen;
    std::optional<int> calLimitDays;
    std::optional<int> bumpLimitDays;
    QDateTime lastCalibration; // invalid when never reported
    QDateTime lastBump;
};

struct FleetHistoryEntry {
    FleetEvent event; // snapshot left empty
};

struct FleetDue {
    FleetInstrument instrument;
    FleetTestRecord::Kind what = FleetTestRecord::Kind::Calibration;
    QDateTime dueAt; // invalid: a limit is set but the instrument reported no date
};

class FleetStore {
public:
    FleetStore();
    ~FleetStore();
    FleetStore(const FleetStore&) = delete;
    FleetStore& operator=(const FleetStore&) = delete;

    // Connects and brings the schema up to date. False with Error() set when the database
    // cannot be reached, cannot be migrated, or is newer than this program.
    bool Open(const FleetLocation& location);
    void Close();
    bool IsOpen() const;
    QString Error() const { return error_; }

    // Stores one event in one transaction. An event whose id is already stored is left as it is
    // and counts as stored. False with Error() set when nothing was stored.
    bool Record(const FleetEvent& event);
    // Stores the events in one transaction, all or none (imports, benchmarks).
    bool RecordAll(const QList<FleetEvent>& events);

    // Reads; an empty result with Error() set on failure.
    QList<FleetInstrument> Instruments();
    QList<FleetEvent> History(const QString& serialNo);
    QList<FleetTestRecord> TestRecords(const QString& serialNo);
    // Calibrations and bumps due before now + withinDays, or overdue, soonest first.
    QList<FleetDue> Due(int withinDays, const QDateTime& now);
    // Zeros and spans of one instrument with what they were done with, oldest first.
    QList<FleetEvent> Calibrations(const QString& serialNo);

    // The cylinder register. SaveCylinder adds a lot or replaces what the register holds for it.
    bool SaveCylinder(const FleetCylinder& cylinder);
    // Every cylinder by lot, or (lot given) the one with that lot.
    QList<FleetCylinder> Cylinders(const QString& lot = QString());
    std::optional<FleetCylinder> Cylinder(const QString& lot);

    // Every operation as CSV (one row per operation, changes in one column).
    bool ExportCsv(const QString& path);

    int Version();
    // Called inside the transaction just before it commits; returning false fails the record.
    // Tests use it to break the database in the middle of an operation.
    void SetBeforeCommit(std::function<bool()> hook) { beforeCommit_ = std::move(hook); }

private:
    struct Statements;
    bool Migrate();
    bool Insert(const FleetEvent& event, Statements& statements);
    bool Begin();
    bool Exec(const QString& sql);
    bool Fail(const QString& what, const QString& detail);

    QString connection_;
    FleetLocation location_;
    QString error_;
    std::function<bool()> beforeCommit_;
};
