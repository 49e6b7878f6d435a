// The gas table: library rows read-only, the column rules of row 16, the shared name, the curve
// check, and the values reaching the main record.
#include "dialog_support.h"
#include "factory/gas_table_grid.h"

#include <gtest/gtest.h>

namespace {
using G = GasTableGrid;
// The only row of the table that takes edits. Column 0 numbers it 201.
constexpr int Row = G::EditRow;

// The table shows two entries side by side, with half 0 on the left and half 1 on the right, and
// each field has a column in each half. On the edit row, half h maps to LS entry h.
int col(int half, G::Field field) {
    return G::Column(half, field);
}
// Red means exactly RGB 255, 0, 0, the mark of a refused curve.
bool isRed(const QTableWidget* grid, int column) {
    return grid->item(Row, column)->background().color() == QColor(255, 0, 0);
}
} // namespace

// Rows 1 to 15 hold the library two to a row. Row 1's left half is G1, and row 15's right half is
// G30, whose volt 1030 is 1000 + 30 from the sample. Rows 0, 1 and 15 refuse editing, while the
// edit row opens an editor.
TEST(GasTable, Layout) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgGasTbl();
    EXPECT_EQ(grid->rowCount(), 17);
    EXPECT_EQ(grid->columnCount(), 29);
    EXPECT_EQ(Cell(grid, 0, 27), QStringLiteral("(c X)"));
    EXPECT_EQ(Cell(grid, 1, col(0, G::Name)), QStringLiteral("G1"));
    EXPECT_EQ(Cell(grid, 15, col(1, G::Name)), QStringLiteral("G30"));
    EXPECT_EQ(Cell(grid, 15, col(1, G::Volt)), QStringLiteral("1030"));
    EXPECT_EQ(Cell(grid, Row, 0), QStringLiteral("201"));
    // Coefficients show eight decimals, so 0.5 reads "0.50000000". The ratio 2.0 reads "2".
    EXPECT_EQ(Cell(grid, Row, col(1, G::L1a)), QStringLiteral("0.50000000"));
    EXPECT_EQ(Cell(grid, Row, col(0, G::Ratio)), QStringLiteral("2"));
    for (int row : {0, 1, 15})
        EXPECT_EQ(OpenEditor(grid, row, col(0, G::FullScale)), nullptr) << row;
    EXPECT_NE(OpenEditor(grid, Row, col(1, G::Ratio)), nullptr);
}

// Each case edits the left half of the edit row on a fresh dialog. Digit must be positive and not
// finer than 0.05 allows, and it shows padded to five characters. Volt and ratio round to whole
// numbers, so 12.6 gives 13, while a volt of 0.4 is refused. Coefficients keep a leading number
// and turn plain text into 0. A name the library already holds, or one containing '#', is refused.
TEST(GasTable, ColumnRules) {
    struct Case {
        G::Field field;
        const char* typed;
        const char* shown; // nullptr: refused
    };
    const Case cases[] = {
        {G::Digit, "0", nullptr},          {G::Digit, "0.05", " 0.05"},      {G::Digit, "-1", nullptr},
        {G::Digit, "0.0001", nullptr},     {G::Digit, "abc", nullptr},       {G::FullScale, "50", "   50"},
        {G::FullScale, "100000", nullptr}, {G::FullScale, "x1", nullptr},    {G::Volt, "70000", nullptr},
        {G::Volt, "12.6", "13"},           {G::Volt, "0.4", nullptr},        {G::Volt, "65535", "65535"},
        {G::Volt, "1e3", "1000"},          {G::Volt, "volt", nullptr},       {G::Ratio, "12.6", "13"},
        {G::Ratio, "two", nullptr},        {G::L1d, "1.5abc", "1.50000000"}, {G::L2d, "xyz", "0.00000000"},
        {G::L1a, "-.25", "-0.25000000"},   {G::Name, "G7", nullptr},         {G::Name, "NEW#", nullptr},
    };
    for (const Case& c : cases) {
        DialogFixture f;
        QTableWidget* grid = f.dialog->vfgGasTbl();
        const int column = col(0, c.field);
        const QString before = Cell(grid, Row, column);
        ASSERT_TRUE(EditCell(grid, Row, column, QString::fromLatin1(c.typed)));
        EXPECT_EQ(Cell(grid, Row, column), c.shown ? QString::fromLatin1(c.shown) : before) << c.typed;
    }
}

// A digit of 0.05 has two decimals, so full scale then shows "50.00" and stores LS_Point 2. Only
// the right half, LS entry 1, was edited, so only its flag rises.
TEST(GasTable, StepDecimalsReachFullScaleAndTheRecord) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgGasTbl();
    ASSERT_TRUE(EditCell(grid, Row, col(1, G::Digit), QStringLiteral("0.05")));
    ASSERT_TRUE(EditCell(grid, Row, col(1, G::FullScale), QStringLiteral("50")));
    EXPECT_EQ(Cell(grid, Row, col(1, G::FullScale)), QStringLiteral("50.00"));
    ASSERT_TRUE(EditCell(grid, Row, col(1, G::Unit), QStringLiteral("ppm")));
    ASSERT_TRUE(EditCell(grid, Row, col(1, G::Volt), QStringLiteral("12.6")));
    f.dialog->cmdOK_Click();
    EXPECT_FLOAT_EQ(f.main.LS_Digit(1), 0.05f);
    EXPECT_EQ(f.main.LS_Point(1), 2);
    EXPECT_FLOAT_EQ(f.main.LS_FullScale(1), 50.0f);
    EXPECT_EQ(f.main.LS_Unit(1), QStringLiteral("ppm"));
    EXPECT_EQ(f.main.LS_elem_vol(1), 13);
    EXPECT_TRUE(f.main.Change_LSData(1));
    EXPECT_FALSE(f.main.Change_LSData(0));
}

