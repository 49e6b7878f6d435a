// Everything the simulated instrument remembers: settings, identity, gas data, records, memories.
// Kept as one JSON object keyed by the host record's property names, so a state file, a test and
// the command handlers all speak of a setting by the same name.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace km17sim {

inline constexpr int kFlashSize = 32768;
inline constexpr int kStations = 256;
inline constexpr int kStationWidth = 16;
inline constexpr int kLsEntries = 2;
inline constexpr int kLiEntries = 31;
inline constexpr int kAnalogChannels = 8;
// Gas values with no setting ("*****" on the line) are kept as this marker.
inline constexpr double kNoValue = -101.0;

// Every key the instrument remembers, by the host record's property names. A key is named in
// code as Key::Intervals, so a misspelt one does not compile; text names (a state file, a test)
// are looked up and an unknown one is an error, never a silent 0.
// clang-format off
#define KM17SIM_STATE_KEYS(X) \
    X(model) X(SerialNo) X(DummySerial) X(StationID) X(UserID) X(SpecNo) X(SpecType) X(RomNumber) \
    X(SUM) X(SensorDate) X(JH) \
    X(AlarmMode) X(AlarmMode2) X(AlarmO2) X(AIdata) X(AJdata) X(ABdata) X(RA) \
    X(CalLimit) X(DispCalLimit) X(CalCheck) X(SpanAllowance) X(AutoZero) X(DemandZero) X(SE) \
    X(BumpFunction) X(BumpLimit) X(DispBumpLimit) X(BumpCheck) X(BumpTime) X(BumpThreshold) \
    X(BumpFailCalTime) X(BumpFailAfter) X(BumpFailBehavior) \
    X(Intervals) X(LogOverWrite) X(Confirmation) X(LcdBackLight) X(autoBackLight) X(LcBhMode) \
    X(BhTime) X(LcBuzzer) X(JW) X(AK) X(HcMode) X(Pump) \
    X(PasswordProtect) X(UseUserPassword) X(UserPassword2) \
    X(GasDescriptor) X(Warning) X(Alarm) X(Stel) X(Twa) X(AutoCalib) X(Reading) X(Zero) X(OverScale) \
    X(SZ) X(S1) X(AnalogValue) X(AdrealValue) \
    X(CalibDate) X(CalibBefore) X(CalibAfter) X(BumpDates) X(BumpResult) X(BumpConcentration) \
    X(StationList) X(LI) X(LS)

// The fields of one LS or LI gas entry, named the same way.
#define KM17SIM_ENTRY_FIELDS(X) \
    X(No) X(Name) X(FullScale) X(Digit) X(Point) X(Unit) X(elem_vol) X(Ratio) \
    X(Linear1_a) X(Linear1_b) X(Linear1_c) X(Linear1_d) X(Linear2_a) X(Linear2_b) X(Linear2_c) X(Linear2_d)
// clang-format on

enum class Key {
#define KM17SIM_KEY_ENUM(name) name,
    KM17SIM_STATE_KEYS(KM17SIM_KEY_ENUM)
#undef KM17SIM_KEY_ENUM
};

#define KM17SIM_KEY_COUNT(name) +1
inline constexpr int kKeyCount = 0 KM17SIM_STATE_KEYS(KM17SIM_KEY_COUNT);
#undef KM17SIM_KEY_COUNT

QString keyName(Key key);
std::optional<Key> keyNamed(const QString& name);
// The key of a text name; throws std::invalid_argument for a name the instrument does not keep.
Key requireKey(const QString& name);

enum class Field {
#define KM17SIM_FIELD_ENUM(name) name,
    KM17SIM_ENTRY_FIELDS(KM17SIM_FIELD_ENUM)
#undef KM17SIM_FIELD_ENUM
};

QString fieldName(Field field);
inline QJsonValue field(const QJsonObject& entry, Field f) {
    return entry.value(fieldName(f));
}
inline void setField(QJsonObject& entry, Field f, const QJsonValue& v) {
    entry.insert(fieldName(f), v);
}
// The ratio and the two curves, in their order on the line.
inline constexpr Field kCurveFields[] = {Field::Ratio,     Field::Linear1_a, Field::Linear1_b,
                                         Field::Linear1_c, Field::Linear1_d, Field::Linear2_a,
                                         Field::Linear2_b, Field::Linear2_c, Field::Linear2_d};

class SimState {
public:
    SimState() = default;

    // Factory settings of a model; gas picks the KR sensor ("CO" or "H2S", default CO).
    static SimState defaults(const QString& model, const QString& gas = {});
    static bool isModel(const QString& model);
    static bool isGas(const QString& model, const QString& gas);

    QString model() const { return text(Key::model); }

    QJsonValue value(Key key) const { return values_.value(keyName(key)); }
    int integer(Key key) const { return value(key).toInt(); }
    double number(Key key) const { return value(key).toDouble(); }
    QString text(Key key) const { return value(key).toString(); }
    void set(Key key, const QJsonValue& value) { values_.insert(keyName(key), value); }

    // The same by text name, for tests and state files; an unknown name throws.
    QJsonValue value(const QString& name) const { return value(requireKey(name)); }
    int integer(const QString& name) const { return integer(requireKey(name)); }
    double number(const QString& name) const { return number(requireKey(name)); }
    QString text(const QString& name) const { return text(requireKey(name)); }
    void set(const QString& name, const QJsonValue& v) { set(requireKey(name), v); }

    // One element of an array-valued key (StationList, AnalogValue) or an entry of LS or LI.
    QJsonValue element(Key key, int index) const;
    void setElement(Key key, int index, const QJsonValue& value);
    QJsonObject entry(Key table, int index) const { return element(table, index).toObject(); }
    void setEntry(Key table, int index, const QJsonObject& entry) { setElement(table, index, entry); }
    QJsonValue element(const QString& name, int index) const { return element(requireKey(name), index); }
    void setElement(const QString& name, int index, const QJsonValue& v) {
        setElement(requireKey(name), index, v);
    }
    QJsonObject entry(const QString& table, int index) const { return entry(requireKey(table), index); }

    // The memories the dump commands read.
    QByteArray flash;    // EP: the 32 768-byte FLASH image
    QByteArray flushRom; // EF: the flush ROM list
    // The station list as the ES dump sends it: 256 names of 16 characters.
    QByteArray stationBytes() const;

    // Instrument clock = the time source + this offset.
    qint64 clockOffsetMs = 0;

    // Serialised form; the clock is written as the instrument's present time.
    QJsonObject toJson(const QDateTime& now) const;
    // Applies the keys of json on top of this state; keys must be known and of the right type.
    // Objects may give some of their keys, arrays their first elements.
    // On failure the state is unchanged and error says why.
    bool apply(const QJsonObject& json, const QDateTime& now, QString* error);

    // The user settings that a default restore puts back.
    static const std::vector<Key>& userSettingKeys();

private:
    QJsonObject values_;
};

} // namespace km17sim
