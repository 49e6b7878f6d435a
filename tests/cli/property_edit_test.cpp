// set's assignments: which properties may be changed, each value checked against the instrument,
// and exactly the changed properties left for the write.
#include "cli/cli_options.h"
#include "cli/property_edit.h"
#include "model/instrument.h"
#include "session/write_guard.h"
#include "support/combustible_record.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

// The message of the Failure that applying the assignments throws; empty when none is thrown.
QString Refusal(clsInstrument& record, const QStringList& arguments) {
    try {
        ApplyAssignments(record, ParseAssignments(arguments));
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.status, ExitUsage);
        return failure.message;
    }
    return {};
}

TEST(SetAssignments, MalformedUnknownAndReadOnlyNamesAreUsageErrors) {
    const struct {
        QStringList arguments;
        const char* mentions;
    } cases[] = {
        {{"Warning"}, "NAME=VALUE"},
        {{"Bogus=1"}, "unknown property \"Bogus\""},
        {{"ModelTyp=KN"}, "ModelTyp cannot be set"},
        {{"SpecNo=X1"}, "SpecNo cannot be set"},
        {{"Warning=1", "warning=2"}, "Warning is given twice"},
    };
    for (const auto& c : cases) {
        try {
            ParseAssignments(c.arguments);
            ADD_FAILURE() << c.arguments.join(' ').toStdString() << " was accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.status, ExitUsage);
            EXPECT_TRUE(failure.message.contains(QLatin1String(c.mentions))) << failure.message.toStdString();
        }
    }
}

TEST(SetAssignments, StoresCheckedValuesAndFlagsOnlyThose) {
    clsInstrument record = Combustible();
    EXPECT_EQ(Refusal(record, {"warning=20", "ALARM=40.4", "userid=ab-1", "Intervals=300", "AutoZero=on"}),
              "");
    EXPECT_FLOAT_EQ(record.Warning(0), 20);
    EXPECT_FLOAT_EQ(record.Alarm(0), 40); // rounded to the resolution step
    EXPECT_EQ(record.UserID(), "AB-1");
    EXPECT_EQ(record.Intervals(), 300);
    EXPECT_EQ(record.AutoZero(), 1);
    EXPECT_EQ(session::PendingWrites(record),
              QStringList({"UserID", "Warning", "Alarm", "Intervals", "AutoZero"}));
}

TEST(SetAssignments, RefusalsNamePropertyValueAndWhatIsAllowed) {
    const struct {
        QStringList arguments;
        const char* mentions;
    } cases[] = {
        {{"Warning=101"}, "Warning=101 refused: allowed 0 to 100"},
        // Checked against the alarm as it stands: the warning may not pass it.
        {{"Warning=55"}, "must not be above the alarm"},
        {{"UserID=AB#"}, "UserID=AB# refused"},
        {{"SerialNo=" + QString(21, 'A')}, "up to 20"},
        {{"Intervals=45"}, "10, 20, 30, 60, 180, 300, 600"},
        {{"CalLimit=366"}, "CalLimit=366 refused: allowed 1 to 365"},
        {{"AlarmO2=1"}, "only KN instruments"},
    };
    for (const auto& c : cases) {
        clsInstrument record = Combustible();
        const QString message = Refusal(record, c.arguments);
        EXPECT_TRUE(message.contains(QLatin1String(c.mentions)))
            << c.arguments.join(' ').toStdString() << ": " << message.toStdString();
    }
}

TEST(SetAssignments, WarningAndAlarmAreCheckedTogether) {
    clsInstrument record = Combustible();
    // Each alone would break the order against the other's old value.
    EXPECT_EQ(Refusal(record, {"Alarm=60", "Warning=55"}), "");
    EXPECT_FLOAT_EQ(record.Warning(0), 55);
    EXPECT_FLOAT_EQ(record.Alarm(0), 60);
}

TEST(SetAssignments, NoAlarmPointsWhileTheGasIsOff) {
    clsInstrument record = Combustible();
    record.setGasEnabled(0, false);
    EXPECT_TRUE(Refusal(record, {"Warning=20"}).contains(QLatin1String("switched off")));
}

} // namespace
