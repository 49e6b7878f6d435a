// The value rules shared by the window's grids and km17ctl, per sensor kind and per setting.
#include "model/instrument.h"
#include "model/reading.h"
#include "model/value_checks.h"

#include <gtest/gtest.h>
#include <optional>

using namespace ValueChecks;

namespace {

// Holds one gas slot's settings in the order Record applies them, with alarmO2 selecting the
// oxygen alarm type.
struct Gas {
    const char* model;
    const char* name;
    float fullScale;
    float step;
    qint16 decimals;
    float warning;
    float alarm;
    qint16 alarmO2;
};

// Builds an instrument with slot 0 enabled and filled, and every check below reads slot 0.
clsInstrument Record(const Gas& g) {
    clsInstrument r;
    r.setModelTyp(QLatin1String(g.model));
    r.setGasEnabled(0, true);
    r.setGasName(0, QLatin1String(g.name));
    r.setGasFullScale(0, g.fullScale);
    r.setGasDesit(0, g.step);
    r.setGasPoint(0, g.decimals);
    r.setWarning(0, g.warning);
    r.setAlarm(0, g.alarm);
    r.setAlarmO2(g.alarmO2);
    return r;
}

// The model code picks the sensor kind, and with it the rule set, as in SensorType. Unknown has a
// gas name but an unrecognised model, and NoStep has a zero resolution step.
const Gas Combustible{"KM", "CH4", 100, 1, 0, 10, 50, 0};
const Gas OxygenFalling{"KN", "O2", 40, 0.1f, 1, 19.5f, 18, 1};
const Gas Sulfide{"KR", "H2S", 100, 0.5f, 1, 10, 30, 0};
const Gas Monoxide{"KR", "CO", 100, 1, 0, 10, 50, 0};
const Gas Unknown{"XX", "CH4", 100, 1, 0, 10, 50, 0};
const Gas NoStep{"KM", "CH4", 100, 0, 0, 10, 50, 0};

struct RangeCase {
    const Gas* gas;
    qint16 alarmO2;
    GasValue kind;
    float value;
    bool valid;
};

class AlarmRange : public ::testing::TestWithParam<RangeCase> {};

// The case's alarm type overrides the one in the Gas record, so a single oxygen record covers
// types 0 to 3.
TEST_P(AlarmRange, PerSensorKind) {
    const RangeCase& c = GetParam();
    clsInstrument r = Record(*c.gas);
    r.setAlarmO2(c.alarmO2);
    EXPECT_EQ(CheckAlarmRange(r, 0, c.value, c.kind), c.valid)
        << c.gas->model << " " << c.gas->name << " AlarmO2 " << c.alarmO2 << " value " << c.value << " kind "
        << int(c.kind);
}

// Type 1 caps the oxygen warning below 21. Type 2 allows a warning only up to the alarm of 18 and
// an alarm from the warning up to the full scale of 40. Type 3 refuses a warning of 20.
// Combustible slots take no STEL, and the unknown model refuses even a warning of 10.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AlarmRange,
    ::testing::Values(
        // combustible, full scale 100: alarm up to 60 % of full scale, warning up to full scale
        RangeCase{&Combustible, 0, GasValue::Alarm, 60, true},
        RangeCase{&Combustible, 0, GasValue::Alarm, 61, false},
        RangeCase{&Combustible, 0, GasValue::Warning, 100, true},
        RangeCase{&Combustible, 0, GasValue::Warning, 101, false},
        RangeCase{&Combustible, 0, GasValue::Stel, 5, false},
        // oxygen by alarm type (warning 19.5, alarm 18, full scale 40)
        RangeCase{&OxygenFalling, 0, GasValue::Warning, 25, true},
        RangeCase{&OxygenFalling, 0, GasValue::Alarm, 17.9f, false},
        RangeCase{&OxygenFalling, 1, GasValue::Warning, 21, false},
        RangeCase{&OxygenFalling, 1, GasValue::Warning, 20.9f, true},
        RangeCase{&OxygenFalling, 2, GasValue::Warning, 18, true}, // not above the current alarm
        RangeCase{&OxygenFalling, 2, GasValue::Warning, 18.5f, false},
        RangeCase{&OxygenFalling, 2, GasValue::Alarm, 40, true}, // from the warning up to full scale
        RangeCase{&OxygenFalling, 2, GasValue::Alarm, 19, false},
        RangeCase{&OxygenFalling, 3, GasValue::Warning, 20, false},
        RangeCase{&OxygenFalling, 1, GasValue::Twa, 10, false},
        // toxic sensors
        RangeCase{&Sulfide, 1, GasValue::Stel, 30, true}, RangeCase{&Sulfide, 1, GasValue::Stel, 31, false},
        RangeCase{&Monoxide, 1, GasValue::Twa, 200, true},
        RangeCase{&Monoxide, 1, GasValue::Alarm, 201, false},
        RangeCase{&Monoxide, 1, GasValue::Warning, -1, false},
        RangeCase{&Unknown, 0, GasValue::Warning, 10, false}));

