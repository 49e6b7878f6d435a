// The gas selection dialog: which entries it offers and how it lays them out.
#include "screens/gas_select.h"

#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

ChangedGasTable TableWithEnabled(int group, std::initializer_list<int> positions) {
    ChangedGasTable table{};
    for (int n : positions) {
        ChangedGasEntry& e = table[group][n];
        e.enabled = true;
        e.name = QStringLiteral("G%1").arg(n);
        e.unit = QStringLiteral("ppm");
        e.fullScale = 100;
        e.decimals = 0;
    }
    return table;
}

} // namespace

TEST(GasSelect, OffersOnlyEnabledEntriesAmongTheFirstEight) {
    const ChangedGasTable table = TableWithEnabled(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    frmGasSel dialog(table);
    dialog.setgasno(3);
    int shown = 0;
    for (int n = 0; n < frmGasSel::Positions; ++n)
        if (!dialog.Option(n)->isHidden()) ++shown;
    EXPECT_EQ(shown, 8);
    EXPECT_TRUE(dialog.Option(8)->isHidden());
    EXPECT_TRUE(dialog.Option(9)->isHidden());
    EXPECT_EQ(dialog.Option(0)->text(), "G0(100ppm)");
    // Ten enabled entries lay out as two columns of five, though only eight are shown.
    EXPECT_EQ(dialog.Rows(), 5);
    EXPECT_EQ(dialog.Columns(), 2);
    EXPECT_EQ(dialog.CellOf(4), QPoint(4, 0));
    EXPECT_EQ(dialog.CellOf(5), QPoint(0, 1));
    EXPECT_EQ(dialog.CellOf(7), QPoint(2, 1));
    EXPECT_EQ(dialog.CellOf(8), QPoint(-1, -1));
}
