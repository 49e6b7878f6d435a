// The station grid: name keys, red and white validity, the leading-space label, and the CSV
// buttons of the dialog.
#include "dialog_support.h"
#include "factory/station_file.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The column of the station names. Column 0 holds the row numbers and refuses editing.
constexpr int Name = 1;
// The text shown whenever the station list holds an invalid name, at OK and at export alike.
const QString ImproperStations = QStringLiteral("Improper data found  ( Station List )");

bool isRed(const QTableWidget* grid, int row) {
    return grid->item(row, Name)->background().color() == QColor(255, 0, 0);
}
} // namespace

// Typed keys outside the name characters, such as '#' and ';', are dropped, and the editor stops
// at 16 characters. Backspace still removes the last one.
TEST(StationGrid, KeysFollowTheNameRules) {
    DialogFixture f;
    QLineEdit* edit = nullptr;
    EXPECT_EQ(TypeKeys(f.dialog->vfgStation(), 5, Name, QStringLiteral("Ab#1;<>_/-x"), &edit),
              QStringLiteral("Ab1<>_/-x"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(TypeKeys(f.dialog->vfgStation(), 5, Name, QStringLiteral("ABCDEFGHIJKLMNOPQ"), &edit),
              QStringLiteral("ABCDEFGHIJKLMNOP"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("ABCDEFGHIJKLMNO"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(OpenEditor(f.dialog->vfgStation(), 5, 0), nullptr); // the numbers
}

// EditCell sets the text directly, past the key filter, so '#' reaches the cell and turns it red.
// OK then shows one message and rejects. Index 7 keeps the 16 dashes the record holds, since the
// sample never set it.
TEST(StationGrid, PastedInvalidNameBlocksOkUntilCorrected) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgStation();
    ASSERT_TRUE(EditCell(grid, 7, Name, QStringLiteral("NORTH#2")));
    EXPECT_TRUE(isRed(grid, 7));

    f.dialog->cmdOK_Click();
    ASSERT_EQ(f.messages.messages.size(), 1u);
    EXPECT_EQ(f.messages.messages[0].text, ImproperStations);
    EXPECT_EQ(f.messages.messages[0].title, QStringLiteral("17-Series - Setup Program"));
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
    EXPECT_EQ(f.main.StationList(7), QString(16, QLatin1Char('-')));

    // Once the name is corrected the mark clears, OK accepts, and the new name and its flag reach
    // the record.
    ASSERT_TRUE(EditCell(grid, 7, Name, QStringLiteral("NORTH 2")));
    EXPECT_FALSE(isRed(grid, 7));
    f.dialog->cmdOK_Click();
    EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
    EXPECT_EQ(f.main.StationList(7), QStringLiteral("NORTH 2"));
    EXPECT_TRUE(f.main.Change_StationList(7));
}

// The label counts the leading spaces of the current name: 2 while "  ABC" is typed, 3 for the
// sample's "   " in row 1, and 0 for the empty row 2. It is blank outside the name column.
TEST(StationGrid, LeadingSpaceLabel) {
    DialogFixture f;
    QTableWidget* grid = f.dialog->vfgStation();
    QLabel* label = f.dialog->lblSpaceCount();

    QLineEdit* edit = nullptr;
    TypeKeys(grid, 5, Name, QStringLiteral("  ABC"), &edit);
    EXPECT_EQ(label->text(), QStringLiteral("(Left space 2)"));
    QTest::keyClick(edit, Qt::Key_Escape);

    grid->setCurrentCell(1, Name); // three spaces
    EXPECT_EQ(label->text(), QStringLiteral("(Left space 3)"));
    grid->setCurrentCell(2, Name); // empty
    EXPECT_EQ(label->text(), QStringLiteral("(Left space 0)"));
    grid->setCurrentCell(2, 0);
    EXPECT_EQ(label->text(), QString());

    // The settings grid counts on its text rows only.
    QTableWidget* datas = f.dialog->vfgDatas();
    // Row 6 is a text row with no leading spaces, and row 4 is a list row.
    datas->setCurrentCell(6, 1);
    EXPECT_EQ(label->text(), QStringLiteral("(Left space 0)"));
    datas->setCurrentCell(4, 1); // a list row
    EXPECT_EQ(label->text(), QString());

    // Entering the grid shows the count; leaving it clears the label.
    QApplication::setActiveWindow(f.dialog.get());
    grid->setCurrentCell(1, Name);
    f.dialog->cmdOK()->setFocus();
    EXPECT_EQ(label->text(), QString());
    grid->setFocus();
    EXPECT_EQ(label->text(), QStringLiteral("(Left space 3)"));
    f.dialog->cmdCancel()->setFocus();
    EXPECT_EQ(label->text(), QString());
}

class StationCsv : public ::testing::TestWithParam<QLocale::Language> {};

TEST_P(StationCsv, ExportThenImportRestoresTheList) {
    LocaleScope locale{QLocale(GetParam())};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Station.csv"));
    QStringList exported;
    {
        DialogFixture f;
        // A leading space and the characters '-' and '/' must survive the file.
        ASSERT_TRUE(EditCell(f.dialog->vfgStation(), 3, Name, QStringLiteral(" B-4/x")));
        f.messages.saveAnswer = path;
        f.dialog->cmdStationExport_Click();
        ASSERT_EQ(f.messages.messages.size(), 1u);
        EXPECT_EQ(f.messages.messages[0].text, QStringLiteral("Export Complete"));
        for (int row = 0; row < 256; ++row)
            exported.append(Cell(f.dialog->vfgStation(), row, Name));
    }
    DialogFixture f;
    // Every row is overwritten, so the restored names can only come from the file. The edit
    // results are not checked.
    for (int row = 0; row < 256; ++row)
        EditCell(f.dialog->vfgStation(), row, Name, QStringLiteral("OLD"));
    f.messages.openAnswer = path;
    f.dialog->cmdStationImport_Click();
    for (int row = 0; row < 256; ++row)
        EXPECT_EQ(Cell(f.dialog->vfgStation(), row, Name), exported[row]) << row;
    f.dialog->cmdOK_Click();
    EXPECT_EQ(f.main.StationList(3), QStringLiteral(" B-4/x"));
    // Row 2 is empty in the sample and comes back empty.
    EXPECT_EQ(f.main.StationList(2), QString());
}

INSTANTIATE_TEST_SUITE_P(Separators, StationCsv, ::testing::Values(QLocale::English, QLocale::German));

// The line numbers 10 to 12 are ignored: the three names fill rows 0 to 2, and row 3 keeps its 16
// dashes. OK then flags only those three rows.
TEST(StationCsv, ImportFillsFromTheTopAndFlagsOnlyThoseRows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("10,ONE\r\n11,TWO\r\n12,THREE\r\n");
    file.close();

    DialogFixture f;
    f.messages.openAnswer = path;
    f.dialog->cmdStationImport_Click();
    EXPECT_EQ(Cell(f.dialog->vfgStation(), 2, Name), QStringLiteral("THREE"));
    EXPECT_EQ(Cell(f.dialog->vfgStation(), 3, Name), QString(16, QLatin1Char('-')));
    f.dialog->cmdOK_Click();
    EXPECT_EQ(f.main.StationList(0), QStringLiteral("ONE"));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(f.main.Change_StationList(i), i < 3) << i;
}

// The 17-character name is taken into row 0 but marked red. Export and OK then both refuse with
// the same message, no file is written, and the record keeps the sample's "GATE 1".
TEST(StationCsv, OverlongImportedNameBlocksOkAndExport) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write("1,ABCDEFGHIJKLMNOPQ\r\n2,FINE\r\n");
    file.close();

    DialogFixture f;
    f.messages.openAnswer = in;
    f.dialog->cmdStationImport_Click();
    EXPECT_TRUE(isRed(f.dialog->vfgStation(), 0));
    EXPECT_FALSE(isRed(f.dialog->vfgStation(), 1));

    const QString out = dir.filePath(QStringLiteral("out.csv"));
    f.messages.saveAnswer = out;
    f.dialog->cmdStationExport_Click();
    f.dialog->cmdOK_Click();
    ASSERT_EQ(f.messages.messages.size(), 2u);
    EXPECT_EQ(f.messages.messages[0].text, ImproperStations);
    EXPECT_EQ(f.messages.messages[1].text, ImproperStations);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
    EXPECT_EQ(f.main.StationList(0), QStringLiteral("GATE 1"));
}

TEST(StationCsv, CancelledFileDialogsDoNothing) {
    DialogFixture f;
    // No answers are set, so both file dialogs return empty and the buttons do nothing.
    f.dialog->cmdStationExport_Click();
    f.dialog->cmdStationImport_Click();
    EXPECT_TRUE(f.messages.messages.empty());
    EXPECT_EQ(Cell(f.dialog->vfgStation(), 0, Name), QStringLiteral("GATE 1"));
}

TEST(StationCsv, FailedExportIsNotReportedAsComplete) {
    QTemporaryDir dir;
    DialogFixture f;
    // A folder that does not exist makes the write fail, and the message says so instead of
    // reporting completion.
    f.messages.saveAnswer = dir.filePath(QStringLiteral("missing/folder/Station.csv"));
    f.dialog->cmdStationExport_Click();
    ASSERT_EQ(f.messages.messages.size(), 1u);
    EXPECT_TRUE(f.messages.messages[0].text.startsWith(QStringLiteral("The file could not be written: ")));
}