// A cell is editable only when some value would pass. Combustible STEL and the warning under
// oxygen type 3 have no passing value.
TEST(AlarmRange, CellsWithoutAnyValidValueAreNotEditable) {
    EXPECT_FALSE(GasValueEditable(Record(Combustible), GasValue::Stel));
    EXPECT_TRUE(GasValueEditable(Record(Combustible), GasValue::AutoCal));
    EXPECT_TRUE(GasValueEditable(Record(Sulfide), GasValue::Twa));
    clsInstrument oxygen = Record(OxygenFalling);
    oxygen.setAlarmO2(3);
    EXPECT_FALSE(GasValueEditable(oxygen, GasValue::Warning));
}

struct GasCase {
    const Gas* gas;
    GasValue kind;
    const char* text;
    std::optional<float> stored;
};

class GasValueText : public ::testing::TestWithParam<GasCase> {};

// A refused text must come with a non-empty reason, and an accepted one is returned already
// rounded to the step.
TEST_P(GasValueText, AcceptsAndRoundsOrRefuses) {
    const GasCase& c = GetParam();
    const clsInstrument record = Record(*c.gas);
    QString why;
    const auto stored = CheckGasValueText(record, 0, c.kind, QLatin1String(c.text), &why);
    ASSERT_EQ(stored.has_value(), c.stored.has_value()) << c.text;
    if (stored)
        EXPECT_FLOAT_EQ(*stored, *c.stored) << c.text;
    else
        EXPECT_FALSE(why.isEmpty()) << c.text;
}

// 10.4 with a step of 1 becomes 10, and 15.2 with a step of 0.5 becomes 15 because 30.4 steps
// round to 30. An AutoCal of 5 is refused against the warning of 10, and blank AutoCal text means
// NoDataValue.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GasValueText,
    ::testing::Values(GasCase{&Combustible, GasValue::Alarm, "61", std::nullopt},
                      GasCase{&Combustible, GasValue::Alarm, "60", 60.0f},
                      GasCase{&Combustible, GasValue::Warning, "101", std::nullopt},
                      GasCase{&Combustible, GasValue::Warning, "10.4", 10.0f},
                      // Rounding must not turn a negative concentration into an accepted 0.
                      GasCase{&Combustible, GasValue::Warning, "-5", std::nullopt},
                      GasCase{&Combustible, GasValue::Warning, "-0.4", std::nullopt},
                      // An alarm point without a lower limit still refuses a negative value.
                      GasCase{&Combustible, GasValue::Alarm, "-5", std::nullopt},
                      GasCase{&Combustible, GasValue::Warning, "", std::nullopt},
                      GasCase{&Combustible, GasValue::Warning, "1O", std::nullopt},
                      GasCase{&Combustible, GasValue::Stel, "5", std::nullopt},
                      GasCase{&Combustible, GasValue::AutoCal, "5", std::nullopt},
                      GasCase{&Combustible, GasValue::AutoCal, "50", 50.0f},
                      GasCase{&Combustible, GasValue::AutoCal, "101", std::nullopt},
                      GasCase{&Combustible, GasValue::AutoCal, " ", NoDataValue},
                      GasCase{&OxygenFalling, GasValue::Warning, "21", std::nullopt},
                      GasCase{&OxygenFalling, GasValue::Warning, "20.9", 20.9f},
                      GasCase{&Sulfide, GasValue::Stel, "31", std::nullopt},
                      GasCase{&Sulfide, GasValue::Stel, "15.2", 15.0f},
                      // Without a resolution step the value stays as typed instead of becoming 0.
                      GasCase{&NoStep, GasValue::Warning, "12.5", 12.5f}));

