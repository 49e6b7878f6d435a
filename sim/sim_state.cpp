// Factory defaults per model and the JSON form of the simulator state.
#include "sim/sim_state.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace km17sim {

namespace {

const QString kClockFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct GasDefaults {
    const char* descriptor; // 18 characters: name 4, full scale 5, resolution 5, unit 4
    double warning, alarm, stel, twa, autoCalib, reading;
    double calibBefore, calibAfter, bumpResult, bumpConcentration;
    int rom;
    const char* sum;
};

GasDefaults gasDefaults(const QString& model, const QString& gas) {
    if (model == QLatin1String("KN"))
        return {"O2   25.0  0.1vol%",
                19.5,
                18.0,
                kNoValue,
                kNoValue,
                20.9,
                20.9,
                20.6,
                20.9,
                20.8,
                20.9,
                1702,
                "51C2"};
    if (model == QLatin1String("KR") && gas == QLatin1String("H2S"))
        return {"H2S 100.0  0.1ppm ", 5.0, 10.0, 5.0, 1.0, 25.0, 0.0, 24.1, 25.0, 24.6, 25.0, 1703, "9E04"};
    if (model == QLatin1String("KR"))
        return {"CO    500    1ppm ", 25, 50, 200, 25, 50, 0, 47, 50, 49, 50, 1703, "9E04"};
    return {"CH4   100    1%LEL", 10, 50, kNoValue, kNoValue, 50, 0, 48, 50, 49, 50, 1701, "3A7F"};
}

double asFloat(double v) {
    return static_cast<double>(static_cast<float>(v));
}

QJsonObject gasEntry(const QString& name, double fullScale, double digit, int point, const QString& unit,
                     qint64 elemVol, double ratio) {
    QJsonObject e;
    e[QStringLiteral("Name")] = name;
    e[QStringLiteral("FullScale")] = fullScale;
    e[QStringLiteral("Digit")] = digit;
    e[QStringLiteral("Point")] = point;
    e[QStringLiteral("Unit")] = unit;
    e[QStringLiteral("elem_vol")] = static_cast<double>(elemVol);
    e[QStringLiteral("Ratio")] = asFloat(ratio);
    // Straight-line curves: value = X.
    for (const char* curve : {"Linear1_", "Linear2_"}) {
        e[QLatin1String(curve) + QLatin1Char('a')] = 0.0;
        e[QLatin1String(curve) + QLatin1Char('b')] = 0.0;
        e[QLatin1String(curve) + QLatin1Char('c')] = 1.0;
        e[QLatin1String(curve) + QLatin1Char('d')] = 0.0;
    }
    return e;
}

// The hydrocarbon list of a combustible-gas instrument; the other models carry blank entries.
QJsonArray gasLibrary(const QString& model) {
    static const char* const names[kLiEntries] = {
        "CH4",    "C2H6", "C3H8",   "iC4H10", "nC4H10", "C5H12", "C6H14", "C7H16", "C8H18", "C2H4", "C3H6",
        "C2H2",   "H2",   "CH3OH",  "C2H5OH", "IPA",    "C3H6O", "MEK",   "C6H6",  "C7H8",  "XYL",  "EA",
        "C4H8O2", "DME",  "C4H10O", "CYCLO",  "STYR",   "NH3",   "CO",    "GASO",  "KERO"};
    QJsonArray list;
    for (int i = 0; i < kLiEntries; ++i) {
        if (model == QLatin1String("KM"))
            list.append(gasEntry(QString::fromLatin1(names[i]), 100, 1, 0, QStringLiteral("%LEL"), 0x100 + i,
                                 1.0 + i * 0.125));
        else
            list.append(gasEntry(QStringLiteral("----"), 0, 0, 0, QStringLiteral("----"), 0, 0));
    }
    return list;
}

QByteArray defaultFlash() {
    // A partly filled logger memory: the first 4 KB hold records, the rest is erased.
    QByteArray image(kFlashSize, '\xFF');
    for (int i = 0; i < 4096; ++i)
        image[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return image;
}

QByteArray defaultFlushRom(const QString& model, const QString& serial) {
    // 640 bytes: a readable header, then table bytes.
    QByteArray rom = QByteArray("KM-17 FLUSH ROM ") + model.toLatin1() + ' ' + serial.toLatin1();
    rom = rom.leftJustified(48, ' ');
    for (int i = rom.size(); i < 640; ++i)
        rom += static_cast<char>((i * 13 + 7) & 0xFF);
    return rom;
}

// The JSON type name used in error messages.
QString typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    default:
        return QStringLiteral("null");
    }
}

