// The cylinder dialog's own checks: an entry of the register is shown whole, and what the register
// cannot keep on every database is refused at OK with the field named.
#include "screens/cylinder_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

TEST(CylinderDialog, OverLongTextIsShownWholeAndRefusedNamingTheField) {
    // Stored by an older program on a database that kept it.
    const FleetCylinder stored{"L-1", "CO", 50, QString(kCylinderUnitMax + 4, 'u'), QDate(2030, 1, 31)};
    CylinderDialog dialog(stored);
    EXPECT_EQ(dialog.Unit()->text(), stored.unit);
    EXPECT_FALSE(dialog.Cylinder());
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    const QLabel* problem = dialog.findChild<QLabel*>("lblProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->text().contains("Unit") && problem->text().contains("16"))
        << problem->text().toStdString();

    dialog.Unit()->setText(QString(kCylinderUnitMax, 'u'));
    ASSERT_TRUE(dialog.Cylinder());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
