// The limits every edited setting must keep: alarm points and calibration gas per sensor kind,
// identity texts, the data-log intervals and the factory settings. Plain functions over the
// instrument record, without widgets, so the window's grids and the command-line tool accept and
// refuse exactly the same values.
#pragma once

#include "model/setting_table.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

class clsInstrument;

namespace ValueChecks {

// The gas values of a slot that a user edits; the first four are the range check's kinds 1 to 4.
enum class GasValue { Warning = 1, Alarm = 2, Stel = 3, Twa = 4, AutoCal = 5 };

// The allowed range of one alarm point; an open end has no value. allowed false: nothing is.
struct AlarmLimits {
    bool allowed = false;
    std::optional<float> low;
    std::optional<float> high;
};
AlarmLimits AlarmRangeLimits(const clsInstrument& record, int slot, GasValue kind);
// The limits for messages: "0 to 100", "at least 18".
QString DescribeAlarmLimits(const AlarmLimits& limits);

// Warning against alarm: warning not above alarm (not below it for a KN instrument whose alarms
// fall, AlarmO2 1). A missing value on either side passes.
bool CheckAlarmOrder(const clsInstrument& record, int slot);
// The value against the limits of the instrument's sensor kind (kinds Warning to Twa).
bool CheckAlarmRange(const clsInstrument& record, int slot, float value, GasValue kind);
// False when no value of this kind is ever valid for the instrument (the grid shows it read-only).
bool GasValueEditable(const clsInstrument& record, GasValue kind);
// "O2" or "OXY": the gases whose calibration and alarm direction follow the oxygen rules.
bool IsOxygenGas(const QString& name);
// The calibration-gas concentration against the slot's warning point.
bool CheckAutoCal(const clsInstrument& record, int slot, float value);

// An edited gas value as it would be stored: parsed, rounded to the slot's resolution step and
// checked. Empty text clears the calibration gas (-101); an alarm point must keep a value. On
// refusal, why says what is allowed.
std::optional<float> CheckGasValueText(const clsInstrument& record, int slot, GasValue kind,
                                       const QString& text, QString* why = nullptr);

// Identity texts: 0 Serial No. (20), 1 Station ID (16), 2 User ID (16).
int IdentityMaxLength(int field);
bool ValidIdentityText(int field, const QString& text);

// The data-log intervals the main window offers, in seconds.
inline constexpr std::array<qint16, 7> IntervalChoices{10, 20, 30, 60, 180, 300, 600};

// The 31 settings in grid row order (row n is element n - 1).
const std::vector<SettingRule>& FactorySettingRules();
const SettingRule* FindSettingRule(const QString& property); // case-insensitive
QStringList SettingItems(const SettingRule& rule);

// The text to store for the setting, or nothing when refused. Range rows take digits only; list
// rows take the item's position or the item's English text; the awakening time turns an
// impossible date into "000000" and keeps the time. Read-only rows and model checks are the
// caller's.
std::optional<QString> CheckSettingText(const SettingRule& rule, const QString& text);
// What the setting allows, for messages: "1 to 365", "Off|On", "YYMMDDhhmm".
QString DescribeSetting(const SettingRule& rule);

} // namespace ValueChecks