bool sameShape(const QJsonValue& given, const QJsonValue& expected, const QString& where, QString* error) {
    if (given.type() != expected.type()) {
        *error =
            QStringLiteral("%1: expected a %2, got a %3").arg(where, typeName(expected), typeName(given));
        return false;
    }
    if (expected.isArray()) {
        const QJsonArray g = given.toArray(), e = expected.toArray();
        // A shorter array overrides the first elements only.
        if (g.size() > e.size()) {
            *error = QStringLiteral("%1: at most %2 elements, got %3").arg(where).arg(e.size()).arg(g.size());
            return false;
        }
        for (int i = 0; i < g.size(); ++i)
            if (!sameShape(g[i], e[i], QStringLiteral("%1[%2]").arg(where).arg(i), error)) return false;
    }
    if (expected.isObject()) {
        const QJsonObject g = given.toObject(), e = expected.toObject();
        for (auto it = g.begin(); it != g.end(); ++it) {
            if (!e.contains(it.key())) {
                *error = QStringLiteral("%1: unknown key %2").arg(where, it.key());
                return false;
            }
            if (!sameShape(it.value(), e.value(it.key()), where + QLatin1Char('.') + it.key(), error))
                return false;
        }
    }
    return true;
}

QJsonValue merged(const QJsonValue& base, const QJsonValue& over) {
    if (base.isObject()) {
        QJsonObject out = base.toObject();
        const QJsonObject o = over.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out[it.key()] = merged(out.value(it.key()), it.value());
        return out;
    }
    if (base.isArray()) {
        QJsonArray out = base.toArray();
        const QJsonArray o = over.toArray();
        for (int i = 0; i < o.size(); ++i)
            out[i] = merged(out[i], o[i]);
        return out;
    }
    return over;
}

// What the instrument can hold and send for a numeric key; a value beyond it would go out on the
// line as some other number.
struct Range {
    double low, high;
};

std::optional<Range> integerRange(const QString& key) {
    static const QHash<QString, Range> ranges = [] {
        QHash<QString, Range> r;
        for (const char* k : {"AIdata", "AJdata", "SE", "RA"})
            r.insert(QLatin1String(k), {0, 255}); // two hex digits
        for (const char* k :
             {"DispCalLimit", "DispBumpLimit", "PasswordProtect", "AutoZero", "DemandZero", "Pump"})
            r.insert(QLatin1String(k), {0, 1}); // kept as 0 or 1
        for (const char* k : {"SZ", "S1", "AnalogValue"})
            r.insert(QLatin1String(k), {0, 65535}); // four hex digits
        return r;
    }();
    const auto it = ranges.constFind(key);
    if (it != ranges.constEnd()) return *it;
    return Range{-32768, 32767}; // every other integer is a 16-bit field
}

// The largest value the five-character field shows with this many decimals: 99999, 999.9, 99.99.
double field5Max(int decimals) {
    const int d = decimals >= 1 && decimals <= 3 ? decimals : 0;
    const int digits = d > 0 ? 4 : 5;
    return (std::pow(10.0, digits) - 1) / std::pow(10.0, d);
}

bool isGasValue(const QString& key) {
    static const QStringList keys = {QStringLiteral("Warning"),     QStringLiteral("Alarm"),
                                     QStringLiteral("Stel"),        QStringLiteral("Twa"),
                                     QStringLiteral("AutoCalib"),   QStringLiteral("Reading"),
                                     QStringLiteral("CalibBefore"), QStringLiteral("CalibAfter"),
                                     QStringLiteral("BumpResult"),  QStringLiteral("BumpConcentration")};
    return keys.contains(key);
}

QString number(double v) {
    return QString::number(v, 'g', 10);
}

