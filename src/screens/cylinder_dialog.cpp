/*
 * Builds a form of four text fields and a date picker, filled from an existing cylinder when
 * editing, and checks the entry when OK is pressed. Entered gathers the trimmed texts and the date
 * without any check. Cylinder parses the concentration on top of that and gives nothing unless
 * every check passes. accept keeps the dialog open and shows a red problem line until Cylinder
 * gives a cylinder.
 */
#include "screens/cylinder_dialog.h"

#include "model/datetime.h"
#include "model/text_table.h"
#include "records/config.h"
#include "records/number_text.h"
#include "screens/screen_texts.h"
#include "screens/window_font.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CylinderDialog::CylinderDialog(const std::optional<FleetCylinder>& editing, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmCylinder"));
    setWindowTitle(LoadText(screen_text::CylinderTitle));
    // No length limit on the fields: one would cut a longer entry of the register without a
    // word; the check at OK names the field instead.
    lot_ = new QLineEdit(this);
    gas_ = new QLineEdit(this);
    concentration_ = new QLineEdit(this);
    unit_ = new QLineEdit(this);
    expires_ = new QDateEdit(this);
    expires_->setCalendarPopup(true);
    expires_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A new cylinder expires one year from today by default; when editing, the cylinder's own date
    // replaces this below.
    expires_->setDate(CurrentDateTime().date().addYears(1));
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("lblProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    problem_->hide();
    if (editing) {
        lot_->setText(editing->lot);
        // The lot identifies the cylinder, so it can be seen but not changed while editing.
        lot_->setReadOnly(true);
        gas_->setText(editing->gas);
        // Shown in the user's locale with up to ten significant digits in 'g' form, so 2.5 appears
        // as 2.5 rather than with trailing zeros.
        concentration_->setText(QLocale().toString(editing->concentration, 'g', 10));
        unit_->setText(editing->unit);
        expires_->setDate(editing->expires);
    }

    auto* form = new QFormLayout;
    form->addRow(LoadText(screen_text::CylinderLot), lot_);
    form->addRow(LoadText(screen_text::CylinderGas), gas_);
    form->addRow(LoadText(screen_text::CylinderConcentration), concentration_);
    form->addRow(LoadText(screen_text::CylinderUnit), unit_);
    form->addRow(LoadText(screen_text::CylinderExpires), expires_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadText(screen_text::Ok), QDialogButtonBox::AcceptRole);
    buttons->addButton(LoadText(screen_text::Cancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CylinderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CylinderDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    ApplySharedFont(*this, AppConfig().settings.font);
}

FleetCylinder CylinderDialog::Entered() const {
    // The concentration is left unset here; only Cylinder fills it in, after parsing the text.
    FleetCylinder c;
    c.lot = lot_->text().trimmed();
    c.gas = gas_->text().trimmed();
    c.unit = unit_->text().trimmed();
    c.expires = expires_->date();
    return c;
}

std::optional<FleetCylinder> CylinderDialog::Cylinder() const {
    FleetCylinder c = Entered();
    const std::optional<double> value = ParseNumber(concentration_->text());
    // The test !(*value > 0) refuses zero, negative values such as -1 and NaN alike, and the
    // over-long check repeats the one in accept.
    if (c.lot.isEmpty() || c.gas.isEmpty() || c.unit.isEmpty() || !value || !(*value > 0) ||
        !c.expires.isValid() || FleetCylinderOverLong(c))
        return std::nullopt;
    c.concentration = *value;
    return c;
}

void CylinderDialog::accept() {
    // The length check runs first so that the message names the field and its limit. Cylinder
    // would also refuse such an entry, but only with the general incomplete message.
    if (const auto over = FleetCylinderOverLong(Entered())) {
        using Field = FleetCylinderTooLong::Field;
        // Any field other than Lot or Gas is reported as the unit.
        const int field = over->field == Field::Lot   ? screen_text::CylinderLot
                          : over->field == Field::Gas ? screen_text::CylinderGas
                                                      : screen_text::CylinderUnit;
        problem_->setText(
            LoadText(screen_text::CylinderTooLong, LoadText(field), QString::number(over->limit)));
        problem_->show();
        return;
    }
    if (!Cylinder()) {
        problem_->setText(LoadText(screen_text::CylinderIncomplete));
        problem_->show();
        return;
    }
    QDialog::accept();
}
