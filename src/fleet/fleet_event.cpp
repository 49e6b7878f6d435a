/*
 * Converts fleet events and their parts between the in-memory structs and the JSON and text forms
 * that the journal and the database keep. Operation kinds map to fixed names by their position in
 * one table. That table is checked at compile time against the enum's size and the kind column's
 * width. FleetEventToJson writes every field, with setting changes, test records and snapshot
 * pairs as positional arrays. FleetEventFromJson reads them back by the same positions and gives
 * nothing for an object without an id, a serial, a known kind and a valid time. Operation times go
 * through UTC text with milliseconds, and the instrument's own dates through local text with no
 * zone.
 */
#include "fleet/fleet_event.h"

#include <QJsonArray>
#include <QUuid>
#include <array>
#include <string_view>

namespace {

// Indexed by the enum's underlying value, so the order here must match the declaration of
// FleetOperation. Renaming an entry leaves events stored under the old name unreadable, because
// FleetOperationFromName then gives none and FleetEventFromJson drops the event.
constexpr std::array<const char*, 12> kOperationNames = {"read",
                                                         "write",
                                                         "clock",
                                                         "zero",
                                                         "span",
                                                         "alarm-test",
                                                         "power-off",
                                                         "dump",
                                                         "clear-logger",
                                                         "clear-power-log",
                                                         "factory-defaults",
                                                         "check-data"};
// Catches an enumerator added without its name: CheckData is the last member, with value 11, so
// the table must hold exactly 12 entries.
static_assert(kOperationNames.size() == size_t(FleetOperation::CheckData) + 1);

// The operations table keeps the name in a VARCHAR(16), which PostgreSQL enforces.
constexpr bool NamesFitTheKindColumn() {
    // Runs at compile time. "factory-defaults" is exactly 16 characters, so any longer name added
    // here fails the static_assert below.
    for (const char* name : kOperationNames)
        if (std::string_view(name).size() > 16) return false;
    return true;
}
static_assert(NamesFitTheKindColumn());

// The expiry is written as ISO date text; an invalid QDate gives empty text, which reads back as
// an invalid date again.
QJsonObject cylinderToJson(const FleetCylinder& c) {
    return {{"lot", c.lot},
            {"gas", c.gas},
            {"concentration", c.concentration},
            {"unit", c.unit},
            {"expires", c.expires.toString(Qt::ISODate)}};
}

// Missing keys read as empty text, 0 and an invalid date rather than failing. The brace order must
// follow FleetCylinder's members: lot, gas, concentration, unit, expires.
FleetCylinder cylinderFromJson(const QJsonObject& o) {
    return {o.value(QStringLiteral("lot")).toString(), o.value(QStringLiteral("gas")).toString(),
            o.value(QStringLiteral("concentration")).toDouble(), o.value(QStringLiteral("unit")).toString(),
            QDate::fromString(o.value(QStringLiteral("expires")).toString(), Qt::ISODate)};
}

} // namespace

// Precondition: kind is one of the declared enumerators, because its value indexes the table
// directly.
QString FleetOperationName(FleetOperation kind) {
    return QLatin1String(kOperationNames[static_cast<size_t>(kind)]);
}

// A linear, case-sensitive search in which the index of the match is the enumerator's value:
// "span" sits at index 4 and gives Span. "Span" or an unknown name gives none.
std::optional<FleetOperation> FleetOperationFromName(const QString& name) {
    for (size_t i = 0; i < kOperationNames.size(); ++i)
        if (name == QLatin1String(kOperationNames[i])) return static_cast<FleetOperation>(i);
    return std::nullopt;
}

// Checks lot, then gas, then unit, and reports only the first that is too long. A 70-character lot
// together with a 100-character gas gives Lot with limit 64. Sizes are QString lengths in UTF-16
// code units.
std::optional<FleetCylinderTooLong> FleetCylinderOverLong(const FleetCylinder& c) {
    using Field = FleetCylinderTooLong::Field;
    if (c.lot.size() > kCylinderLotMax) return FleetCylinderTooLong{Field::Lot, kCylinderLotMax};
    if (c.gas.size() > kCylinderGasMax) return FleetCylinderTooLong{Field::Gas, kCylinderGasMax};
    if (c.unit.size() > kCylinderUnitMax) return FleetCylinderTooLong{Field::Unit, kCylinderUnitMax};
    return std::nullopt;
}

