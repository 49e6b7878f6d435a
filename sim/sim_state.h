// Everything the simulated instrument remembers: settings, identity, gas data, records, memories.
// Kept as one JSON object keyed by the host record's property names, so a state file, a test and
// the command handlers all speak of a setting by the same name.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace km17sim {

inline constexpr int kFlashSize = 32768;
inline constexpr int kStations = 256;
inline constexpr int kStationWidth = 16;
inline constexpr int kLsEntries = 2;
inline constexpr int kLiEntries = 31;
inline constexpr int kAnalogChannels = 8;
// Gas values with no setting ("*****" on the line) are kept as this marker.
inline constexpr double kNoValue = -101.0;

class SimState {
public:
    SimState() = default;

    // Factory settings of a model; gas picks the KR sensor ("CO" or "H2S", default CO).
    static SimState defaults(const QString& model, const QString& gas = {});
    static bool isModel(const QString& model);
    static bool isGas(const QString& model, const QString& gas);

    QString model() const { return values_.value(QStringLiteral("model")).toString(); }

    QJsonValue value(const QString& key) const { return values_.value(key); }
    int integer(const QString& key) const { return values_.value(key).toInt(); }
    double number(const QString& key) const { return values_.value(key).toDouble(); }
    QString text(const QString& key) const { return values_.value(key).toString(); }
    void set(const QString& key, const QJsonValue& value) { values_.insert(key, value); }
    bool has(const QString& key) const { return values_.contains(key); }

    // One element of an array-valued key (StationList, AnalogValue) or a field of an LS/LI entry.
    QJsonValue element(const QString& key, int index) const;
    void setElement(const QString& key, int index, const QJsonValue& value);
    QJsonObject entry(const QString& table, int index) const;
    void setEntry(const QString& table, int index, const QJsonObject& entry);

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

    // The user settings that a default restore puts back, by key.
    static QStringList userSettingKeys();

private:
    QJsonObject values_;
};

} // namespace km17sim
