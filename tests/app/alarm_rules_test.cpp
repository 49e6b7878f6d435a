// Range, order and calibration-concentration rules of the gas values, per sensor kind.
#include "app/alarm_rules.h"
#include "app_support.h"
#include "model/datetime.h"

#include <gtest/gtest.h>

namespace {

// One row of the range table: the model, gas and oxygen alarm type of a record, the value checked
// for gas slot 0, the kind of limit, and the answer CheckAlarmRange must give.
struct RangeCase {
    const char* model;
    const char* gas;
    qint16 alarmO2;
    float value;
    AlarmKind kind;
    bool valid;
};

// Builds a record with one enabled gas in slot 0 through FillGas. Oxygen gets VOL%, full scale 40,
// step 0.1, one decimal, warning 19.5 and alarm 18. Any other gas gets ppm, full scale 100, step
// 1, no decimals, warning 10 and alarm 50.
clsInstrument Record(const char* model, const char* gas, qint16 alarmO2) {
    clsInstrument r;
    const QString name = QString::fromLatin1(gas);
    const bool oxygen = name == QLatin1String("O2");
    FillGas(r, QString::fromLatin1(model), name, oxygen ? QStringLiteral("VOL%") : QStringLiteral("ppm"),
            oxygen ? 40 : 100, oxygen ? 0.1f : 1, oxygen ? 1 : 0, oxygen ? 19.5f : 10, oxygen ? 18 : 50);
    // The oxygen alarm type is set last, so the same gas values can be checked under each type.
    r.setAlarmO2(alarmO2);
    return r;
}

} // namespace

TEST(AlarmRules, RangePerSensorKind) {
    // Combustible rows check the 60 % and 100 % bounds on both sides, and that a STEL limit is
    // refused. Oxygen rows depend on the type. Under type 2 the warning may reach the alarm of 18
    // but not 18.5, and the alarm must lie between the warning of 19.5 and full scale 40, so 19
    // fails. Type 3 and a TWA value are refused. An unknown model refuses everything.
    const RangeCase cases[] = {
        // combustible, full scale 100: alarm up to 60 % of full scale, warning up to full scale
        {"KM", "CH4", 0, 60, AlarmKind::Alarm, true},
        {"KM", "CH4", 0, 61, AlarmKind::Alarm, false},
        {"KM", "CH4", 0, 100, AlarmKind::Warning, true},
        {"KM", "CH4", 0, 101, AlarmKind::Warning, false},
        {"KM", "CH4", 0, 5, AlarmKind::Stel, false},
        // oxygen by alarm type
        {"KN", "O2", 0, 25, AlarmKind::Warning, true},
        {"KN", "O2", 0, 17.9f, AlarmKind::Alarm, false},
        {"KN", "O2", 1, 21, AlarmKind::Warning, false},
        {"KN", "O2", 1, 20.9f, AlarmKind::Warning, true},
        {"KN", "O2", 2, 18, AlarmKind::Warning, true}, // not above the current alarm (18)
        {"KN", "O2", 2, 18.5f, AlarmKind::Warning, false},
        {"KN", "O2", 2, 40, AlarmKind::Alarm, true}, // from the warning up to full scale
        {"KN", "O2", 2, 19, AlarmKind::Alarm, false},
        {"KN", "O2", 3, 20, AlarmKind::Warning, false},
        {"KN", "O2", 1, 10, AlarmKind::Twa, false},
        // toxic sensors
        {"KR", "H2S", 1, 30, AlarmKind::Stel, true},
        {"KR", "H2S", 1, 31, AlarmKind::Stel, false},
        {"KR", "CO", 1, 200, AlarmKind::Twa, true},
        {"KR", "CO", 1, 201, AlarmKind::Alarm, false},
        {"KR", "CO", 1, -1, AlarmKind::Warning, false},
        // unknown model
        {"XX", "CH4", 0, 10, AlarmKind::Warning, false},
    };
    for (const auto& c : cases) {
        const clsInstrument r = Record(c.model, c.gas, c.alarmO2);
        // The message names the failing row, because the loop would otherwise report only a bare
        // mismatch.
        EXPECT_EQ(CheckAlarmRange(r, 0, c.value, c.kind), c.valid)
            << c.model << " " << c.gas << " AlarmO2 " << c.alarmO2 << " value " << c.value << " kind "
            << int(c.kind);
    }
}