// Checks the numbers of a state against what the line can carry; the first one out of range is
// named with the range it must lie in.
bool checkRanges(const QJsonObject& values, QString* error) {
    const int decimals = [&] {
        const QString step = values.value(QStringLiteral("GasDescriptor")).toString().mid(9, 5).trimmed();
        const int dot = step.indexOf(QLatin1Char('.'));
        return dot < 0 ? 0 : int(step.size()) - dot - 1;
    }();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString& key = it.key();
        if (isGasValue(key)) {
            const double v = it.value().toDouble();
            const double high = field5Max(decimals);
            if (v == kNoValue || (v >= 0 && v <= high)) continue;
            *error = QStringLiteral("%1: %2 is out of range: allowed %3 (no value) or 0 to %4")
                         .arg(key, number(v), number(kNoValue), number(high));
            return false;
        }
        if (key == QLatin1String("AdrealValue")) {
            const double v = it.value().toDouble();
            if (std::isfinite(static_cast<float>(v))) continue;
            *error = QStringLiteral("%1: %2 is out of range: allowed a 32-bit float").arg(key, number(v));
            return false;
        }
        const QJsonArray list = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
        for (int i = 0; i < list.size(); ++i) {
            if (!list[i].isDouble()) continue;
            const double v = list[i].toDouble();
            const Range r = *integerRange(key);
            if (v >= r.low && v <= r.high && v == std::floor(v)) continue;
            *error = QStringLiteral("%1: %2 is out of range: allowed whole numbers %3 to %4")
                         .arg(it.value().isArray() ? QStringLiteral("%1[%2]").arg(key).arg(i) : key,
                              number(v), number(r.low), number(r.high));
            return false;
        }
    }
    return true;
}

} // namespace

bool SimState::isModel(const QString& model) {
    return model == QLatin1String("KM") || model == QLatin1String("KN") || model == QLatin1String("KR");
}

bool SimState::isGas(const QString& model, const QString& gas) {
    if (gas.isEmpty()) return true;
    if (model == QLatin1String("KR")) return gas == QLatin1String("CO") || gas == QLatin1String("H2S");
    if (model == QLatin1String("KN")) return gas == QLatin1String("O2");
    return gas == QLatin1String("CH4");
}