// The reason text carries the bounds, here 0 to 100 for a combustible warning with a full scale of
// 100.
TEST(GasValueText, RefusalNamesTheAllowedRange) {
    QString why;
    EXPECT_FALSE(CheckGasValueText(Record(Combustible), 0, GasValue::Warning, QStringLiteral("101"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("0 to 100"))) << why.toStdString();
}

TEST(AlarmOrder, FallingOxygenAlarmsReverseTheOrder) {
    clsInstrument r = Record(Combustible);
    r.setWarning(0, 60);
    EXPECT_FALSE(CheckAlarmOrder(r, 0)); // warning above alarm
    r.setWarning(0, NoDataValue);
    EXPECT_TRUE(CheckAlarmOrder(r, 0)); // no value on one side always passes

    clsInstrument o2 = Record(OxygenFalling);
    EXPECT_TRUE(CheckAlarmOrder(o2, 0)); // 19.5 above 18
    o2.setAlarmO2(0);
    EXPECT_FALSE(CheckAlarmOrder(o2, 0));
}

// AutoCal must be at least the warning point, or NoDataValue. For oxygen under type 1 the bound
// flips to at most the warning of 19.5, and type 2 accepts 20.
TEST(AutoCal, AgainstTheWarningPoint) {
    clsInstrument r = Record(Combustible); // warning 10
    EXPECT_FALSE(CheckAutoCal(r, 0, 5));
    EXPECT_TRUE(CheckAutoCal(r, 0, 50));
    EXPECT_TRUE(CheckAutoCal(r, 0, NoDataValue));
    r.setWarning(0, NoDataValue); // no warning: the reference 10 for slot 0
    EXPECT_FALSE(CheckAutoCal(r, 0, 9));

    clsInstrument o2 = Record(OxygenFalling); // warning 19.5
    EXPECT_TRUE(CheckAutoCal(o2, 0, 0));
    EXPECT_FALSE(CheckAutoCal(o2, 0, 20));
    o2.setAlarmO2(2);
    EXPECT_TRUE(CheckAutoCal(o2, 0, 20));
}

// Field 0 allows 20 characters, and fields 1 and 2 allow 16. Characters outside the identity set,
// such as '#' or '_', are refused.
TEST(IdentityText, LengthsAndCharacters) {
    EXPECT_TRUE(ValidIdentityText(0, QStringLiteral("AB-12*x 9")));
    EXPECT_TRUE(ValidIdentityText(0, QString(20, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(0, QString(21, QLatin1Char('A'))));
    EXPECT_TRUE(ValidIdentityText(1, QString(16, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(1, QString(17, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(2, QString(17, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(2, QStringLiteral("AB#")));
    EXPECT_FALSE(ValidIdentityText(1, QStringLiteral("A_")));
    EXPECT_TRUE(ValidIdentityText(2, QStringLiteral("A *-9")));
}

struct SettingCase {
    const char* property;
    const char* text;
    const char* stored; // nullptr: refused
};

class SettingText : public ::testing::TestWithParam<SettingCase> {};

// Property names resolve to a rule regardless of case, as "se" shows. CheckSettingText returns the
// text to store, or nothing when the text is refused.
TEST_P(SettingText, FollowsTheFactoryGrid) {
    const SettingCase& c = GetParam();
    const SettingRule* rule = FindSettingRule(QLatin1String(c.property));
    ASSERT_NE(rule, nullptr) << c.property;
    const auto stored = CheckSettingText(*rule, QLatin1String(c.text));
    if (c.stored)
        EXPECT_EQ(stored.value_or(QStringLiteral("<refused>")), QLatin1String(c.stored))
            << c.property << c.text;
    else
        EXPECT_FALSE(stored.has_value()) << c.property << " " << c.text;
}

// Choice rows accept their display text and store a number, so "On", "can't use", "Latch" and
// "L-LL" all become "1". SpecNo is stored in upper case, numeric rows keep to their range, and the
// password needs four digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingText,
    ::testing::Values(SettingCase{"SE", "120", "120"}, SettingCase{"SE", "121", nullptr},
                      SettingCase{"se", "1a", nullptr}, SettingCase{"CalLimit", "365", "365"},
                      SettingCase{"CalLimit", "0", nullptr}, SettingCase{"CalLimit", "366", nullptr},
                      SettingCase{"JH", "2302301230", "0000001230"}, SettingCase{"JH", "2401011260", nullptr},
                      SettingCase{"SensorDate", "240229", "240229"},
                      SettingCase{"SensorDate", "230229", nullptr},
                      SettingCase{"UserPassword2", "123", nullptr},
                      SettingCase{"UserPassword2", "0042", "0042"}, SettingCase{"JW", "On", "1"},
                      SettingCase{"CalCheck", "can't use", "1"}, SettingCase{"AlarmMode", "Latch", "1"},
                      SettingCase{"AlarmMode", "2", nullptr}, SettingCase{"AlarmO2", "L-LL", "1"},
                      // A date part that is not digits is refused rather than switched off.
                      SettingCase{"JH", "2a01011230", nullptr}, SettingCase{"SpecNo", "ab-1", "AB-1"}));

} // namespace
