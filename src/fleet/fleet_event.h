// One operation on one instrument as the fleet records keep it: plain data, so that the front
// ends, the settings-record import and the local journal all hand the store the same thing.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// In the order of the stored names in fleet_event.cpp.
enum class FleetOperation {
    Read,
    Write,
    Clock,
    Zero,
    Span,
    AlarmTest,
    PowerOff,
    Dump,
    ClearLogger, // the maintenance actions
    ClearPowerLog,
    FactoryDefaults,
    CheckData
};

// The stored names ("read", "write", "clock", ...); scripts and exports rely on them.
QString FleetOperationName(FleetOperation kind);
std::optional<FleetOperation> FleetOperationFromName(const QString& name);

struct FleetSettingChange {
    QString name;
    QString oldValue;
    QString newValue;
    bool operator==(const FleetSettingChange&) const = default;
};

// A calibration or bump record as the instrument reported it; its own date identifies it.
struct FleetTestRecord {
    enum class Kind { Calibration, Bump };
    Kind kind = Kind::Calibration;
    QDateTime at; // the instrument's clock, local time
    QString result;
    QString detail;
    bool operator==(const FleetTestRecord&) const = default;
};

// The stored names of the record kinds ("calibration", "bump"); anything else reads as calibration.
QString FleetTestKindName(FleetTestRecord::Kind kind);
FleetTestRecord::Kind FleetTestKindFromName(const QString& name);

// A calibration gas cylinder of the register; its lot number identifies it.
struct FleetCylinder {
    QString lot;
    QString gas;
    double concentration = 0; // certified
    QString unit;
    QDate expires; // the last day it may be used
    bool operator==(const FleetCylinder&) const = default;
};

// The longest lot number, gas and unit the register keeps: its columns' widths. PostgreSQL
// refuses a longer text and SQLite stores it, so every input of a cylinder is checked first.
inline constexpr int kCylinderLotMax = 64;
inline constexpr int kCylinderGasMax = 64;
inline constexpr int kCylinderUnitMax = 16;

struct FleetCylinderTooLong {
    enum class Field { Lot, Gas, Unit };
    Field field;
    int limit;
};
// The first of the cylinder's texts that is longer than the register keeps; none when all fit.
std::optional<FleetCylinderTooLong> FleetCylinderOverLong(const FleetCylinder& cylinder);

// What a zero or span was done with and what the instrument reported around it, as texts the
// instrument's own values were shown as: what its certificate is made from.
struct FleetCalibration {
    std::optional<FleetCylinder> cylinder; // none: done without a cylinder of the register
    QString gas;
    QString unit;
    QString fullScale;
    QString warning; // alarm points as read
    QString alarm;
    QString stel;
    QString twa;
    QDateTime calibratedAt; // the instrument's calibration record; invalid when none was read
    QString before;
    QString after;
    bool operator==(const FleetCalibration&) const = default;
};

struct FleetEvent {
    QString id; // unique: a replay of the same event is recognised and not stored twice
    QString serialNo;
    QString model;
    QString gas;
    QString specNo;
    FleetOperation kind = FleetOperation::Read;
    QDateTime at; // the PC's time
    QString program;
    QString station;
    QString userId;
    bool ok = true;
    QString message;
    // Limits in days as the instrument reported them; 0 means no limit, none means not read.
    std::optional<int> calLimitDays;
    std::optional<int> bumpLimitDays;
    QList<FleetSettingChange> changes;
    QList<FleetTestRecord> tests;
    QList<QPair<QString, QString>> snapshot;     // every setting by name, in order
    std::optional<FleetCalibration> calibration; // zero and span
    bool operator==(const FleetEvent&) const = default;
};

// A fresh unique id for an event.
QString NewFleetEventId();

// The journal's form of an event, and back. FromJson gives nothing for a line it cannot use.
QJsonObject FleetEventToJson(const FleetEvent& event);
std::optional<FleetEvent> FleetEventFromJson(const QJsonObject& json);

// Text forms of dates in the database: operation times in UTC with milliseconds, the
// instrument's own dates in its local time; both sort as text.
QString FleetTimeText(const QDateTime& at);
QString FleetInstrumentDateText(const QDateTime& at);
QDateTime FleetTimeFromText(const QString& text);
QDateTime FleetInstrumentDateFromText(const QString& text);
