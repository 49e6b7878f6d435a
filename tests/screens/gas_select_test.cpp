// The gas selection dialog: which entries it offers and how it lays them out.
#include "screens/gas_select.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The given positions of one group are enabled, named "G<n>", in ppm with full scale 100 and no
// decimals. Every other entry stays as table{} made it, which the tests below treat as disabled.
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
    // Positions 0 to 9 are enabled, but only the first eight options show. Option 0 reads
    // "G0(100ppm)", combining the name, the full scale and the unit.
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
    // CellOf returns a point of (row, column), filled down the columns first. Position 7 lands at
    // row 2, column 1 because 7 = 1×5 + 2. A hidden position gives (-1, -1).
    EXPECT_EQ(dialog.CellOf(4), QPoint(4, 0));
    EXPECT_EQ(dialog.CellOf(5), QPoint(0, 1));
    EXPECT_EQ(dialog.CellOf(7), QPoint(2, 1));
    EXPECT_EQ(dialog.CellOf(8), QPoint(-1, -1));
}

TEST(GasSelect, LayoutByCount) {
    struct Case {
        std::initializer_list<int> enabled;
        int rows;
        int columns;
    };
    // From these cases, up to four entries sit in one column. Five or six entries make two columns
    // of three, since the rows round up.
    const Case cases[] = {
        {{}, 0, 1},
        {{0, 3, 6}, 3, 1},
        {{0, 1, 2, 3}, 4, 1},
        {{0, 1, 2, 3, 4}, 3, 2}, // odd: one row more
        {{0, 1, 2, 3, 4, 5}, 3, 2},
    };
    for (const Case& c : cases) {
        const ChangedGasTable table = TableWithEnabled(2, c.enabled);
        frmGasSel dialog(table);
        dialog.setgasno(2);
        EXPECT_EQ(dialog.Count(), int(c.enabled.size()));
        EXPECT_EQ(dialog.Rows(), c.rows) << c.enabled.size();
        EXPECT_EQ(dialog.Columns(), c.columns) << c.enabled.size();
    }
    // Entries keep their list positions however sparse: the third shown option is position 6.
    const ChangedGasTable sparse = TableWithEnabled(2, {0, 3, 6});
    frmGasSel dialog(sparse);
    dialog.setgasno(2);
    EXPECT_TRUE(dialog.Option(1)->isHidden());
    // The cell follows the order of the shown options, not the position. Position 6 is the third
    // shown, so it lands at row 2, column 0.
    EXPECT_EQ(dialog.CellOf(6), QPoint(2, 0));
}

TEST(GasSelect, UnknownSensorTypeOffersNothing) {
    const ChangedGasTable table = TableWithEnabled(0, {0, 1});
    // Group 0 has two enabled entries, yet neither -1 nor 5 selects them, so the dialog offers
    // nothing.
    for (const qint16 type : {qint16(-1), qint16(5)}) {
        frmGasSel dialog(table);
        dialog.setgasno(type);
        EXPECT_EQ(dialog.Count(), 0) << type;
        EXPECT_TRUE(dialog.Option(0)->isHidden()) << type;
    }
}

TEST(GasSelect, SelNumAndFlagsFollowTheUser) {
    const ChangedGasTable table = TableWithEnabled(0, {0, 2, 3});
    {
        frmGasSel dialog(table);
        dialog.setgasno(0);
        // SelNum starts at -1, and Flags is false until OK.
        EXPECT_EQ(dialog.SelNum(), -1);
        EXPECT_FALSE(dialog.Flags());
        dialog.show();
        QTest::mouseClick(dialog.Option(2), Qt::LeftButton);
        QTest::mouseClick(dialog.Option(3), Qt::LeftButton);
        // The last click wins, so SelNum is 3.
        EXPECT_EQ(dialog.SelNum(), 3);
        dialog.cmdOk_Click();
        EXPECT_TRUE(dialog.Flags());
    }
    {
        frmGasSel dialog(table);
        dialog.setgasno(0);
        dialog.show();
        QTest::mouseClick(dialog.Option(2), Qt::LeftButton);
        dialog.cmdCancel_Click();
        // Cancel leaves Flags false but keeps the clicked 2 in SelNum. Callers must therefore
        // check Flags before using SelNum.
        EXPECT_FALSE(dialog.Flags());
        EXPECT_EQ(dialog.SelNum(), 2);
    }
}

// What the settings grid gets back from the chooser: the chosen position after OK, else -1.
TEST(GasSelect, ChooserReturnsThePositionOnlyAfterOk) {
    UserConfig& config = AppConfig();
    // The shared table is saved here and put back at the end, because AppConfig is used by other
    // tests.
    const ChangedGasTable saved = config.settings.changedGas;
    config.settings.changedGas = TableWithEnabled(1, {0, 1, 2});
    const auto answer = [](int position, bool ok) {
        // A zero-delay timer runs once the dialog's modal loop inside ChooseChangedGas is
        // processing events. It finds the dialog as the active modal widget, then clicks and
        // closes it.
        QTimer::singleShot(0, [position, ok] {
            auto* dialog = qobject_cast<frmGasSel*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (position >= 0) QTest::mouseClick(dialog->Option(position), Qt::LeftButton);
            ok ? dialog->cmdOk_Click() : dialog->cmdCancel_Click();
        });
    };
    answer(2, true);
    // Choosing 2 and pressing OK returns 2. Cancel returns -1, and so does OK with no choice,
    // because SelNum is still -1.
    EXPECT_EQ(ChooseChangedGas(1), 2);
    answer(2, false);
    EXPECT_EQ(ChooseChangedGas(1), -1);
    answer(-1, true); // OK with nothing chosen
    EXPECT_EQ(ChooseChangedGas(1), -1);
    config.settings.changedGas = saved;
}
