// Range rules of the edited settings, written as tables: one row per sensor kind for the gas
// values, one row per setting for the factory settings.
#include "model/value_checks.h"

#include "model/instrument.h"
#include "model/reading.h"
#include "model/validators.h"

#include <QDate>
#include <map>
#include <stdexcept>

namespace ValueChecks {
namespace {

// One end of an allowed range.
enum class Limit { Open, Fixed, FullScale, SixTenthsFullScale, CurrentWarning, CurrentAlarm };

// The value is read only when the limit is Fixed. The other limits are taken from the record when
// checked.
struct Bound {
    Limit limit = Limit::Open;
    float value = 0.0f;
};

struct Range {
    bool allowed = false; // false: no value of this kind is ever accepted
    Bound low;
    Bound high;
};

// Default-constructed, so allowed is false: no value of that kind passes.
constexpr Range Never{};
constexpr Range Between(float low, float high) {
    return {true, {Limit::Fixed, low}, {Limit::Fixed, high}};
}

// alarmO2 -1 matches any AlarmO2 setting. Otherwise the row applies only when record.AlarmO2() is
// equal to it.
struct SensorRules {
    qint16 sensorKind;
    qint16 alarmO2; // -1: any
    Range warning;
    Range alarm;
    Range exposure; // STEL and TWA
};

// RulesFor takes the first row that matches. For kind 0 with full scale 100, warning may be 0 to
// 100 and alarm up to 60. Only kinds 2 and 3 allow STEL and TWA values.
const std::array<SensorRules, 6> RulesTable{{
    {0, -1, {true, {Limit::Fixed, 0}, {Limit::FullScale}}, {true, {}, {Limit::SixTenthsFullScale}}, Never},
    {1, 0, Between(18, 25), Between(18, 25), Never},
    {1, 1, Between(18, 20.9f), Between(18, 20.9f), Never},
    {1, 2, {true, {}, {Limit::CurrentAlarm}}, {true, {Limit::CurrentWarning}, {Limit::FullScale}}, Never},
    {2, -1, Between(0, 30), Between(0, 30), Between(0, 30)},
    {3, -1, Between(0, 200), Between(0, 200), Between(0, 200)},
}};

// A sensor kind or AlarmO2 value with no row gives nullptr, and AlarmRangeLimits then returns a
// default AlarmLimits.
const SensorRules* RulesFor(const clsInstrument& record) {
    const qint16 kind = SensorType(record);
    for (const auto& rules : RulesTable)
        if (rules.sensorKind == kind && (rules.alarmO2 < 0 || rules.alarmO2 == record.AlarmO2()))
            return &rules;
    return nullptr;
}

// AutoCal has no range here. Its limits come from CheckAutoCal and DescribeAutoCal.
Range RangeOf(const SensorRules& rules, GasValue kind) {
    switch (kind) {
    case GasValue::Warning:
        return rules.warning;
    case GasValue::Alarm:
        return rules.alarm;
    case GasValue::Stel:
    case GasValue::Twa:
        return rules.exposure;
    case GasValue::AutoCal:
        break;
    }
    return Never;
}

// Limits tied to the record are read when checked: with full scale 50, SixTenthsFullScale resolves
// to 30. A CurrentWarning bound moves as soon as the slot's warning value changes.
std::optional<float> Resolve(const Bound& bound, const clsInstrument& record, int slot) {
    switch (bound.limit) {
    case Limit::Open:
        return std::nullopt;
    case Limit::Fixed:
        return bound.value;
    case Limit::FullScale:
        return record.GasFullScale(slot);
    case Limit::SixTenthsFullScale:
        return static_cast<float>(0.6 * record.GasFullScale(slot));
    case Limit::CurrentWarning:
        return record.Warning(slot);
    case Limit::CurrentAlarm:
        return record.Alarm(slot);
    }
    return std::nullopt;
}

// Up to seven significant digits, so 20.9f prints as "20.9" rather than its float error digits.
QString Number(float value) {
    return QString::number(double(value), 'g', 7);
}

} // namespace

// An upper limit with no lower one is shown as starting at 0, because CheckGasValueText refuses
// negative entries before any range check.
QString DescribeAlarmLimits(const AlarmLimits& limits) {
    if (!limits.allowed) return QStringLiteral("nothing (this sensor has no such alarm point)");
    if (limits.low && limits.high) return Number(*limits.low) + QStringLiteral(" to ") + Number(*limits.high);
    if (limits.low) return QStringLiteral("at least ") + Number(*limits.low);
    if (limits.high) return QStringLiteral("0 to ") + Number(*limits.high);
    return QStringLiteral("0 or more");
}

namespace {

// Used when the slot has no warning value, meaning Warning is negative. Slot 1 gives 19.5, slot 3
// gives 25, and any other slot gives 10.
float AutoCalReference(int slot) {
    return slot == 1 ? 19.5f : slot == 3 ? 25.0f : 10.0f;
}

// Must match CheckAutoCal. For oxygen in slot 1 with no warning value, full scale 25 and AlarmO2
// 0, it shows "0 to 19.5".
QString DescribeAutoCal(const clsInstrument& record, int slot) {
    const float fullScale = record.GasFullScale(slot);
    const float warning = record.Warning(slot);
    const float point = warning >= 0 ? warning : AutoCalReference(slot);
    if (!IsOxygenGas(record.GasName(slot))) return Number(point) + QStringLiteral(" to ") + Number(fullScale);
    if (record.AlarmO2() == 2) return QStringLiteral("0 to ") + Number(fullScale);
    return QStringLiteral("0 to ") + Number(qMin(point, fullScale));
}

bool IsDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// YYMMDD in the years 2000 to 2099.
bool IsDate6(const QString& text) {
    if (text.size() != 6 || !IsDigits(text)) return false;
    return QDate(2000 + text.left(2).toInt(), text.mid(2, 2).toInt(), text.mid(4, 2).toInt()).isValid();
}

// "2359" passes and "2400" fails. The minute test refuses "1260".
bool IsTime4(const QString& text) {
    return text.size() == 4 && IsDigits(text) && text.left(2).toInt() <= 23 && text.mid(2, 2).toInt() <= 59;
}

// Fields of the commands with several fields that the factory grid shows, with their grid rows.
struct PartRule {
    int gridRow;
    SettingRule rule;
};
// These fields come from commands with several fields, so SettingTable has no row for them.
// FactorySettingRules adds them after the table rows, and because emplace keeps the first entry, a
// table row would win a shared grid row.
const PartRule PartRules[] = {
    {17, {"BumpTime", SettingFormat::Range, 5, 90, nullptr, nullptr, false, 8029}},
    {18, {"BumpThreshold", SettingFormat::Range, 10, 50, nullptr, nullptr, false, 8030}},
    {19, {"BumpFailCalTime", SettingFormat::Range, 60, 120, nullptr, nullptr, false, 8032}},
    {20, {"BumpFailAfter", SettingFormat::List, 0, 0, "Off|On", nullptr, false, 8031}},
    {27, {"UseUserPassword", SettingFormat::List, 0, 0, "Off|On", nullptr, false, 8021}},
    {28, {"UserPassword2", SettingFormat::Password, 0, 0, nullptr, nullptr, false, 8024}},
};

} // namespace

// Returns the limits with any record-dependent bounds already resolved for the slot. A missing
// rules row or a Never range gives the default result.
AlarmLimits AlarmRangeLimits(const clsInstrument& record, int slot, GasValue kind) {
    const SensorRules* rules = RulesFor(record);
    if (!rules) return {};
    const Range range = RangeOf(*rules, kind);
    if (!range.allowed) return {};
    return {true, Resolve(range.low, record, slot), Resolve(range.high, record, slot)};
}

// A negative value means no value, so the order is not checked. For model "KN" with AlarmO2 1, the
// warning must be at or above the alarm; in every other case it must be at or below.
bool CheckAlarmOrder(const clsInstrument& record, int slot) {
    const float warning = record.Warning(slot);
    const float alarm = record.Alarm(slot);
    if (warning < 0 || alarm < 0) return true;
    if (record.ModelTyp() == QLatin1String("KN") && record.AlarmO2() == 1) return warning >= alarm;
    return warning <= alarm;
}

bool CheckAlarmRange(const clsInstrument& record, int slot, float value, GasValue kind) {
    const AlarmLimits limits = AlarmRangeLimits(record, slot, kind);
    if (!limits.allowed) return false;
    if (limits.low && value < *limits.low) return false;
    if (limits.high && value > *limits.high) return false;
    return true;
}

// Slot 0 is enough here: only the allowed flag is used, and it depends on the sensor kind and
// AlarmO2, not on the slot.
bool GasValueEditable(const clsInstrument& record, GasValue kind) {
    return kind == GasValue::AutoCal || AlarmRangeLimits(record, 0, kind).allowed;
}

bool IsOxygenGas(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed == QLatin1String("O2") || trimmed == QLatin1String("OXY");
}

// A negative value means no value and is accepted. For a non-oxygen gas with warning 5, any value
// from 5 upward passes. For oxygen with AlarmO2 2, any value passes while full scale is non-zero.
bool CheckAutoCal(const clsInstrument& record, int slot, float value) {
    if (value < 0) return true;
    const float reference = AutoCalReference(slot);
    const float warning = record.Warning(slot);
    if (!IsOxygenGas(record.GasName(slot))) return warning >= 0 ? value >= warning : value >= reference;
    if (record.AlarmO2() == 2) return record.GasFullScale(slot) != 0;
    return warning >= 0 ? value <= warning : value <= reference;
}

// Returns the value to store, or nothing with the reason in why (why may be null). The order is:
// empty text, parsing, negative values, AutoCal limits, rounding to the slot's resolution, then
// the alarm range.
std::optional<float> CheckGasValueText(const clsInstrument& record, int slot, GasValue kind,
                                       const QString& text, QString* why) {
    const auto refuse = [why](const QString& reason) -> std::optional<float> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const QString trimmed = text.trimmed();
    const float fullScale = record.GasFullScale(slot);
    const QString autoCalRange = DescribeAutoCal(record, slot) + QStringLiteral(", or empty for no value");

    if (trimmed.isEmpty()) {
        // Only the calibration gas may be left without a value; an alarm point the instrument
        // must hold is never sent as "no value".
        if (kind == GasValue::AutoCal) return NoDataValue;
        return refuse(QStringLiteral("a value is required: ") +
                      DescribeAlarmLimits(AlarmRangeLimits(record, slot, kind)));
    }
    const auto parsed = ParseDecimal(trimmed);
    const QString allowed =
        kind == GasValue::AutoCal ? autoCalRange : DescribeAlarmLimits(AlarmRangeLimits(record, slot, kind));
    if (!parsed) return refuse(QStringLiteral("not a number; allowed ") + allowed);
    const auto entered = static_cast<float>(*parsed);
    // Rounding would turn a negative concentration into 0 and let it pass.
    if (entered < 0) return refuse(QStringLiteral("allowed ") + allowed);
    // AutoCal is checked against full scale and CheckAutoCal before rounding. Alarm values are
    // checked only after rounding.
    if (kind == GasValue::AutoCal && (entered > fullScale || !CheckAutoCal(record, slot, entered)))
        return refuse(QStringLiteral("allowed ") + allowed);

    float rounded = entered;
    // A slot without a resolution step keeps the value as typed instead of collapsing it to 0.
    if (record.GasDesit(slot) > 0) {
        try {
            rounded = RoundToDigit(entered, record.GasDesit(slot));
        } catch (const std::overflow_error&) {
            return refuse(QStringLiteral("allowed ") + allowed);
        }
    }
    // The rounded number is checked, so the value that passes is the exact one returned and
    // stored.
    if (kind != GasValue::AutoCal && !CheckAlarmRange(record, slot, rounded, kind))
        return refuse(QStringLiteral("allowed ") + allowed);
    return rounded;
}

// Field 0 takes up to 20 characters; every other identity field takes up to 16.
int IdentityMaxLength(int field) {
    return field == 0 ? 20 : 16;
}

// IsIdentityChar lets Backspace through for key filtering, so this whole-text check refuses it
// separately.
bool ValidIdentityText(int field, const QString& text) {
    if (text.size() > IdentityMaxLength(field)) return false;
    for (const QChar c : text)
        if (c == QChar(8) || !IsIdentityChar(c)) return false;
    return true;
}

// Built once. The map orders the rules by grid row. Each table row's property and model replace
// those in its rule, and the row's comparison caption fills in when the rule has none.
const std::vector<SettingRule>& FactorySettingRules() {
    static const std::vector<SettingRule> rules = [] {
        std::map<int, SettingRule> byRow;
        for (const SettingTable::Row& row : SettingTable::Rows()) {
            if (row.gridRow == 0) continue;
            SettingRule rule = row.rule;
            rule.property = row.property;
            rule.model = row.model;
            if (rule.caption == 0) rule.caption = row.caption;
            byRow.emplace(row.gridRow, rule);
        }
        for (const PartRule& part : PartRules)
            byRow.emplace(part.gridRow, part.rule);
        std::vector<SettingRule> out;
        for (const auto& [gridRow, rule] : byRow)
            out.push_back(rule);
        return out;
    }();
    return rules;
}

// The match ignores letter case, and the first rule in grid order is returned.
const SettingRule* FindSettingRule(const QString& property) {
    for (const SettingRule& rule : FactorySettingRules())
        if (property.compare(QLatin1String(rule.property), Qt::CaseInsensitive) == 0) return &rule;
    return nullptr;
}

QStringList SettingItems(const SettingRule& rule) {
    return rule.items ? QString::fromLatin1(rule.items).split(QLatin1Char('|')) : QStringList();
}

// Returns the text to send, or nothing when the input is refused. Text that is empty or only
// blanks is always refused.
std::optional<QString> CheckSettingText(const SettingRule& rule, const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    switch (rule.format) {
    case SettingFormat::None:
        return std::nullopt;
    case SettingFormat::Range: {
        // Nine digits at most keep the number within int; longer texts are out of range anyway.
        if (!IsDigits(text) || text.size() > 9) return std::nullopt;
        // The text is not trimmed, so " 7" is refused. "007" within the limits comes back as "7".
        const int value = text.toInt();
        if (value < rule.min || value > rule.max) return std::nullopt;
        return QString::number(value);
    }
    // With "Off|On", the input "on" gives "1". The position "1" also gives "1", while "2" and
    // "001" are refused.
    case SettingFormat::List: {
        const QStringList items = SettingItems(rule);
        const QString trimmed = text.trimmed();
        for (int i = 0; i < items.size(); ++i)
            if (trimmed.compare(items[i], Qt::CaseInsensitive) == 0) return QString::number(i);
        if (IsDigits(trimmed) && trimmed.size() <= 2 && trimmed.toInt() < items.size())
            return QString::number(trimmed.toInt());
        return std::nullopt;
    }
    // At most 10 identity characters, without Backspace. The result is upper-cased, so "ab-1"
    // gives "AB-1".
    case SettingFormat::SpecNo:
        if (text.size() > 10) return std::nullopt;
        for (const QChar c : text)
            if (!IsIdentityChar(c) || c.unicode() == 8) return std::nullopt;
        return text.toUpper();
    // "2402301230" has the impossible date 30 February, so it gives "0000001230". "2402291230" is
    // returned unchanged.
    case SettingFormat::Awakening: {
        if (text.size() != 10 || !IsTime4(text.mid(6))) return std::nullopt;
        if (!IsDigits(text.left(6))) return std::nullopt;
        // An impossible date switches the awakening date off but keeps the time as typed.
        return (IsDate6(text.left(6)) ? text.left(6) : QStringLiteral("000000")) + text.mid(6);
    }
    case SettingFormat::SensorDate:
        return IsDate6(text) ? std::optional<QString>(text) : std::nullopt;
    case SettingFormat::Password:
        // Exactly four digits, with no trimming, so " 123" is refused.
        return text.size() == 4 && IsDigits(text) ? std::optional<QString>(text) : std::nullopt;
    }
    return std::nullopt;
}

// The text shown to explain CheckSettingText's rule. For "Off|On" it gives "0 (Off), 1 (On)", and
// for Range 5 to 90 it gives "5 to 90".
QString DescribeSetting(const SettingRule& rule) {
    switch (rule.format) {
    case SettingFormat::None:
        return {};
    case SettingFormat::Range:
        return QStringLiteral("%1 to %2").arg(rule.min).arg(rule.max);
    case SettingFormat::List: {
        const QStringList items = SettingItems(rule);
        QStringList described;
        for (int i = 0; i < items.size(); ++i)
            described << QStringLiteral("%1 (%2)").arg(i).arg(items[i]);
        return described.join(QStringLiteral(", "));
    }
    case SettingFormat::SpecNo:
        return QStringLiteral("up to 10 of A-Z, 0-9, blank, '*', '-'");
    case SettingFormat::Awakening:
        return QStringLiteral("YYMMDDhhmm");
    case SettingFormat::SensorDate:
        return QStringLiteral("YYMMDD, a real date");
    case SettingFormat::Password:
        return QStringLiteral("exactly 4 digits");
    }
    return {};
}

} // namespace ValueChecks