SimState SimState::defaults(const QString& model, const QString& gas) {
    SimState s;
    const GasDefaults g = gasDefaults(model, gas);
    const QString serial = model + QStringLiteral("17-00123");
    QJsonObject& v = s.values_;
    v[QStringLiteral("model")] = model;
    // Identity
    v[QStringLiteral("SerialNo")] = serial;
    v[QStringLiteral("DummySerial")] = QString();
    v[QStringLiteral("StationID")] = QString();
    v[QStringLiteral("UserID")] = QString();
    v[QStringLiteral("SpecNo")] = model + QStringLiteral("-STD-01");
    v[QStringLiteral("SpecType")] = QStringLiteral("0");
    v[QStringLiteral("RomNumber")] = g.rom;
    v[QStringLiteral("SUM")] = QString::fromLatin1(g.sum);
    v[QStringLiteral("SensorDate")] = QStringLiteral("240115");
    v[QStringLiteral("JH")] = QStringLiteral("0000000000");
    // Alarms
    v[QStringLiteral("AlarmMode")] = 0;
    v[QStringLiteral("AlarmMode2")] = 1;
    v[QStringLiteral("AlarmO2")] = 1;
    v[QStringLiteral("AIdata")] = 0;
    v[QStringLiteral("AJdata")] = 0;
    v[QStringLiteral("ABdata")] = 1;
    v[QStringLiteral("RA")] = 0;
    // Calibration
    v[QStringLiteral("CalLimit")] = 90;
    v[QStringLiteral("DispCalLimit")] = 1;
    v[QStringLiteral("CalCheck")] = 0;
    v[QStringLiteral("SpanAllowance")] = 0;
    v[QStringLiteral("AutoZero")] = 1;
    v[QStringLiteral("DemandZero")] = 0;
    v[QStringLiteral("SE")] = 0;
    // Bump test
    v[QStringLiteral("BumpFunction")] = 0;
    v[QStringLiteral("BumpLimit")] = 30;
    v[QStringLiteral("DispBumpLimit")] = 0;
    v[QStringLiteral("BumpCheck")] = 2;
    v[QStringLiteral("BumpTime")] = 60;
    v[QStringLiteral("BumpThreshold")] = 20;
    v[QStringLiteral("BumpFailCalTime")] = 90;
    v[QStringLiteral("BumpFailAfter")] = 1;
    v[QStringLiteral("BumpFailBehavior")] = 0;
    // Logging, display, operation
    v[QStringLiteral("Intervals")] = 60;
    v[QStringLiteral("LogOverWrite")] = 1;
    v[QStringLiteral("Confirmation")] = 1;
    v[QStringLiteral("LcdBackLight")] = 30;
    v[QStringLiteral("autoBackLight")] = 1;
    v[QStringLiteral("LcBhMode")] = 0;
    v[QStringLiteral("BhTime")] = 0;
    v[QStringLiteral("LcBuzzer")] = 0;
    v[QStringLiteral("JW")] = 0;
    v[QStringLiteral("AK")] = 0;
    v[QStringLiteral("HcMode")] = 0;
    v[QStringLiteral("Pump")] = 1;
    // Passwords
    v[QStringLiteral("PasswordProtect")] = 0;
    v[QStringLiteral("UseUserPassword")] = 0;
    v[QStringLiteral("UserPassword2")] = QStringLiteral("7391");
    // Gas
    v[QStringLiteral("GasDescriptor")] = QString::fromLatin1(g.descriptor);
    v[QStringLiteral("Warning")] = g.warning;
    v[QStringLiteral("Alarm")] = g.alarm;
    v[QStringLiteral("Stel")] = g.stel;
    v[QStringLiteral("Twa")] = g.twa;
    v[QStringLiteral("AutoCalib")] = g.autoCalib;
    v[QStringLiteral("Reading")] = g.reading;
    v[QStringLiteral("Zero")] = QStringLiteral("0000");
    v[QStringLiteral("OverScale")] = QStringLiteral("0000");
    v[QStringLiteral("SZ")] = 0x0320;
    v[QStringLiteral("S1")] = 0x2A40;
    QJsonArray analog;
    for (int a : {0x0320, 0x0800, 0x0C1C, 0x0672, 0x0200, 0x0000, 0x0000, 0x0000})
        analog.append(a);
    v[QStringLiteral("AnalogValue")] = analog;
    v[QStringLiteral("AdrealValue")] = asFloat(g.reading);
    // Latest calibration and bump test
    v[QStringLiteral("CalibDate")] = QStringLiteral("2024-01-15 10:30:00");
    v[QStringLiteral("CalibBefore")] = g.calibBefore;
    v[QStringLiteral("CalibAfter")] = g.calibAfter;
    v[QStringLiteral("BumpDates")] = QStringLiteral("2024-02-01 09:00:00");
    v[QStringLiteral("BumpResult")] = g.bumpResult;
    v[QStringLiteral("BumpConcentration")] = g.bumpConcentration;
    // Station list and gas tables
    QJsonArray stations;
    for (int i = 0; i < kStations; ++i)
        stations.append(QString(kStationWidth, QLatin1Char('-')));
    v[QStringLiteral("StationList")] = stations;
    const QJsonArray library = gasLibrary(model);
    v[QStringLiteral("LI")] = library;
    QJsonArray selected;
    for (int i = 0; i < kLsEntries; ++i) {
        QJsonObject e = library[i].toObject();
        e[QStringLiteral("No")] = QString::number(i + 1);
        selected.append(e);
    }
    v[QStringLiteral("LS")] = selected;

    s.flash = defaultFlash();
    s.flushRom = defaultFlushRom(model, serial);
    return s;
}

