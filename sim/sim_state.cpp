// Factory defaults per model and the JSON form of the simulator state.
#include "sim/sim_state.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace km17sim {

namespace {

// Used both for writing Clock in toJson and for reading it back in apply, so a saved state loads
// again unchanged.
const QString kClockFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Factory values for one gas, copied field by field into the state by SimState::defaults. rom and
// sum become RomNumber and SUM.
struct GasDefaults {
    const char* descriptor; // 18 characters: name 4, full scale 5, resolution 5, unit 4
    double warning, alarm, stel, twa, autoCalib, reading;
    double calibBefore, calibAfter, bumpResult, bumpConcentration;
    int rom;
    const char* sum;
};

// KN always gets oxygen. KR gets H2S only when that gas is named, and CO otherwise, including when
// no gas is given. Any other model gets the combustible set. STEL and TWA are kNoValue for KN and
// the combustible set.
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

// Rounds to the nearest 32-bit float, so the stored number is exactly what a float field can
// carry. For example, 1.125 stays the same, while 20.9 becomes about 20.8999996.
double asFloat(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// Builds one gas-table object through setField. Ratio is float-rounded, and the coefficients a, b
// and d are 0 while c is 1.
QJsonObject gasEntry(const QString& name, double fullScale, double digit, int point, const QString& unit,
                     qint64 elemVol, double ratio) {
    QJsonObject e;
    setField(e, Field::Name, name);
    setField(e, Field::FullScale, fullScale);
    setField(e, Field::Digit, digit);
    setField(e, Field::Point, point);
    setField(e, Field::Unit, unit);
    setField(e, Field::elem_vol, static_cast<double>(elemVol));
    setField(e, Field::Ratio, asFloat(ratio));
    // Straight-line curves: value = X.
    for (Field f : {Field::Linear1_a, Field::Linear1_b, Field::Linear1_d, Field::Linear2_a, Field::Linear2_b,
                    Field::Linear2_d})
        setField(e, f, 0.0);
    setField(e, Field::Linear1_c, 1.0);
    setField(e, Field::Linear2_c, 1.0);
    return e;
}

// The hydrocarbon list of a combustible-gas instrument; the other models carry blank entries.
QJsonArray gasLibrary(const QString& model) {
    // For KM, entry i gets elem_vol 0x100 + i and ratio 1 + i × 0.125. For example, i = 2 (C3H8)
    // gets 0x102 and 1.25. The other models get "----" names and units with zero numbers.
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

// The image is kFlashSize bytes of 0xFF, with the first 4096 bytes replaced by (i × 37 + 11) &
// 0xFF. For example, byte 0 is 11 and byte 1 is 48. This needs kFlashSize to be at least 4096.
QByteArray defaultFlash() {
    // A partly filled logger memory: the first 4 KB hold records, the rest is erased.
    QByteArray image(kFlashSize, '\xFF');
    for (int i = 0; i < 4096; ++i)
        image[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return image;
}

// For example, model KR with serial KR17-00123 gives the header "KM-17 FLUSH ROM KR KR17-00123".
// Padding only lengthens, so a header longer than 48 bytes is kept whole. Each later byte i is (i
// × 13 + 7) & 0xFF, so byte 48 is 119. The result is 640 bytes whenever the header fits.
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

// Recursively checks a value from a state file against the default value. The JSON types must
// match at every level. An array may be shorter than the default but not longer. An object may
// leave keys out but not add unknown ones. where grows into a path such as "LI[3].Name" for the
// message. error must not be null, which apply ensures. Whole and fractional numbers share one
// JSON type, so checkRanges judges them later.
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

// Overlays over onto base. Objects merge key by key, arrays element by element from index 0, and
// any other value is replaced. For example, base [1,2,3] with over [9] gives [9,2,3]. It relies on
// sameShape having matched the types first.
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

// Keys not listed are checked as signed 16-bit fields.
Range integerRange(Key key) {
    switch (key) {
    case Key::AIdata:
    case Key::AJdata:
    case Key::SE:
    case Key::RA:
        return {0, 255}; // two hex digits
    case Key::DispCalLimit:
    case Key::DispBumpLimit:
    case Key::PasswordProtect:
    case Key::AutoZero:
    case Key::DemandZero:
    case Key::Pump:
        return {0, 1}; // kept as 0 or 1
    case Key::SZ:
    case Key::S1:
    case Key::AnalogValue:
        return {0, 65535}; // four hex digits
    default:
        return {-32768, 32767}; // every other integer is a 16-bit field
    }
}

// The largest value the five-character field shows with this many decimals: 99999, 999.9, 99.99.
double field5Max(int decimals) {
    const int d = decimals >= 1 && decimals <= 3 ? decimals : 0;
    const int digits = d > 0 ? 4 : 5;
    return (std::pow(10.0, digits) - 1) / std::pow(10.0, d);
}

// The keys shown in the gas's five-character field. checkRanges bounds these by the descriptor's
// decimals instead of by integerRange.
bool isGasValue(Key key) {
    switch (key) {
    case Key::Warning:
    case Key::Alarm:
    case Key::Stel:
    case Key::Twa:
    case Key::AutoCalib:
    case Key::Reading:
    case Key::CalibBefore:
    case Key::CalibAfter:
    case Key::BumpResult:
    case Key::BumpConcentration:
        return true;
    default:
        return false;
    }
}

// Up to 10 significant digits, so error messages show 65536 as "65536" and a float-rounded 20.9 as
// "20.89999962".
QString number(double v) {
    return QString::number(v, 'g', 10);
}

// Checks the numbers of a state against what the line can carry; the first one out of range is
// named with the range it must lie in.
bool checkRanges(const QJsonObject& values, QString* error) {
    // The resolution is characters 9–13 of the descriptor. For "O2   25.0  0.1vol%" this is "
    // 0.1", which trims to "0.1": the dot is at 1 in 3 characters, so there is 1 decimal and the
    // maximum is 999.9. For "CO    500    1ppm " it is "1", so there are no decimals and the
    // maximum is 99999.
    const int decimals = [&] {
        const QString step = values.value(keyName(Key::GasDescriptor)).toString().mid(9, 5).trimmed();
        const int dot = step.indexOf(QLatin1Char('.'));
        return dot < 0 ? 0 : int(step.size()) - dot - 1;
    }();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString& key = it.key();
        // Every key in values must name a Key; otherwise requireKey throws std::invalid_argument.
        const Key named = requireKey(key);
        if (isGasValue(named)) {
            const double v = it.value().toDouble();
            const double high = field5Max(decimals);
            // For example, with the oxygen descriptor a Warning of 1000 fails with "allowed -… (no
            // value) or 0 to 999.9". Negative values other than kNoValue also fail.
            if (v == kNoValue || (v >= 0 && v <= high)) continue;
            *error = QStringLiteral("%1: %2 is out of range: allowed %3 (no value) or 0 to %4")
                         .arg(key, number(v), number(kNoValue), number(high));
            return false;
        }
        if (named == Key::AdrealValue) {
            const double v = it.value().toDouble();
            // Any value that stays finite as a 32-bit float is accepted. 1e39 becomes infinity as
            // a float and is refused.
            if (std::isfinite(static_cast<float>(v))) continue;
            *error = QStringLiteral("%1: %2 is out of range: allowed a 32-bit float").arg(key, number(v));
            return false;
        }
        // A single value is wrapped as a one-element array so that scalars and lists share one
        // check. Entries that are not numbers, such as strings or the gas-table objects, are
        // skipped. For example, RA 256, Pump 2 and SZ 1.5 all fail.
        const QJsonArray list = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
        for (int i = 0; i < list.size(); ++i) {
            if (!list[i].isDouble()) continue;
            const double v = list[i].toDouble();
            const Range r = integerRange(named);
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

QString keyName(Key key) {
    static const QLatin1String names[] = {
#define KM17SIM_KEY_NAME(name) QLatin1String(#name),
        KM17SIM_STATE_KEYS(KM17SIM_KEY_NAME)
#undef KM17SIM_KEY_NAME
    };
    // The lookup indexes the stringized names by the Key's integer value, so it returns the right
    // name only while Key counts up from 0 in KM17SIM_STATE_KEYS order.
    return names[static_cast<int>(key)];
}

std::optional<Key> keyNamed(const QString& name) {
    // Built once, on first use. The lookup is exact and case-sensitive, so "serialno" gives
    // nullopt.
    static const QHash<QString, Key> keys = [] {
        QHash<QString, Key> out;
#define KM17SIM_KEY_ENTRY(n) out.insert(QStringLiteral(#n), Key::n);
        KM17SIM_STATE_KEYS(KM17SIM_KEY_ENTRY)
#undef KM17SIM_KEY_ENTRY
        return out;
    }();
    const auto it = keys.constFind(name);
    if (it == keys.constEnd()) return std::nullopt;
    return *it;
}

QString fieldName(Field field) {
    static const QLatin1String names[] = {
#define KM17SIM_FIELD_NAME(name) QLatin1String(#name),
        KM17SIM_ENTRY_FIELDS(KM17SIM_FIELD_NAME)
#undef KM17SIM_FIELD_NAME
    };
    // Indexed the same way as keyName, by the Field's integer value in KM17SIM_ENTRY_FIELDS order.
    return names[static_cast<int>(field)];
}

Key requireKey(const QString& name) {
    if (const auto key = keyNamed(name)) return *key;
    // The exception message quotes the unknown name.
    throw std::invalid_argument("the simulated instrument keeps no \"" + name.toStdString() + '"');
}

bool SimState::isModel(const QString& model) {
    return model == QLatin1String("KM") || model == QLatin1String("KN") || model == QLatin1String("KR");
}

// An empty gas means the model's default and is always accepted. KN accepts only O2. Any model
// other than KR or KN, including KM, accepts only CH4.
bool SimState::isGas(const QString& model, const QString& gas) {
    if (gas.isEmpty()) return true;
    if (model == QLatin1String("KR")) return gas == QLatin1String("CO") || gas == QLatin1String("H2S");
    if (model == QLatin1String("KN")) return gas == QLatin1String("O2");
    return gas == QLatin1String("CH4");
}

SimState SimState::defaults(const QString& model, const QString& gas) {
    SimState s;
    const GasDefaults g = gasDefaults(model, gas);
    // The serial is the model followed by "17-00123", for example "KR17-00123". It also appears in
    // the flush ROM header.
    const QString serial = model + QStringLiteral("17-00123");
    s.set(Key::model, model);
    // Identity
    s.set(Key::SerialNo, serial);
    s.set(Key::DummySerial, QString());
    s.set(Key::StationID, QString());
    s.set(Key::UserID, QString());
    s.set(Key::SpecNo, model + QStringLiteral("-STD-01"));
    s.set(Key::SpecType, QStringLiteral("0"));
    s.set(Key::RomNumber, g.rom);
    s.set(Key::SUM, QString::fromLatin1(g.sum));
    s.set(Key::SensorDate, QStringLiteral("240115"));
    s.set(Key::JH, QStringLiteral("0000000000"));
    // Alarms
    s.set(Key::AlarmMode, 0);
    s.set(Key::AlarmMode2, 1);
    s.set(Key::AlarmO2, 1);
    s.set(Key::AIdata, 0);
    s.set(Key::AJdata, 0);
    s.set(Key::ABdata, 1);
    s.set(Key::RA, 0);
    // Calibration
    s.set(Key::CalLimit, 90);
    s.set(Key::DispCalLimit, 1);
    s.set(Key::CalCheck, 0);
    s.set(Key::SpanAllowance, 0);
    s.set(Key::AutoZero, 1);
    s.set(Key::DemandZero, 0);
    s.set(Key::SE, 0);
    // Bump test
    s.set(Key::BumpFunction, 0);
    s.set(Key::BumpLimit, 30);
    s.set(Key::DispBumpLimit, 0);
    s.set(Key::BumpCheck, 2);
    s.set(Key::BumpTime, 60);
    s.set(Key::BumpThreshold, 20);
    s.set(Key::BumpFailCalTime, 90);
    s.set(Key::BumpFailAfter, 1);
    s.set(Key::BumpFailBehavior, 0);
    // Logging, display, operation
    s.set(Key::Intervals, 60);
    s.set(Key::LogOverWrite, 1);
    s.set(Key::Confirmation, 1);
    s.set(Key::LcdBackLight, 30);
    s.set(Key::autoBackLight, 1);
    s.set(Key::LcBhMode, 0);
    s.set(Key::BhTime, 0);
    s.set(Key::LcBuzzer, 0);
    s.set(Key::JW, 0);
    s.set(Key::AK, 0);
    s.set(Key::HcMode, 0);
    s.set(Key::Pump, 1);
    // Passwords
    s.set(Key::PasswordProtect, 0);
    s.set(Key::UseUserPassword, 0);
    s.set(Key::UserPassword2, QStringLiteral("7391"));
    // Gas
    s.set(Key::GasDescriptor, QString::fromLatin1(g.descriptor));
    s.set(Key::Warning, g.warning);
    s.set(Key::Alarm, g.alarm);
    s.set(Key::Stel, g.stel);
    s.set(Key::Twa, g.twa);
    s.set(Key::AutoCalib, g.autoCalib);
    s.set(Key::Reading, g.reading);
    s.set(Key::Zero, QStringLiteral("0000"));
    s.set(Key::OverScale, QStringLiteral("0000"));
    s.set(Key::SZ, 0x0320);
    s.set(Key::S1, 0x2A40);
    QJsonArray analog;
    for (int a : {0x0320, 0x0800, 0x0C1C, 0x0672, 0x0200, 0x0000, 0x0000, 0x0000})
        analog.append(a);
    s.set(Key::AnalogValue, analog);
    s.set(Key::AdrealValue, asFloat(g.reading));
    // Latest calibration and bump test
    s.set(Key::CalibDate, QStringLiteral("2024-01-15 10:30:00"));
    s.set(Key::CalibBefore, g.calibBefore);
    s.set(Key::CalibAfter, g.calibAfter);
    s.set(Key::BumpDates, QStringLiteral("2024-02-01 09:00:00"));
    s.set(Key::BumpResult, g.bumpResult);
    s.set(Key::BumpConcentration, g.bumpConcentration);
    // Station list and gas tables
    QJsonArray stations;
    for (int i = 0; i < kStations; ++i)
        stations.append(QString(kStationWidth, QLatin1Char('-')));
    s.set(Key::StationList, stations);
    // LS is a copy of the first kLsEntries library entries, numbered "1", "2", … in the No field.
    // This needs kLsEntries to be no more than kLiEntries.
    const QJsonArray library = gasLibrary(model);
    s.set(Key::LI, library);
    QJsonArray selected;
    for (int i = 0; i < kLsEntries; ++i) {
        QJsonObject e = library[i].toObject();
        setField(e, Field::No, QString::number(i + 1));
        selected.append(e);
    }
    s.set(Key::LS, selected);

    // flash and flushRom are kept outside values_. toJson and apply handle them separately.
    s.flash = defaultFlash();
    s.flushRom = defaultFlushRom(model, serial);
    return s;
}

// The keys counted as user settings. The list includes the alarm points and Zero/OverScale, but
// leaves out the identity, Reading, SZ, S1, AnalogValue, HcMode, Pump, the calibration and bump
// records, and the gas tables.
const std::vector<Key>& SimState::userSettingKeys() {
    static const std::vector<Key> keys = {Key::AlarmMode,
                                          Key::AlarmMode2,
                                          Key::AlarmO2,
                                          Key::AIdata,
                                          Key::AJdata,
                                          Key::ABdata,
                                          Key::RA,
                                          Key::CalLimit,
                                          Key::DispCalLimit,
                                          Key::CalCheck,
                                          Key::SpanAllowance,
                                          Key::AutoZero,
                                          Key::DemandZero,
                                          Key::SE,
                                          Key::BumpFunction,
                                          Key::BumpLimit,
                                          Key::DispBumpLimit,
                                          Key::BumpCheck,
                                          Key::BumpTime,
                                          Key::BumpThreshold,
                                          Key::BumpFailCalTime,
                                          Key::BumpFailAfter,
                                          Key::BumpFailBehavior,
                                          Key::Intervals,
                                          Key::LogOverWrite,
                                          Key::Confirmation,
                                          Key::LcdBackLight,
                                          Key::autoBackLight,
                                          Key::LcBhMode,
                                          Key::BhTime,
                                          Key::LcBuzzer,
                                          Key::JW,
                                          Key::JH,
                                          Key::AK,
                                          Key::PasswordProtect,
                                          Key::UseUserPassword,
                                          Key::UserPassword2,
                                          Key::Warning,
                                          Key::Alarm,
                                          Key::Stel,
                                          Key::Twa,
                                          Key::AutoCalib,
                                          Key::Zero,
                                          Key::OverScale};
    return keys;
}

QJsonValue SimState::element(Key key, int index) const {
    // A missing key or an index out of bounds yields an undefined QJsonValue.
    return value(key).toArray().at(index);
}

void SimState::setElement(Key key, int index, const QJsonValue& v) {
    QJsonArray a = value(key).toArray();
    // An index out of range is ignored silently. Otherwise the array is copied, changed and stored
    // back through set.
    if (index < 0 || index >= a.size()) return;
    a[index] = v;
    set(key, a);
}

QByteArray SimState::stationBytes() const {
    QByteArray out;
    const QJsonArray list = value(Key::StationList).toArray();
    // Each name becomes exactly kStationWidth Latin-1 bytes, cut or padded with blanks. The result
    // is the number of stations times that width.
    for (const QJsonValue& name : list)
        out += name.toString().toLatin1().left(kStationWidth).leftJustified(kStationWidth, ' ');
    return out;
}

QJsonObject SimState::toJson(const QDateTime& now) const {
    QJsonObject out = values_;
    // Clock, flash and flushRom are exactly the keys apply reads specially, so the output of
    // toJson loads back through apply.
    out[QStringLiteral("Clock")] = now.addMSecs(clockOffsetMs).toString(kClockFormat);
    out[QStringLiteral("flash")] = QString::fromLatin1(flash.toBase64());
    out[QStringLiteral("flushRom")] = QString::fromLatin1(flushRom.toHex().toUpper());
    return out;
}

// Changes are made on a copy, and *this is replaced only after every key and the final range check
// pass, so a failing JSON changes nothing. The "model" key bypasses sameShape and only has to name
// a known model. Other keys are compared with the current values_.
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
            // Only the offset from now is kept. For example, a Clock one hour ahead gives 3600000,
            // and every later toJson shows its own now plus one hour.
            next.clockOffsetMs = now.msecsTo(clock);
        } else if (key == QLatin1String("flash")) {
            const QByteArray image = QByteArray::fromBase64(v.toString().toLatin1());
            // The image must decode to exactly kFlashSize bytes, and the value must be a JSON
            // string.
            if (!v.isString() || image.size() != kFlashSize) {
                *error = QStringLiteral("flash: expected %1 bytes in base64").arg(kFlashSize);
                return false;
            }
            next.flash = image;
        } else if (key == QLatin1String("flushRom")) {
            const QByteArray hex = v.toString().toLatin1();
            const bool allHex = std::all_of(
                hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            // An odd number of digits or any non-hex character is refused. Any even length is
            // accepted.
            if (!v.isString() || hex.size() % 2 != 0 || !allHex) {
                *error = QStringLiteral("flushRom: expected hexadecimal bytes");
                return false;
            }
            next.flushRom = QByteArray::fromHex(hex);
        } else if (!values_.contains(key)) {
            *error = QStringLiteral("unknown key %1").arg(key);
            return false;
        } else {
            // sameShape fills error with the path of the first mismatch.
            if (!sameShape(v, values_.value(key), key, error)) return false;
            next.values_[key] = merged(values_.value(key), v);
        }
    }
    // Ranges are checked on the merged whole, so a new GasDescriptor and new gas values given
    // together are judged against each other.
    if (!checkRanges(next.values_, error)) return false;
    *this = next;
    return true;
}

} // namespace km17sim
