// The gas settings grid: what may be edited, what is refused per sensor kind, the red marking,
// the "Enable" box and the alarm test by modifier-click.
#include "app/option_grid.h"
#include "app_support.h"
#include "model/text_table.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The first gas row, right below the header rows.
constexpr int Row = OptionGrid::HeaderRows;

// The grid keeps a pointer to record. Declaring record before grid destroys the grid first, so it
// never points at a destroyed record.
class OptionGridTest : public ::testing::Test {
protected:
    // Fills slot 0 with the given gas and sets its calibration concentration to 50. setRecord must
    // precede BuildSettingsGrid.
    void Load(const QString& model, const QString& gas, const QString& unit, float fullScale, float step,
              qint16 decimals, float warning, float alarm) {
        FillGas(record, model, gas, unit, fullScale, step, decimals, warning, alarm);
        record.setAutoCalib(0, 50);
        grid.setRecord(&record);
        grid.BuildSettingsGrid();
    }
    QString Cell(int column) const { return grid.item(Row, column)->text(); }

    ScriptedMessages messages;
    clsInstrument record;
    OptionGrid grid;
};

// alarmO2 is set on the record before the edit. accepted says whether CommitEdit should return a
// value.
struct EditCase {
    const char* model;
    const char* gas;
    qint16 alarmO2;
    int column;
    const char* text;
    bool accepted;
};

} // namespace

// Header row 0 spans the warning heading over four columns. The gas cell reads name(full scale
// unit), and STEL shows "-----" for CH4.
TEST_F(OptionGridTest, BuildShowsHeaderAndGasRow) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    ASSERT_EQ(grid.rowCount(), Row + 1);
    EXPECT_EQ(grid.item(0, OptionGrid::ColWarning)->text(), LoadText(5672));
    EXPECT_EQ(grid.columnSpan(0, OptionGrid::ColWarning), 4);
    EXPECT_EQ(grid.item(1, OptionGrid::ColTwa)->text(), QStringLiteral("TWA"));
    EXPECT_EQ(Cell(OptionGrid::ColGas), QStringLiteral("CH4(100%LEL)"));
    EXPECT_EQ(grid.item(Row, OptionGrid::ColEnable)->checkState(), Qt::Checked);
    EXPECT_EQ(Cell(OptionGrid::ColWarning), QStringLiteral("10"));
    EXPECT_EQ(Cell(OptionGrid::ColStel), QStringLiteral("-----"));

    // With AK set to 1 the TWA heading changes to "A-1H" on the next build.
    record.setAK(1);
    grid.BuildSettingsGrid();
    EXPECT_EQ(grid.item(1, OptionGrid::ColTwa)->text(), QStringLiteral("A-1H"));
}

// Only value cells of an enabled gas open editors. Fixed cells such as the CH4 STEL get
// FixedColour.
TEST_F(OptionGridTest, EditorsOpenOnlyOnEditableCellsOfEnabledGas) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    EXPECT_TRUE(grid.CanEdit(Row, OptionGrid::ColWarning));
    EXPECT_TRUE(grid.CanEdit(Row, OptionGrid::ColAutoCal));
    EXPECT_FALSE(grid.CanEdit(Row, OptionGrid::ColGas));
    EXPECT_FALSE(grid.CanEdit(Row, OptionGrid::ColStel)); // no exposure limits on a combustible sensor
    EXPECT_FALSE(grid.CanEdit(1, OptionGrid::ColWarning));
    EXPECT_EQ(grid.item(Row, OptionGrid::ColStel)->background().color(), grid.FixedColour());

    // After the gas is disabled and the grid rebuilt, both CanEdit and CommitEdit refuse the
    // warning cell.
    record.setGasEnabled(0, false);
    grid.BuildSettingsGrid();
    EXPECT_FALSE(grid.CanEdit(Row, OptionGrid::ColWarning));
    EXPECT_FALSE(grid.CommitEdit(Row, OptionGrid::ColWarning, QStringLiteral("20")));
}