QStringList SimState::userSettingKeys() {
    return {QStringLiteral("AlarmMode"),
            QStringLiteral("AlarmMode2"),
            QStringLiteral("AlarmO2"),
            QStringLiteral("AIdata"),
            QStringLiteral("AJdata"),
            QStringLiteral("ABdata"),
            QStringLiteral("RA"),
            QStringLiteral("CalLimit"),
            QStringLiteral("DispCalLimit"),
            QStringLiteral("CalCheck"),
            QStringLiteral("SpanAllowance"),
            QStringLiteral("AutoZero"),
            QStringLiteral("DemandZero"),
            QStringLiteral("SE"),
            QStringLiteral("BumpFunction"),
            QStringLiteral("BumpLimit"),
            QStringLiteral("DispBumpLimit"),
            QStringLiteral("BumpCheck"),
            QStringLiteral("BumpTime"),
            QStringLiteral("BumpThreshold"),
            QStringLiteral("BumpFailCalTime"),
            QStringLiteral("BumpFailAfter"),
            QStringLiteral("BumpFailBehavior"),
            QStringLiteral("Intervals"),
            QStringLiteral("LogOverWrite"),
            QStringLiteral("Confirmation"),
            QStringLiteral("LcdBackLight"),
            QStringLiteral("autoBackLight"),
            QStringLiteral("LcBhMode"),
            QStringLiteral("BhTime"),
            QStringLiteral("LcBuzzer"),
            QStringLiteral("JW"),
            QStringLiteral("JH"),
            QStringLiteral("AK"),
            QStringLiteral("PasswordProtect"),
            QStringLiteral("UseUserPassword"),
            QStringLiteral("UserPassword2"),
            QStringLiteral("Warning"),
            QStringLiteral("Alarm"),
            QStringLiteral("Stel"),
            QStringLiteral("Twa"),
            QStringLiteral("AutoCalib"),
            QStringLiteral("Zero"),
            QStringLiteral("OverScale")};
}

QJsonValue SimState::element(const QString& key, int index) const {
    return values_.value(key).toArray().at(index);
}

void SimState::setElement(const QString& key, int index, const QJsonValue& value) {
    QJsonArray a = values_.value(key).toArray();
    if (index < 0 || index >= a.size()) return;
    a[index] = value;
    values_[key] = a;
}

QJsonObject SimState::entry(const QString& table, int index) const {
    return element(table, index).toObject();
}

void SimState::setEntry(const QString& table, int index, const QJsonObject& entry) {
    setElement(table, index, entry);
}

QByteArray SimState::stationBytes() const {
    QByteArray out;
    const QJsonArray list = values_.value(QStringLiteral("StationList")).toArray();
    for (const QJsonValue& name : list)
        out += name.toString().toLatin1().left(kStationWidth).leftJustified(kStationWidth, ' ');
    return out;
}

QJsonObject SimState::toJson(const QDateTime& now) const {
    QJsonObject out = values_;
    out[QStringLiteral("Clock")] = now.addMSecs(clockOffsetMs).toString(kClockFormat);
    out[QStringLiteral("flash")] = QString::fromLatin1(flash.toBase64());
    out[QStringLiteral("flushRom")] = QString::fromLatin1(flushRom.toHex().toUpper());
    return out;
}

bool SimState::apply(const QJsonObject& json, const QDateTime& now, QString* error) {
    QString ignored;
    if (!error) error = &ignored;
    SimState next = *this;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString& key = it.key();
        const QJsonValue& v = it.value();
        if (key == QLatin1String("model")) {
            if (!isModel(v.toString())) {
                *error = QStringLiteral("model: expected KM, KN or KR");
                return false;
            }
            next.values_[key] = v;
        } else if (key == QLatin1String("Clock")) {
            const QDateTime clock = QDateTime::fromString(v.toString(), kClockFormat);
            if (!clock.isValid()) {
                *error = QStringLiteral("Clock: expected \"yyyy-MM-dd HH:mm:ss\"");
                return false;
            }
            next.clockOffsetMs = now.msecsTo(clock);
        } else if (key == QLatin1String("flash")) {
            const QByteArray image = QByteArray::fromBase64(v.toString().toLatin1());
            if (!v.isString() || image.size() != kFlashSize) {
                *error = QStringLiteral("flash: expected %1 bytes in base64").arg(kFlashSize);
                return false;
            }
            next.flash = image;
        } else if (key == QLatin1String("flushRom")) {
            const QByteArray hex = v.toString().toLatin1();
            const bool allHex = std::all_of(
                hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (!v.isString() || hex.size() % 2 != 0 || !allHex) {
                *error = QStringLiteral("flushRom: expected hexadecimal bytes");
                return false;
            }
            next.flushRom = QByteArray::fromHex(hex);
        } else if (!values_.contains(key)) {
            *error = QStringLiteral("unknown key %1").arg(key);
            return false;
        } else {
            if (!sameShape(v, values_.value(key), key, error)) return false;
            next.values_[key] = merged(values_.value(key), v);
        }
    }
    if (!checkRanges(next.values_, error)) return false;
    *this = next;
    return true;
}

} // namespace km17sim
