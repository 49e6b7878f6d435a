// The dialog as a whole: OK copies back exactly what was edited, Cancel nothing.
#include "dialog_support.h"
#include "factory/gas_table_grid.h"

#include "records/config.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
// Every property value and change flag of the record, by name and index.
std::map<std::string, QVariant> snapshot(const clsInstrument& r) {
    // Keys are "name[i]" for values and "flag name[i]" for change flags, so comparing two
    // snapshots compares every value and flag at once.
    std::map<std::string, QVariant> values;
    for (const PropertyInfo& p : clsInstrument::Properties()) {
        // A count of 0 marks a single value, read as index 0.
        const int count = p.count == 0 ? 1 : p.count;
        for (int i = 0; i < count; ++i) {
            const std::string key = std::string(p.name) + "[" + std::to_string(i) + "]";
            values[key] = p.get(r, i);
            // Only properties with a change accessor get a flag entry.
            if (p.changed) values["flag " + key] = p.changed(r, i);
        }
    }
    return values;
}

// Collects the raised flags by flag name and index, such as "Change_SE[0]", in a set so a test can
// demand an exact set.
std::set<std::string> raisedFlags(const clsInstrument& r) {
    std::set<std::string> flags;
    for (const PropertyInfo& p : clsInstrument::Properties()) {
        const int count = p.count == 0 ? 1 : p.count;
        for (int i = 0; i < count; ++i)
            if (p.changed && p.changed(r, i))
                flags.insert(std::string(p.flag) + "[" + std::to_string(i) + "]");
    }
    return flags;
}
} // namespace

TEST(FsDialog, CaptionsAndControls) {
    DialogFixture f;
    EXPECT_EQ(f.dialog->windowTitle(), QStringLiteral("17-Series Factory Setting"));
    EXPECT_EQ(f.dialog->cmdStationExport()->text(), QStringLiteral("Export     csv file"));
    EXPECT_EQ(f.dialog->cmdStationImport()->text(), QStringLiteral("Import    csv file"));
    EXPECT_EQ(f.dialog->cmdOK()->text(), QStringLiteral("OK"));
    // Widgets are looked up by object name, so a renamed widget fails here.
    for (const char* name : {"vfgDatas", "vfgStation", "vfgGasTbl", "lblSpaceCount", "cmdOK", "cmdCancel"})
        EXPECT_NE(f.dialog->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(Cell(f.dialog->vfgDatas(), 1, 0), QStringLiteral("Spec No"));
    EXPECT_EQ(Cell(f.dialog->vfgDatas(), 9, 0), QStringLiteral("Calibration Time Limit(1-365days)"));
}

// Values set on the main record after the dialog opened, with their raised flags, must come
// through OK untouched, as must every other value and flag, for each of the three models.
TEST(FsDialog, OkWithoutEditsChangesNothing) {
    for (const char* model : {"KM", "KN", "KR"}) {
        DialogFixture f{QString::fromLatin1(model)};
        f.main.setUserID(QStringLiteral("EDITED IN MAIN")); // a flag raised before the dialog
        f.main.setFlowLevel(5);
        const auto before = snapshot(f.main);
        // Clicking the button runs the accept path a user would take.
        f.dialog->cmdOK()->click();
        EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(snapshot(f.main) == before) << model;
    }
}

// Each edit must raise its own flag and no other. Row 6 raises Change_SE, row 26
// Change_PasswordProtect, row 28 Change_UserPassword2, station index 200 its own entry, and a gas
// ratio in the right half Change_LSData[1].
TEST(FsDialog, OkRaisesExactlyTheEditedFlags) {
    DialogFixture f;
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 6, 1, QStringLiteral("45")));
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 26, 1, QStringLiteral("On")));
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 28, 1, QStringLiteral("0042")));
    ASSERT_TRUE(EditCell(f.dialog->vfgStation(), 200, 1, QStringLiteral("DOCK 7")));
    ASSERT_TRUE(EditCell(f.dialog->vfgGasTbl(), GasTableGrid::EditRow,
                         GasTableGrid::Column(1, GasTableGrid::Ratio), QStringLiteral("4")));
    // Edited back to what it was: nothing to send.
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 16, 1, QStringLiteral("200")));
    // Row 16 ends at its original 1, so it raises no flag even though it was edited twice.
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 16, 1, QStringLiteral("1")));

    f.dialog->cmdOK()->click();
    // Set equality means a missing flag and an extra flag both fail.
    EXPECT_EQ(raisedFlags(f.main),
              (std::set<std::string>{"Change_SE[0]", "Change_PasswordProtect[0]", "Change_UserPassword2[0]",
                                     "Change_StationList[200]", "Change_LSData[1]"}));
    EXPECT_EQ(f.main.SE(), 45);
    EXPECT_EQ(f.main.PasswordProtect(), 1);
    EXPECT_EQ(f.main.UserPassword2(), QStringLiteral("0042"));
    EXPECT_EQ(f.main.StationList(200), QStringLiteral("DOCK 7"));
    EXPECT_FLOAT_EQ(f.main.LS_Ratio(1), 4.0f);
    EXPECT_EQ(f.main.LcdBackLight(), 1);
}