// Limits follow the loaded gas. For CH4 with full scale 100, an alarm of 61 is over its 60 limit,
// and a calibration of 5 sits below the warning of 10. For O2 a warning of 21 is refused.
TEST_F(OptionGridTest, ValueEditsPerSensorKind) {
    const EditCase cases[] = {
        {"KM", "CH4", 0, OptionGrid::ColAlarm, "61", false},
        {"KM", "CH4", 0, OptionGrid::ColAlarm, "60", true},
        {"KM", "CH4", 0, OptionGrid::ColAlarm, "-5", false}, // no lower limit, still not negative
        {"KM", "CH4", 0, OptionGrid::ColWarning, "101", false},
        {"KM", "CH4", 0, OptionGrid::ColWarning, "abc", false},
        {"KM", "CH4", 0, OptionGrid::ColAutoCal, "5", false},   // below the warning point
        {"KM", "CH4", 0, OptionGrid::ColAutoCal, "101", false}, // above full scale
        {"KM", "CH4", 0, OptionGrid::ColAutoCal, "50", true},
        {"KN", "O2", 1, OptionGrid::ColWarning, "21", false},
        {"KN", "O2", 1, OptionGrid::ColWarning, "20.9", true},
        {"KR", "H2S", 1, OptionGrid::ColStel, "31", false},
        {"KR", "H2S", 1, OptionGrid::ColStel, "15", true},
        {"KR", "CO", 1, OptionGrid::ColTwa, "200", true},
    };
    // Each case starts from a fresh record. O2 gets VOL%, full scale 40, step 0.1, one decimal,
    // warning 19.5 and alarm 18. Other gases get ppm, full scale 100, step 1, warning 10 and alarm
    // 50.
    for (const auto& c : cases) {
        const QString gas = QString::fromLatin1(c.gas);
        const bool oxygen = gas == QLatin1String("O2");
        record = clsInstrument();
        Load(QString::fromLatin1(c.model), gas, oxygen ? QStringLiteral("VOL%") : QStringLiteral("ppm"),
             oxygen ? 40 : 100, oxygen ? 0.1f : 1, oxygen ? 1 : 0, oxygen ? 19.5f : 10, oxygen ? 18 : 50);
        record.setAlarmO2(c.alarmO2);
        // All change flags are cleared so a refused edit can be checked to set none and leave the
        // cell text unchanged.
        record.SetChangeFlags(false, false);
        const QString before = Cell(c.column);
        const auto shown = grid.CommitEdit(Row, c.column, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.has_value(), c.accepted)
            << c.model << " " << c.gas << " column " << c.column << " " << c.text;
        if (!c.accepted) {
            EXPECT_EQ(Cell(c.column), before);
            EXPECT_FALSE(record.Change_Warn(0) || record.Change_Alarm(0) || record.Change_Stel(0) ||
                         record.Change_Twa(0) || record.Change_AutoCal(0));
        }
    }
}

// With step 0.5 the input " 12.3 " is trimmed, 12.3 / 0.5 = 24.6 rounds to 25, and 25 × 0.5 gives
// 12.5. It is shown with one decimal and flagged as changed.
TEST_F(OptionGridTest, AcceptedValueIsRoundedToTheStepAndFlagged) {
    Load("KR", "H2S", "ppm", 100, 0.5f, 1, 10, 30);
    record.SetChangeFlags(false, false);
    EXPECT_EQ(grid.CommitEdit(Row, OptionGrid::ColWarning, QStringLiteral(" 12.3 ")), QStringLiteral("12.5"));
    EXPECT_FLOAT_EQ(record.Warning(0), 12.5f);
    EXPECT_TRUE(record.Change_Warn(0));
}

// An empty calibration entry stores -101 and shows "-----". A blank warning is refused and stays
// at 10.
TEST_F(OptionGridTest, ClearingAutoCalStoresNoValueButAlarmPointsStay) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    EXPECT_EQ(grid.CommitEdit(Row, OptionGrid::ColAutoCal, QString()), QStringLiteral("-----"));
    EXPECT_FLOAT_EQ(record.AutoCalib(0), -101.0f);
    EXPECT_EQ(Cell(OptionGrid::ColAutoCal), QStringLiteral("-----"));

    EXPECT_FALSE(grid.CommitEdit(Row, OptionGrid::ColWarning, QStringLiteral("  ")));
    EXPECT_FLOAT_EQ(record.Warning(0), 10.0f);
}

// A warning of 55 above the alarm of 50 marks both cells, and also the calibration of 50, now
// below the warning. Going back to 20 clears the marks.
TEST_F(OptionGridTest, OutOfOrderAlarmPointsAreMarkedRed) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    EXPECT_FALSE(grid.IsMarked(Row, OptionGrid::ColWarning));
    // Warning above alarm is a valid warning value on its own but breaks the order.
    ASSERT_TRUE(grid.CommitEdit(Row, OptionGrid::ColWarning, QStringLiteral("55")));
    EXPECT_TRUE(grid.IsMarked(Row, OptionGrid::ColWarning));
    EXPECT_TRUE(grid.IsMarked(Row, OptionGrid::ColAlarm));
    EXPECT_EQ(grid.item(Row, OptionGrid::ColWarning)->background().color(), OptionGrid::MarkColour());
    // The calibration concentration 50 is now below the warning point.
    EXPECT_TRUE(grid.IsMarked(Row, OptionGrid::ColAutoCal));
    ASSERT_TRUE(grid.CommitEdit(Row, OptionGrid::ColWarning, QStringLiteral("20")));
    EXPECT_FALSE(grid.IsMarked(Row, OptionGrid::ColWarning));
    EXPECT_FALSE(grid.IsMarked(Row, OptionGrid::ColAutoCal));
}

