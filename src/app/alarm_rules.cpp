// Range rules of the gas values, written as one table per sensor kind.
#include "app/alarm_rules.h"

#include "model/instrument.h"
#include "model/reading.h"
#include "model/validators.h"

#include <array>
#include <optional>

namespace {

// One end of an allowed range.
enum class Limit { Open, Fixed, FullScale, SixTenthsFullScale, CurrentWarning, CurrentAlarm };

// With Open the value is ignored. With Fixed it is the limit itself. The other kinds read the
// limit from the record when the check runs.
struct Bound {
    Limit limit = Limit::Open;
    float value = 0.0f;
};

struct Range {
    bool valid = false; // false: no value of this kind is ever accepted
    Bound low;
    Bound high;
};

// Never marks a kind of value that is never editable. Between is a fixed range that includes both
// ends.
constexpr Range Never{};
constexpr Range Between(float low, float high) {
    return {true, {Limit::Fixed, low}, {Limit::Fixed, high}};
}

// alarmO2 chooses among rows of the same sensor kind by the record's AlarmO2 setting.
struct SensorRules {
    qint16 sensorKind;
    qint16 alarmO2; // -1: any
    Range warning;
    Range alarm;
    Range exposure; // STEL and TWA
};

// Rows are searched in order and the first match wins. Example for kind 0 with a full scale of
// 100: the warning may be 0 to 100, the alarm at most 60 with no lower limit, and no STEL or TWA
// is allowed.
const std::array<SensorRules, 6> RulesTable{{
    {0, -1, {true, {Limit::Fixed, 0}, {Limit::FullScale}}, {true, {}, {Limit::SixTenthsFullScale}}, Never},
    {1, 0, Between(18, 25), Between(18, 25), Never},
    {1, 1, Between(18, 20.9f), Between(18, 20.9f), Never},
    {1, 2, {true, {}, {Limit::CurrentAlarm}}, {true, {Limit::CurrentWarning}, {Limit::FullScale}}, Never},
    {2, -1, Between(0, 30), Between(0, 30), Between(0, 30)},
    {3, -1, Between(0, 200), Between(0, 200), Between(0, 200)},
}};

// An unknown kind, or a kind 1 record whose AlarmO2 is not 0, 1 or 2, finds no row. Every range
// check on such a record then fails.
const SensorRules* RulesFor(const clsInstrument& record) {
    const qint16 kind = SensorType(record);
    for (const auto& rules : RulesTable)
        if (rules.sensorKind == kind && (rules.alarmO2 < 0 || rules.alarmO2 == record.AlarmO2()))
            return &rules;
    return nullptr;
}

// STEL and TWA share one range.
Range RangeOf(const SensorRules& rules, AlarmKind kind) {
    switch (kind) {
    case AlarmKind::Warning:
        return rules.warning;
    case AlarmKind::Alarm:
        return rules.alarm;
    default:
        return rules.exposure;
    }
}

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
    // Reached only by a value outside the enum, which then acts as no limit.
    return std::nullopt;
}

bool IsOxygenName(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed == QLatin1String("O2") || trimmed == QLatin1String("OXY");
}

} // namespace

bool CheckAlarmOrder(const clsInstrument& record, int slot) {
    const float warning = record.Warning(slot);
    const float alarm = record.Alarm(slot);
    // A negative value counts as missing.
    if (warning < 0 || alarm < 0) return true;
    // For a KN model with AlarmO2 1 the order is reversed: a warning of 19.5 over an alarm of 18
    // passes.
    if (record.ModelTyp() == QLatin1String("KN") && record.AlarmO2() == 1) return warning >= alarm;
    return warning <= alarm;
}

// Both ends are inclusive, and an Open end skips its test. For example, kind 1 with AlarmO2 2
// takes an alarm from the current warning up to full scale.
bool CheckAlarmRange(const clsInstrument& record, int slot, float value, AlarmKind kind) {
    const SensorRules* rules = RulesFor(record);
    if (!rules) return false;
    const Range range = RangeOf(*rules, kind);
    if (!range.valid) return false;
    if (const auto low = Resolve(range.low, record, slot); low && value < *low) return false;
    if (const auto high = Resolve(range.high, record, slot); high && value > *high) return false;
    return true;
}

// This uses the same table as the range check, so a read-only cell and a refused value always
// agree.
bool AlarmKindEditable(const clsInstrument& record, AlarmKind kind) {
    const SensorRules* rules = RulesFor(record);
    return rules && RangeOf(*rules, kind).valid;
}

bool CheckAutoCal(const clsInstrument& record, int slot, float value) {
    if (value < 0) return true;
    // The fallback when no warning point is set: 19.5 for slot 1, 25 for slot 3 and 10 for every
    // other slot.
    const float reference = slot == 1 ? 19.5f : slot == 3 ? 25.0f : 10.0f;
    const float warning = record.Warning(slot);
    // Gases not named O2 or OXY must be calibrated at or above the warning, or the reference when
    // no warning is set. For example, a slot 2 gas with no warning needs at least 10.
    if (!IsOxygenName(record.GasName(slot))) return warning >= 0 ? value >= warning : value >= reference;
    // With AlarmO2 2 the concentration itself is not checked; only a nonzero full scale for the
    // slot is required.
    if (record.AlarmO2() == 2) return record.GasFullScale(slot) != 0;
    return warning >= 0 ? value <= warning : value <= reference;
}

int IdentityMaxLength(int field) {
    return field == 0 ? 20 : 16;
}

// Backspace is refused on its own, in addition to the IsIdentityChar test. Empty text passes.
bool ValidIdentityText(int field, const QString& text) {
    if (text.size() > IdentityMaxLength(field)) return false;
    for (const QChar c : text)
        if (c == QChar(8) || !IsIdentityChar(c)) return false;
    return true;
}

// remaining counts the days left, since it is compared with warningDays. With 3 days left and
// warningDays 7 the date is orange; half a day past due it is red.
QColor DueDateColour(DateTime date, int days, int warningDays) {
    if (!IsRealDate(date)) return QColor(0, 0, 0);
    const double remaining = date + days - Now();
    if (remaining < 0) return QColor(255, 0, 0);
    if (remaining < warningDays) return QColor(255, 128, 0);
    return QColor(0, 0, 0);
}
