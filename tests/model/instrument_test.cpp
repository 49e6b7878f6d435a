/*
 * Tests clsInstrument: the values set on construction and how identity texts are trimmed and blank
 * ones filled. They also cover which index guards ignore a bad slot and which throw, and the
 * change flags raised by setters or set and cleared in groups. The last tests check CopyTo in full
 * and changed-only modes and lookup by name in the static property table.
 */
#include "model/instrument.h"

#include <gtest/gtest.h>

namespace {

// Walks the property table and calls each entry's changed test for every slot. Entries without one
// are skipped, and a count below 1 is treated as a single slot 0.
bool anyFlagRaised(const clsInstrument& r) {
    for (const auto& p : clsInstrument::Properties()) {
        if (!p.changed) continue;
        for (int i = 0; i < std::max(1, p.count); ++i)
            if (p.changed(r, i)) return true;
    }
    return false;
}

TEST(Instrument, DefaultsAfterClear) {
    clsInstrument r;
    // Identity texts start as dashes filling their field width: 20 for the serial numbers, 16 for
    // the user, the station and every station list entry.
    EXPECT_EQ(r.SerialNo(), QString(20, '-'));
    EXPECT_EQ(r.DummySerial(), QString(20, '-'));
    EXPECT_EQ(r.UserID(), QString(16, '-'));
    EXPECT_EQ(r.StationID(), QString(16, '-'));
    EXPECT_EQ(r.StationList(0), QString(16, '-'));
    EXPECT_EQ(r.StationList(255), QString(16, '-'));
    EXPECT_EQ(r.SpecType(), "0");
    EXPECT_EQ(r.JH(), "0000000000");
    EXPECT_EQ(r.SensorDate(), "000101");
    EXPECT_EQ(r.UserPassword2(), "7391");
    EXPECT_EQ(r.CalLimit(), 1);
    EXPECT_EQ(r.LcdBackLight(), 1);
    EXPECT_EQ(r.AlarmO2(), 1);
    EXPECT_EQ(r.BumpTime(), 60);
    EXPECT_EQ(r.BumpThreshold(), 20);
    EXPECT_EQ(r.BumpFailCalTime(), 90);
    EXPECT_EQ(r.BumpFailAfter(), 1);
    EXPECT_EQ(r.BumpLimit(), 1);
    EXPECT_EQ(r.autoBackLight(), 1);
    EXPECT_EQ(r.AlarmOnOff(), 1);
    EXPECT_EQ(r.StelTwaOnOff(), 1);
    // Every gas value starts at -101, and the final check shows that construction raises no change
    // flag.
    EXPECT_EQ(r.GasPoint(0), -101);
    EXPECT_FLOAT_EQ(r.GasFullScale(0), -101.0f);
    EXPECT_FLOAT_EQ(r.Warning(0), -101.0f);
    EXPECT_FLOAT_EQ(r.Alarm(0), -101.0f);
    EXPECT_FLOAT_EQ(r.Stel(0), -101.0f);
    EXPECT_FLOAT_EQ(r.Twa(0), -101.0f);
    EXPECT_FLOAT_EQ(r.AutoCalib(0), -101.0f);
    EXPECT_FLOAT_EQ(r.Ratio(0), -101.0f);
    EXPECT_DOUBLE_EQ(r.CalibDate(0), -101.0);
    EXPECT_FALSE(r.GasEnabled(0));
    EXPECT_FALSE(anyFlagRaised(r));
}

TEST(Instrument, IdentityTextsTrimAndFillBlank) {
    clsInstrument r;
    // Whitespace-only text becomes the dash fill, yet the change flag is still raised.
    r.setUserID("   ");
    EXPECT_EQ(r.UserID(), QString(16, '-'));
    EXPECT_TRUE(r.Change_UserID());
    r.setSerialNo("  AB12 ");
    EXPECT_EQ(r.SerialNo(), "AB12");
    r.setDummySerial("");
    EXPECT_EQ(r.DummySerial(), QString(20, '-'));
}

TEST(Instrument, GasFlagsFollowTheirSlot) {
    clsInstrument r;
    // Alarm has two value slots, but setting slot 0 raises flag 0 and nothing reaches a flag for
    // slot 1.
    r.setChange_Alarm(1, true); // guarded: ignored
    r.setAlarm(0, 50.0f);
    EXPECT_TRUE(r.Change_Alarm(0));
    EXPECT_FALSE(r.Change_Alarm(1));
    r.setAlarm(1, 60.0f); // slot 1 is reachable for Alarm, but its flag is not
    EXPECT_FLOAT_EQ(r.Alarm(1), 60.0f);
    EXPECT_FALSE(r.Change_Warn(0));
    // ClearDatas leaves the alarm value in slot 1 untouched.
    r.ClearDatas();
    EXPECT_FLOAT_EQ(r.Alarm(1), 60.0f) << "slot 1 survives ClearDatas";
}

// Out-of-range indexes are handled in two ways. GasName, StationList and their setters ignore them
// or return empty text, while Warning, setS1, LS_Name, LI_Name, AnalogValue and Change_LSData
// throw std::out_of_range. LI_Name accepts up to 30 and StationList up to 255.
TEST(Instrument, IndexGuards) {
    clsInstrument r;
    r.setGasName(1, "XX"); // guarded: ignored
    EXPECT_EQ(r.GasName(1), "");
    EXPECT_EQ(r.StationList(256), "");
    r.setStationList(-1, "x");
    EXPECT_THROW(r.Warning(2), std::out_of_range);
    EXPECT_THROW(r.setS1(-1, 1.0f), std::out_of_range);
    EXPECT_THROW(r.LS_Name(2), std::out_of_range);
    EXPECT_THROW(r.LI_Name(31), std::out_of_range);
    EXPECT_NO_THROW(r.LI_Name(30));
    EXPECT_THROW(r.AnalogValue(9), std::out_of_range);
    EXPECT_THROW(r.Change_LSData(2), std::out_of_range);
}

TEST(Instrument, SetChangeFlagsGroups) {
    clsInstrument r;
    r.setChange_FlowLevel(true);
    // With (true, false) the gas, LS and spec flags rise while the user and station list flags
    // stay down. With (true, true) the serial number and station list flags rise too and
    // DummySerial is lowered. FlowLevel is left alone by both calls and by ClearChangeFlags.
    r.SetChangeFlags(true, false);
    EXPECT_TRUE(r.Change_Warn(0));
    EXPECT_TRUE(r.Change_LSData(1));
    EXPECT_TRUE(r.Change_SpecType());
    EXPECT_FALSE(r.Change_UserID());
    EXPECT_FALSE(r.Change_StationList(10));
    EXPECT_TRUE(r.Change_FlowLevel());
    EXPECT_FALSE(r.Change_pressOffset());
    r.setChange_DummySerial(true);
    r.SetChangeFlags(true, true);
    EXPECT_FALSE(r.Change_DummySerial());
    EXPECT_TRUE(r.Change_SerialNo());
    EXPECT_TRUE(r.Change_StationList(255));
    r.ClearChangeFlags();
    EXPECT_TRUE(r.Change_FlowLevel()) << "left as it was";
    EXPECT_FALSE(r.Change_Warn(0));
}

TEST(Instrument, CopyAllAndChangedOnly) {
    clsInstrument a;
    a.setModelTyp("KR");
    a.setAlarm(0, 100.0f);
    a.setStationList(7, "PLANT 7");
    a.setLI_Name(30, "C4H10");
    a.setLS_Linear2_d(1, 0.125);
    a.ClearChangeFlags();

    clsInstrument all;
    // A full copy goes through the target's setters, so the target ends with its flags raised.
    a.CopyTo(all, false);
    EXPECT_EQ(all.ModelTyp(), "KR");
    EXPECT_EQ(all.StationList(7), "PLANT 7");
    EXPECT_DOUBLE_EQ(all.LS_Linear2_d(1), 0.125);
    EXPECT_TRUE(all.Change_Alarm(0)) << "the target's setters raise its flags";

    a.setWarning(0, 25.0f);
    clsInstrument changed;
    // A changed-only copy moves just the fields flagged in the source. The new warning arrives,
    // while the cleared alarm, the model type and the LS coefficient keep the target's defaults.
    a.CopyTo(changed, true);
    EXPECT_FLOAT_EQ(changed.Warning(0), 25.0f);
    EXPECT_TRUE(changed.Change_Warn(0));
    EXPECT_FLOAT_EQ(changed.Alarm(0), -101.0f);
    EXPECT_FALSE(changed.Change_Alarm(0));
    EXPECT_EQ(changed.ModelTyp(), "");
    EXPECT_EQ(changed.LI_Name(30), "C4H10") << "library entries are always copied";
    EXPECT_DOUBLE_EQ(changed.LS_Linear2_d(1), 0.0);
}

TEST(Instrument, PropertyTableByName) {
    clsInstrument r;
    // Lookup by "warning" finds an entry with two slots whose set and changed reach the same value
    // and flag as Warning and Change_Warn.
    const PropertyInfo* p = clsInstrument::FindProperty("warning");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 2);
    p->set(r, 0, QVariant(12.5f));
    EXPECT_FLOAT_EQ(r.Warning(0), 12.5f);
    EXPECT_TRUE(p->changed(r, 0));
    // The type field marks date properties, and an unknown name gives nullptr.
    EXPECT_EQ(clsInstrument::FindProperty("CalibDate")->type, PropertyInfo::Type::Date);
    EXPECT_EQ(clsInstrument::FindProperty("nonsense"), nullptr);
}

} // namespace