QString FleetTestKindName(FleetTestRecord::Kind kind) {
    return kind == FleetTestRecord::Kind::Bump ? QStringLiteral("bump") : QStringLiteral("calibration");
}

// Empty text, as read from a missing array position, also gives Calibration.
FleetTestRecord::Kind FleetTestKindFromName(const QString& name) {
    return name == QLatin1String("bump") ? FleetTestRecord::Kind::Bump : FleetTestRecord::Kind::Calibration;
}

// A random UUID in its 36-character form, which fits the 64-character event_id column.
QString NewFleetEventId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Converting to UTC first lets times from different zones compare as text. For example,
// 14:05:09.120 at UTC+2 becomes "…T12:05:09.120Z".
QString FleetTimeText(const QDateTime& at) {
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime FleetTimeFromText(const QString& text) {
    // ISODateWithMs honours the trailing Z, so the parsed time is UTC before it is turned back
    // into local time. Text that does not parse gives an invalid QDateTime.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}

// No zone and no milliseconds: the instrument's clock is kept as it was read, with no conversion.
QString FleetInstrumentDateText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Only text in exactly the format written above parses; anything else gives an invalid date, which
// FleetEventFromJson uses to drop a test record.
QDateTime FleetInstrumentDateFromText(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QJsonObject FleetEventToJson(const FleetEvent& e) {
    QJsonObject o;
    o[QStringLiteral("id")] = e.id;
    o[QStringLiteral("serial")] = e.serialNo;
    o[QStringLiteral("model")] = e.model;
    o[QStringLiteral("gas")] = e.gas;
    o[QStringLiteral("spec")] = e.specNo;
    o[QStringLiteral("kind")] = FleetOperationName(e.kind);
    o[QStringLiteral("at")] = FleetTimeText(e.at);
    o[QStringLiteral("program")] = e.program;
    o[QStringLiteral("station")] = e.station;
    o[QStringLiteral("user")] = e.userId;
    o[QStringLiteral("ok")] = e.ok;
    o[QStringLiteral("message")] = e.message;
    // The limits are written only when they were read, so a missing key (not read) and 0 (no
    // limit) stay distinct.
    if (e.calLimitDays) o[QStringLiteral("calLimit")] = *e.calLimitDays;
    if (e.bumpLimitDays) o[QStringLiteral("bumpLimit")] = *e.bumpLimitDays;
    QJsonArray changes;
    // Each change is written as [name, old, new]; FleetEventFromJson reads it back by those
    // positions.
    for (const FleetSettingChange& c : e.changes)
        changes.append(QJsonArray{c.name, c.oldValue, c.newValue});
    o[QStringLiteral("changes")] = changes;
    QJsonArray tests;
    // Each test is written as [kind, date, result, detail] in the same positional way.
    for (const FleetTestRecord& t : e.tests)
        tests.append(
            QJsonArray{FleetTestKindName(t.kind), FleetInstrumentDateText(t.at), t.result, t.detail});
    o[QStringLiteral("tests")] = tests;
    QJsonArray snapshot;
    // Using [name, value] arrays rather than an object keeps the snapshot's order and any repeated
    // names.
    for (const auto& [name, value] : e.snapshot)
        snapshot.append(QJsonArray{name, value});
    o[QStringLiteral("snapshot")] = snapshot;
    // The calibration date and cylinder are written only when valid or present, so reading back
    // restores the same invalid date and empty optional.
    if (const auto& c = e.calibration) {
        QJsonObject cal{{"gas", c->gas},         {"unit", c->unit},     {"fullScale", c->fullScale},
                        {"warning", c->warning}, {"alarm", c->alarm},   {"stel", c->stel},
                        {"twa", c->twa},         {"before", c->before}, {"after", c->after}};
        if (c->calibratedAt.isValid()) cal[QStringLiteral("at")] = FleetInstrumentDateText(c->calibratedAt);
        if (c->cylinder) cal[QStringLiteral("cylinder")] = cylinderToJson(*c->cylinder);
        o[QStringLiteral("calibration")] = cal;
    }
    return o;
}

std::optional<FleetEvent> FleetEventFromJson(const QJsonObject& o) {
    FleetEvent e;
    e.id = o.value(QStringLiteral("id")).toString();
    e.serialNo = o.value(QStringLiteral("serial")).toString();
    const auto kind = FleetOperationFromName(o.value(QStringLiteral("kind")).toString());
    e.at = FleetTimeFromText(o.value(QStringLiteral("at")).toString());
    // Only these four fields are required; anything else that is missing reads as empty text or a
    // default.
    if (e.id.isEmpty() || e.serialNo.isEmpty() || !kind || !e.at.isValid()) return std::nullopt;
    e.kind = *kind;
    e.model = o.value(QStringLiteral("model")).toString();
    e.gas = o.value(QStringLiteral("gas")).toString();
    e.specNo = o.value(QStringLiteral("spec")).toString();
    e.program = o.value(QStringLiteral("program")).toString();
    e.station = o.value(QStringLiteral("station")).toString();
    e.userId = o.value(QStringLiteral("user")).toString();
    // A missing "ok" reads as false.
    e.ok = o.value(QStringLiteral("ok")).toBool();
    e.message = o.value(QStringLiteral("message")).toString();
    // Presence is decided by contains, not by the value, so a stored 0 comes back as 0 rather than
    // none.
    if (o.contains(QStringLiteral("calLimit"))) e.calLimitDays = o.value(QStringLiteral("calLimit")).toInt();
    if (o.contains(QStringLiteral("bumpLimit")))
        e.bumpLimitDays = o.value(QStringLiteral("bumpLimit")).toInt();
    for (const QJsonValue& v : o.value(QStringLiteral("changes")).toArray()) {
        const QJsonArray a = v.toArray();
        // A short array gives empty texts for its absent positions rather than failing.
        e.changes.append({a.at(0).toString(), a.at(1).toString(), a.at(2).toString()});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("tests")).toArray()) {
        const QJsonArray a = v.toArray();
        FleetTestRecord t;
        t.kind = FleetTestKindFromName(a.at(0).toString());
        t.at = FleetInstrumentDateFromText(a.at(1).toString());
        t.result = a.at(2).toString();
        t.detail = a.at(3).toString();
        // A test whose date does not parse is dropped, while the event itself is kept.
        if (t.at.isValid()) e.tests.append(t);
    }
    for (const QJsonValue& v : o.value(QStringLiteral("snapshot")).toArray()) {
        const QJsonArray a = v.toArray();
        e.snapshot.append({a.at(0).toString(), a.at(1).toString()});
    }
    if (o.contains(QStringLiteral("calibration"))) {
        const QJsonObject c = o.value(QStringLiteral("calibration")).toObject();
        FleetCalibration cal;
        const auto text = [&c](const char* key) { return c.value(QLatin1String(key)).toString(); };
        cal.gas = text("gas");
        cal.unit = text("unit");
        cal.fullScale = text("fullScale");
        cal.warning = text("warning");
        cal.alarm = text("alarm");
        cal.stel = text("stel");
        cal.twa = text("twa");
        cal.before = text("before");
        cal.after = text("after");
        // An absent "at" gives an invalid date, which matches FleetEventToJson leaving it out when
        // it is invalid.
        cal.calibratedAt = FleetInstrumentDateFromText(text("at"));
        if (c.contains(QStringLiteral("cylinder")))
            cal.cylinder = cylinderFromJson(c.value(QStringLiteral("cylinder")).toObject());
        e.calibration = cal;
    }
    return e;
}