TEST(AlarmRules, OrderFollowsOxygenAlarmDirection) {
    // For methane, a warning of 60 above an alarm of 50 breaks the rising order.
    clsInstrument r = Record("KM", "CH4", 0);
    r.setWarning(0, 60);
    r.setAlarm(0, 50);
    EXPECT_FALSE(CheckAlarmOrder(r, 0));
    // With -101 standing for "no value", an order check with one side missing passes.
    r.setWarning(0, -101); // no value on one side always passes
    EXPECT_TRUE(CheckAlarmOrder(r, 0));

    clsInstrument o2 = Record("KN", "O2", 1);
    o2.setWarning(0, 19.5f);
    o2.setAlarm(0, 18);
    // Oxygen type 1 falls, so a warning of 19.5 above an alarm of 18 is valid. Switching to type 0
    // makes the same pair invalid.
    EXPECT_TRUE(CheckAlarmOrder(o2, 0));
    o2.setAlarmO2(0); // rising alarms: warning must not be above alarm
    EXPECT_FALSE(CheckAlarmOrder(o2, 0));
}

TEST(AlarmRules, AutoCalAgainstWarning) {
    clsInstrument r = Record("KM", "CH4", 0); // warning 10
    // With a methane warning of 10, a calibration concentration of 5 is refused and 50 passes.
    // -101, meaning no concentration, also passes.
    EXPECT_FALSE(CheckAutoCal(r, 0, 5));
    EXPECT_TRUE(CheckAutoCal(r, 0, 50));
    EXPECT_TRUE(CheckAutoCal(r, 0, -101));
    r.setWarning(0, -101); // no warning: the reference 10 for slot 0
    // With no warning set, slot 0 is checked against 10, so 9 is still refused.
    EXPECT_FALSE(CheckAutoCal(r, 0, 9));

    clsInstrument o2 = Record("KN", "O2", 1); // warning 19.5
    EXPECT_TRUE(CheckAutoCal(o2, 0, 0));
    // Under oxygen type 1 with a warning of 19.5, a concentration of 0 passes and 20 is refused.
    // Under type 2, 20 passes.
    EXPECT_FALSE(CheckAutoCal(o2, 0, 20));
    o2.setAlarmO2(2);
    EXPECT_TRUE(CheckAutoCal(o2, 0, 20));
}

TEST(AlarmRules, IdentityTexts) {
    // Field 0 takes up to 20 characters, and fields 1 and 2 take up to 16. Letters, digits, '-',
    // '*' and space are accepted, while '#' and '_' are refused.
    EXPECT_TRUE(ValidIdentityText(0, QStringLiteral("AB-12*x 9")));
    EXPECT_TRUE(ValidIdentityText(0, QString(20, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(0, QString(21, QLatin1Char('A'))));
    EXPECT_TRUE(ValidIdentityText(1, QString(16, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(2, QString(17, QLatin1Char('A'))));
    EXPECT_FALSE(ValidIdentityText(1, QStringLiteral("A#")));
    EXPECT_FALSE(ValidIdentityText(1, QStringLiteral("A_")));
}

TEST(AlarmRules, DueDateColour) {
    // The clock is pinned to noon on 1 June 2024 so that due dates counted from 1 May land on
    // known sides of today.
    SetClock([] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0)); });
    const DateTime calibrated = ToDateTime(2024, 5, 1);
    EXPECT_EQ(DueDateColour(calibrated, 20, 5), QColor(255, 0, 0));   // due 21 May: past
    EXPECT_EQ(DueDateColour(calibrated, 33, 5), QColor(255, 128, 0)); // due 3 June: within 5 days
    EXPECT_EQ(DueDateColour(calibrated, 90, 5), QColor(0, 0, 0));
    // A calibration date of -101, meaning none, gives black whatever the interval.
    EXPECT_EQ(DueDateColour(-101, 0, 5), QColor(0, 0, 0));
    // The real clock is restored so later tests do not see the fixed date.
    SetClock({});
}
