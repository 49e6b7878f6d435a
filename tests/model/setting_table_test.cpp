// The setting rows among themselves: a new row that takes a code, a read slot or a write step
// already taken would silently replace or reorder a command on the wire.
#include "model/instrument.h"
#include "model/setting_table.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(SettingTable, CodesSlotsAndStepsAreEachTakenOnce) {
    QSet<QString> codes;
    QSet<int> readSlots;
    QSet<int> steps;
    const auto take = [](QSet<int>& taken, int place, const char* code) {
        EXPECT_FALSE(taken.contains(place)) << code << " takes place " << place << " again";
        taken.insert(place);
    };
    for (const SettingTable::NamedPlace& named : SettingTable::NamedPlaces()) {
        codes.insert(QLatin1String(named.code));
        take(readSlots, named.readSlot, named.code);
        steps.insert(named.writeStep); // the alarm points share theirs
    }
    for (const SettingTable::Row& row : SettingTable::Rows()) {
        EXPECT_FALSE(codes.contains(QLatin1String(row.code))) << row.code;
        codes.insert(QLatin1String(row.code));
        if (row.readSlot != SettingTable::NoSlot) take(readSlots, row.readSlot, row.code);
        if (row.writeStep != 0) {
            take(steps, row.writeStep, row.code);
            // A row with a place in the write order must have something to write.
            EXPECT_NE(row.write.as, SettingTable::WriteAs::None) << row.code;
        }
        EXPECT_EQ(SettingTable::FindProperty(QLatin1String(row.property)), &row) << row.code;
        EXPECT_NE(SettingTable::Property(row).setChanged, nullptr) << row.code;
    }
    EXPECT_FALSE(readSlots.contains(53)) << "the last read slot is never visited";
}
