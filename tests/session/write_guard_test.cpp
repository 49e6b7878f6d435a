// What a write sends and how its read-back is compared, by property.
#include "link/qt_print.h"
#include "model/instrument.h"
#include "session/write_guard.h"
#include "support/combustible_record.h"

#include <gtest/gtest.h>

using namespace session;

TEST(WriteCheck, UpdateSendsSettingsButNotIdentityOrOtherModelsCommands) {
    clsInstrument record = Combustible();
    record.SetChangeFlags(true, false);
    // The pending list comes from the change flags set just above, and the checks below fix which
    // properties Update may and may not send.
    const QStringList pending = PendingWrites(record);
    for (const char* name :
         {"GasEnabled", "GasName", "Warning", "Alarm", "Intervals", "CalLimit", "UserPassword2"})
        EXPECT_TRUE(pending.contains(QLatin1String(name))) << name;
    for (const char* name : {"SerialNo", "UserID", "AlarmO2", "AK", "HcMode"})
        EXPECT_FALSE(pending.contains(QLatin1String(name))) << name;
    // A default record has nothing to send, so it needs zero write exchanges.
    EXPECT_EQ(CountWriteExchanges(clsInstrument()), 0);
}

TEST(WriteCheck, ReportsWhatTheInstrumentHoldsByProperty) {
    clsInstrument intended = Combustible();
    clsInstrument held = Combustible();
    intended.setWarning(0, 20);
    intended.setSpecNo(QStringLiteral("ABCDEFGHIJKL")); // sent cut to ten characters
    held.setSpecNo(QStringLiteral("ABCDEFGHIJ"));
    intended.setAIdata(0x1AB); // sent as its two lowest hex digits
    held.setAIdata(0xAB);
    // SpecNo and AIdata differ in full but agree in the form that is sent (ten characters, two hex
    // digits), and Alarm is equal in both records. Only Warning is reported, and the held 10 is
    // the combustible record's own warning.
    const std::vector<Difference> differences =
        CompareWritten(intended, held, {"Warning", "SpecNo", "AIdata", "Alarm"});
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(DifferenceLine(differences[0]), "Warning: wrote 20, the instrument holds 10");
}
