// The factory settings grid: commit checks per row, key filters, list rows, model rows and the
// write-back into the main record.
#include "dialog_support.h"
#include "factory/factory_settings_grid.h"

#include <gtest/gtest.h>

namespace {
// Column 0 holds the captions, as FsDialog.CaptionsAndControls reads them, so every case here
// edits the value column.
constexpr int Value = SettingsGrid::ValueColumn;
}

// Each case is a typed value and the text the cell shows after Return. Leading zeros are dropped,
// so "0007" in row 9 shows "7". In row 5 an impossible date turns its date digits into zeros while
// the time digits stay, so "2402301230" shows "0000001230".
TEST(SettingsGrid, CommitChecks) {
    struct Case {
        int row;
        const char* typed;
        const char* shown; // nullptr: refused, the previous text stays
    };
    const Case cases[] = {
        {6, "120", "120"},
        {6, "121", nullptr},
        {6, "0", "0"},
        {6, "", nullptr},
        {9, "365", "365"},
        {9, "0", nullptr},
        {9, "366", nullptr},
        {9, "0007", "7"},
        {13, "30", "30"},
        {13, "31", nullptr},
        {16, "255", "255"},
        {16, "256", nullptr},
        {17, "4", nullptr},
        {17, "90", "90"},
        {18, "51", nullptr},
        {19, "59", nullptr},
        {19, "120", "120"},
        {16, "99999999999999", nullptr},
        // Awakening: an impossible date is switched off, an impossible time refused.
        {5, "2403151745", "2403151745"},
        {5, "2402301230", "0000001230"},
        {5, "2413011230", "0000001230"},
        {5, "2401011260", nullptr},
        {5, "2401012400", nullptr},
        {5, "240101123", nullptr},
        {5, "2a01011230", nullptr}, // pasted past the key filter: not a date to switch off
        {25, "240229", "240229"},
        {25, "230229", nullptr},
        {25, "2402", nullptr},
        {25, "24022x", nullptr},
        {25, "      ", nullptr},
        {28, "0042", "0042"},
        {28, "123", nullptr},
        {28, "    ", nullptr},
    };
    // A fresh fixture per case means a refused value is compared with the sample record's own
    // text, not with an earlier case's commit.
    for (const Case& c : cases) {
        DialogFixture f;
        QTableWidget* grid = f.dialog->vfgDatas();
        const QString before = Cell(grid, c.row, Value);
        // EditCell fails only when no editor opens or a drop-down lacks the item.
        ASSERT_TRUE(EditCell(grid, c.row, Value, QString::fromLatin1(c.typed))) << c.row;
        EXPECT_EQ(Cell(grid, c.row, Value), c.shown ? QString::fromLatin1(c.shown) : before)
            << "row " << c.row << " typed '" << c.typed << "'";
    }
}

// Keys go through the editor one by one, so the filter drops refused keys and stops at the cell's
// length. "3x6-5" keeps 365, eleven digits in row 5 keep ten, and row 25 turns lower-case letters
// into capitals.
TEST(SettingsGrid, KeyFilters) {
    struct Case {
        int row;
        const char* keys;
        const char* result;
    };
    const Case cases[] = {
        {6, "1a2", "12"}, {9, "3x6-5", "365"}, {28, "12345x", "1234"}, {5, "24010112309", "2401011230"},
        {25, "2a", "2A"}, // any key, capitals
    };
    DialogFixture f;
    for (const Case& c : cases) {
        QLineEdit* edit = nullptr;
        EXPECT_EQ(TypeKeys(f.dialog->vfgDatas(), c.row, Value, QString::fromLatin1(c.keys), &edit),
                  QString::fromLatin1(c.result))
            << c.row;
        // Escape discards the edit, so the next case opens a fresh editor on unchanged cells.
        if (edit) QTest::keyClick(edit, Qt::Key_Escape);
    }
}