// The name filter drops '#' and keeps eleven characters, so "ISO#BUTANE-12" becomes "ISOBUTANE-1".
// The committed name shows in both halves, and OK stores it in both LS entries.
TEST(GasTable, RenamingOneHalfRenamesBoth) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgGasTbl();
    QLineEdit* edit = nullptr;
    EXPECT_EQ(TypeKeys(grid, Row, col(0, G::Name), QStringLiteral("ISO#BUTANE-12"), &edit),
              QStringLiteral("ISOBUTANE-1"));
    CommitEditor(edit);
    EXPECT_EQ(Cell(grid, Row, col(1, G::Name)), QStringLiteral("ISOBUTANE-1"));
    f.dialog->cmdOK_Click();
    EXPECT_EQ(f.main.LS_Name(0), QStringLiteral("ISOBUTANE-1"));
    EXPECT_EQ(f.main.LS_Name(1), QStringLiteral("ISOBUTANE-1"));
}

// A curve whose three coefficients are all zero turns those three cells red. OK then shows one
// message, rejects, and leaves the record unflagged.
TEST(GasTable, AllZeroCurveBlocksOk) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgGasTbl();
    for (G::Field field : {G::L1a, G::L1b, G::L1c})
        ASSERT_TRUE(EditCell(grid, Row, col(0, field), QStringLiteral("0")));
    for (G::Field field : {G::L1a, G::L1b, G::L1c})
        EXPECT_TRUE(isRed(grid, col(0, field)));
    EXPECT_FALSE(isRed(grid, col(0, G::L2a)));

    f.dialog->cmdOK_Click();
    ASSERT_EQ(f.messages.messages.size(), 1u);
    EXPECT_EQ(f.messages.messages[0].text, QStringLiteral("Improper data found  ( HC Gas Table )"));
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(f.main.Change_LSData(0));

    // Zeroing the second curve as well moves the mark there once the first is repaired.
    for (G::Field field : {G::L2a, G::L2b, G::L2c})
        ASSERT_TRUE(EditCell(grid, Row, col(0, field), QStringLiteral("0")));
    // Repairing curve 1 clears its marks, while curve 2, now all zero, takes them. Setting its c
    // to 1 clears those too.
    ASSERT_TRUE(EditCell(grid, Row, col(0, G::L1b), QStringLiteral("0.1")));
    EXPECT_FALSE(isRed(grid, col(0, G::L1a)));
    EXPECT_TRUE(isRed(grid, col(0, G::L2a)));
    ASSERT_TRUE(EditCell(grid, Row, col(0, G::L2c), QStringLiteral("1")));
    EXPECT_FALSE(isRed(grid, col(0, G::L2a)));

    // With both curves valid, OK accepts and stores the zero a next to the repaired b.
    f.dialog->cmdOK_Click();
    EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(f.main.LS_Linear1_b(0), 0.1);
    EXPECT_DOUBLE_EQ(f.main.LS_Linear1_a(0), 0.0);
    EXPECT_TRUE(f.main.Change_LSData(0));
}

// Under German, coefficients show a decimal comma and are read back with it, so committing
// "0,50000000" unchanged still stores 0.5. Digit and full scale accept the comma but show a point,
// padded to five characters. Full scale takes the digit's one decimal.
TEST(GasTable, DecimalCommaLocale) {
    LocaleScope locale{QLocale(QLocale::German, QLocale::Germany)};
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgGasTbl();
    EXPECT_EQ(Cell(grid, Row, col(0, G::L1a)), QStringLiteral("0,50000000"));
    // Committing a shown coefficient unchanged keeps its value.
    ASSERT_TRUE(EditCell(grid, Row, col(0, G::L1a), Cell(grid, Row, col(0, G::L1a))));
    ASSERT_TRUE(EditCell(grid, Row, col(0, G::Digit), QStringLiteral("0,5")));
    EXPECT_EQ(Cell(grid, Row, col(0, G::Digit)), QStringLiteral("  0.5"));
    ASSERT_TRUE(EditCell(grid, Row, col(0, G::FullScale), QStringLiteral("25")));
    EXPECT_EQ(Cell(grid, Row, col(0, G::FullScale)), QStringLiteral(" 25.0"));
    f.dialog->cmdOK_Click();
    EXPECT_DOUBLE_EQ(f.main.LS_Linear1_a(0), 0.5);
    EXPECT_FLOAT_EQ(f.main.LS_Digit(0), 0.5f);
    EXPECT_EQ(f.main.LS_Point(0), 1);
}