// After edits in two grids, Cancel must leave every value and flag of the main record equal to the
// snapshot taken before editing.
TEST(FsDialog, CancelLeavesTheMainRecordAlone) {
    DialogFixture f;
    const auto before = snapshot(f.main);
    ASSERT_TRUE(EditCell(f.dialog->vfgDatas(), 6, 1, QStringLiteral("45")));
    ASSERT_TRUE(EditCell(f.dialog->vfgStation(), 0, 1, QStringLiteral("X")));
    f.dialog->cmdCancel()->click();
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(snapshot(f.main) == before);
}

// A beep alone does not tell the user what the cell wants: the line under the grids does.
TEST(FsDialog, RefusedKeyOrValueSaysWhyUnderTheGrids) {
    // The cases run in order on one dialog. The second commits an allowed value in the row the
    // first refused, and it must clear the status line. Row 28 quotes the typed "x" as "X".
    DialogFixture f;
    QLabel* status = f.dialog->lblStatus();
    const int volt = GasTableGrid::Column(0, GasTableGrid::Volt);
    struct Case {
        QTableWidget* grid;
        int row;
        int column;
        const char* keys;
        bool commit;
        const char* expected; // the status line afterwards
    };
    const Case cases[] = {
        {f.dialog->vfgDatas(), 6, 1, "121", true, "\"121\" is refused. Allowed: 0 to 120."},
        {f.dialog->vfgDatas(), 6, 1, "120", true, ""},
        {f.dialog->vfgDatas(), 28, 1, "x", false, "The key \"X\" is refused. Allowed: exactly 4 digits."},
        {f.dialog->vfgStation(), 0, 1, "#", false,
         "The key \"#\" is refused. Allowed: up to 16 of A-Z, a-z, 0-9, blank, '-', '_', '/', '<', '>'."},
        {f.dialog->vfgGasTbl(), GasTableGrid::EditRow, volt, "0", true,
         "\"0\" is refused. Allowed: 1 to 65535."},
    };
    for (const Case& c : cases) {
        QLineEdit* editor = nullptr;
        TypeKeys(c.grid, c.row, c.column, QString::fromLatin1(c.keys), &editor);
        ASSERT_NE(editor, nullptr) << c.keys;
        if (c.commit) CommitEditor(editor);
        EXPECT_EQ(status->text(), QString::fromLatin1(c.expected)) << c.keys;
        // Uncommitted editors are discarded so the next case starts fresh, and processEvents lets
        // the editor close first.
        if (!c.commit) QTest::keyClick(editor, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
}

// At a large configured font the dialog uses that font, fits the screen, shows three-digit row
// numbers whole, keeps the gas table's heading and editable row in view, says that the station
// list never goes to the instrument, and opens its file dialogs in the program folder.
TEST(FsDialog, LayoutAtALargeFontAndFileDialogsInTheProgramFolder) {
    // The configured font is saved, and the scope guard restores it even when an ASSERT below
    // returns early.
    const SharedFont saved = AppConfig().settings.font;
    AppConfig().settings.font.size = 12;
    const auto restore = qScopeGuard([saved] { AppConfig().settings.font = saved; });
    QTemporaryDir folder;
    clsInstrument main;
    FillSampleRecord(main, QStringLiteral("KM"));
    RecordingMessages messages;
    // The third argument is the folder the file dialogs start in, as the last check reads it.
    frmFsDialog dialog(main, nullptr, folder.path());
    dialog.show();
    // Geometry is checked only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.font().pointSizeF(), 12.0);
    EXPECT_EQ(dialog.vfgGasTbl()->font().pointSizeF(), 12.0);
    // The fit check is skipped when the dialog has no screen.
    if (const QScreen* screen = dialog.screen()) {
        EXPECT_LE(dialog.frameGeometry().width(), screen->availableGeometry().width());
        EXPECT_LE(dialog.frameGeometry().height(), screen->availableGeometry().height());
    }
    for (QTableWidget* grid : {dialog.vfgStation(), dialog.vfgGasTbl()}) {
        // The item view keeps a margin of the focus frame plus one pixel on each side of a text.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        // A three-digit row number, "201", plus those margins must fit in column 0 of both grids.
        EXPECT_GE(grid->columnWidth(0),
                  grid->fontMetrics().horizontalAdvance(QStringLiteral("201")) + margins)
            << grid->objectName().toStdString();
    }
    QTableWidget* gas = dialog.vfgGasTbl();
    EXPECT_TRUE(gas->horizontalHeader()->isVisible());
    EXPECT_EQ(gas->horizontalHeaderItem(1)->text(), QStringLiteral("Name"));
    // At this font the editable row must lie wholly inside the viewport, without scrolling.
    const QRect editRow = gas->visualItemRect(gas->item(GasTableGrid::EditRow, 1));
    EXPECT_TRUE(gas->viewport()->rect().contains(editRow)) << editRow.y() << " " << gas->viewport()->height();
    EXPECT_TRUE(dialog.lblStationNote()->text().contains(QStringLiteral("No command writes it")));

    // No answers are set, so both file dialogs return empty and only their starting paths are
    // recorded. Export suggests Station.csv in the folder, and import the folder itself.
    dialog.cmdStationExport_Click();
    dialog.cmdStationImport_Click();
    EXPECT_EQ(messages.folders,
              (QStringList{QDir(folder.path()).filePath(QStringLiteral("Station.csv")), folder.path()}));
}
