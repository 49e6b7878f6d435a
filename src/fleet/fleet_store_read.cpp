// Reading: the instruments, their history and test records, what is due, the CSV export, the
// calibrations and the cylinder register.
#include "fleet/fleet_store.h"

#include "link/output_file.h"
#include "records/spreadsheet_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

const char* kInstrumentColumns = "serial_no, model, gas, spec_no, first_seen, last_seen, cal_limit_days, "
                                 "bump_limit_days, last_calibration, last_bump";

std::optional<int> intOrNone(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toInt();
}

QString csvField(const QString& text) {
    const QString t = SpreadsheetText(text);
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n')))
        return t;
    return QLatin1Char('"') + QString(t).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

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
        t.kind = FleetTestKindFromName(q.value(0).toString());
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