// A list row stores the position of the picked item, not its text: "None" in row 15 stores 2. OK
// must also raise the matching change flag. Model KN is used because row 30 is editable only under
// it.
TEST(SettingsGrid, ListRowsStorePositions) {
    struct Case {
        int row;
        const char* item;
        // Getter and change flag of the record field behind the row, called through member
        // pointers.
        qint16 (clsInstrument::*value)() const;
        bool (clsInstrument::*flag)() const;
        qint16 stored;
    };
    const Case cases[] = {
        {2, "Latch", &clsInstrument::AlarmMode, &clsInstrument::Change_AlarmMode, 1},
        {4, "On", &clsInstrument::JW, &clsInstrument::Change_JW, 1},
        {11, "Can't use", &clsInstrument::CalCheck, &clsInstrument::Change_CalCheck, 1},
        {15, "None", &clsInstrument::BumpCheck, &clsInstrument::Change_BumpCheck, 2},
        {24, "Can Not Use", &clsInstrument::BumpFailBehavior, &clsInstrument::Change_BumpFailBehavior, 1},
        {30, "L-LL", &clsInstrument::AlarmO2, &clsInstrument::Change_AlarmO2, 1},
    };
    for (const Case& c : cases) {
        DialogFixture f(QStringLiteral("KN"));
        ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), c.row, Value, QString::fromUtf8(c.item))) << c.row;
        f.dialog->cmdOK_Click();
        EXPECT_EQ((f.main.*c.value)(), c.stored) << c.row;
        EXPECT_TRUE((f.main.*c.flag)()) << c.row;
    }
}

// Rows 30 and 31 each show a value and take edits under one model only. Under KN the sample's
// AlarmO2 2 reads "H-HH", under KR its AK 1 reads "A-1H", and KM leaves both blank. Rows 0, 1, 32
// and 33 refuse editing under every model.
TEST(SettingsGrid, ModelRowsAndReadOnlyRows) {
    struct Case {
        const char* model;
        const char* row30;
        const char* row31;
    };
    // The sample record holds AlarmO2 2 and AK 1.
    const Case cases[] = {{"KN", "H-HH", ""}, {"KR", "", "A-1H"}, {"KM", "", ""}};
    for (const Case& c : cases) {
        DialogFixture f(QString::fromLatin1(c.model));
        QTableWidget* grid = f.dialog->vfgDatas();
        EXPECT_EQ(Cell(grid, 30, Value), QString::fromLatin1(c.row30)) << c.model;
        EXPECT_EQ(Cell(grid, 31, Value), QString::fromLatin1(c.row31)) << c.model;
        EXPECT_EQ(OpenEditor(grid, 30, Value) != nullptr, c.model == std::string("KN")) << c.model;
        EXPECT_EQ(OpenEditor(grid, 31, Value) != nullptr, c.model == std::string("KR")) << c.model;
        for (int row : {0, 1, 32, 33})
            EXPECT_EQ(OpenEditor(grid, row, Value), nullptr) << c.model << " row " << row;
    }
}

// Committing 180 over the sample's 180 still raises Change_CalLimit, unlike row 16 in
// FsDialog.OkRaisesExactlyTheEditedFlags. The untouched bump limit stays clear.
TEST(SettingsGrid, CommitOfCalendarLimitsMarksThemChangedEvenWhenEqual) {
    DialogFixture f;
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 9, Value, QStringLiteral("180")));
    f.dialog->cmdOK_Click();
    EXPECT_TRUE(f.main.Change_CalLimit());
    EXPECT_EQ(f.main.CalLimit(), 180);
    EXPECT_FALSE(f.main.Change_BumpLimit());
}

// The record is built by hand because AlarmMode must be set, and the flags cleared, before the
// dialog reads it. The list has no item for 2, so the cell is blank, and OK must leave both the
// code and its flag as they were.
TEST(SettingsGrid, CodeOutsideTheListSurvivesOk) {
    clsInstrument main;
    FillSampleRecord(main, QStringLiteral("KM"));
    main.setAlarmMode(2); // latch and reset: not offered by the list
    main.ClearChangeFlags();
    RecordingMessages messages;
    frmFsDialog dialog(main);
    EXPECT_EQ(Cell(dialog.vfgDatas(), 2, Value), QString());
    dialog.cmdOK_Click();
    EXPECT_EQ(main.AlarmMode(), 2);
    EXPECT_FALSE(main.Change_AlarmMode());
}