// Pressing Return on a refused 61 keeps the editor open and the alarm at 50. Then 40 is accepted
// into the record and the cell.
TEST_F(OptionGridTest, RefusedEditKeepsTheEditorOpen) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    grid.resize(600, 200);
    grid.show();
    grid.setCurrentCell(Row, OptionGrid::ColAlarm);
    grid.editItem(grid.item(Row, OptionGrid::ColAlarm));
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("61"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FLOAT_EQ(record.Alarm(0), 50.0f);
    editor->setText(QStringLiteral("40"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FLOAT_EQ(record.Alarm(0), 40.0f);
    EXPECT_EQ(Cell(OptionGrid::ColAlarm), QStringLiteral("40"));
}

// A locked sensor shows 5331 and never offers the gas chooser, so the box stays checked.
TEST_F(OptionGridTest, EnableBoxOfLockedSensorStaysOn) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    grid.setSensorLocked([](int) { return true; });
    int offered = 0;
    grid.setGasChooser([&](qint16) { return ++offered, 0; });
    grid.ToggleGas(Row);
    EXPECT_TRUE(messages.Showed(LoadText(5331)));
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(grid.item(Row, OptionGrid::ColEnable)->checkState(), Qt::Checked);
}

// The chooser is given kind 1. The applier's O2 settings enable the slot, set AlarmO2 to 1, and
// show the full scale with one decimal as "O2(40.0VOL%)".
TEST_F(OptionGridTest, EnableBoxSwitchesToTheChosenGas) {
    Load("KN", "---", "", 0, 0, 0, -101, -101);
    record.setGasEnabled(0, false);
    record.setAlarmO2(0);
    grid.BuildSettingsGrid();
    grid.setSensorLocked([](int) { return false; });
    qint16 offeredKind = -2;
    grid.setGasChooser([&](qint16 kind) { return offeredKind = kind, 0; });
    grid.setGasApplier([](clsInstrument& r, int slot, qint16, int) {
        r.setGasName(slot, QStringLiteral("O2"));
        r.setGasUnit(slot, QStringLiteral("VOL%"));
        r.setGasFullScale(slot, 40);
        r.setGasPoint(slot, 1);
        r.setWarning(slot, 19.5f);
        r.setAlarm(slot, 18);
    });
    grid.ToggleGas(Row);
    EXPECT_EQ(offeredKind, 1);
    EXPECT_TRUE(record.GasEnabled(0));
    EXPECT_EQ(record.AlarmO2(), 1);
    EXPECT_EQ(Cell(OptionGrid::ColGas), QStringLiteral("O2(40.0VOL%)"));
    EXPECT_EQ(grid.item(Row, OptionGrid::ColEnable)->checkState(), Qt::Checked);

    // Declining the choice leaves the gas as it was.
    record.setGasEnabled(0, false);
    grid.BuildSettingsGrid();
    // A chooser result of -1 leaves the slot disabled and its box unchecked.
    grid.setGasChooser([](qint16) { return -1; });
    grid.ToggleGas(Row);
    EXPECT_FALSE(record.GasEnabled(0));
    EXPECT_EQ(grid.item(Row, OptionGrid::ColEnable)->checkState(), Qt::Unchecked);
}

// Shift on the gas column, Ctrl on the alarm column and Alt on the calibration column each emit
// AlarmTestRequested with their column's value: 0x80, 0x02 and 0. A plain click emits nothing, so
// there are three signals.
TEST_F(OptionGridTest, ModifierClickRequestsAlarmTestByColumn) {
    Load("KM", "CH4", "%LEL", 100, 1, 0, 10, 50);
    grid.resize(700, 200);
    grid.show();
    QSignalSpy spy(&grid, &OptionGrid::AlarmTestRequested);
    const auto centre = [&](int column) { return grid.visualItemRect(grid.item(Row, column)).center(); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(OptionGrid::ColGas));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(OptionGrid::ColAlarm));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::AltModifier, centre(OptionGrid::ColAutoCal));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, centre(OptionGrid::ColWarning));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).value<qint16>(), 0x80);
    EXPECT_EQ(spy.at(1).at(0).value<qint16>(), 0x02);
    EXPECT_EQ(spy.at(2).at(0).value<qint16>(), 0);
}
