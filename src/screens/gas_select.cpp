// The changed-gas list of a sensor type as option buttons, laid out in one or two columns.
#include "screens/gas_select.h"

#include "model/reading.h"
#include "screens/window_font.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

// Uses the changed-gas table from the application settings; the other constructor takes any table.
frmGasSel::frmGasSel(QWidget* parent)
    : frmGasSel(AppConfig().settings.changedGas, parent) {}

frmGasSel::frmGasSel(const ChangedGasTable& table, QWidget* parent)
    : QDialog(parent)
    , table_(table) {
    setObjectName(QStringLiteral("frmGasSel"));
    setModal(true);
    setWindowTitle(QStringLiteral("Gas Select"));
    fraList_ = new QGroupBox(QStringLiteral("Select List"), this);
    fraList_->setObjectName(QStringLiteral("fraList"));
    listLayout_ = new QGridLayout(fraList_);
    auto* group = new QButtonGroup(this);
    for (int n = 0; n < Positions; ++n) {
        optGas_[n] = new QRadioButton(fraList_);
        optGas_[n]->setObjectName(QStringLiteral("optGas%1").arg(n));
        group->addButton(optGas_[n], n);
    }
    // Each button's id is its position n, so a click stores that position; selNum_ stays -1 until
    // the user clicks one.
    connect(group, &QButtonGroup::idClicked, this, [this](int n) { selNum_ = static_cast<qint16>(n); });

    cmdOk_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOk_->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOk_, &QPushButton::clicked, this, &frmGasSel::cmdOk_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmGasSel::cmdCancel_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraList_, 1);
    layout->addLayout(buttons);

    ApplySharedFont(*this, AppConfig().settings.font);
    // An inner size of at least 3000 x 2500 twips.
    const double dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    // A twip is 1/1440 inch, so at 96 dpi 3000 twips give 200 pixels and 2500 give about 167.
    setMinimumSize(qRound(3000 * dpi / 1440.0), qRound(2500 * dpi / 1440.0));
    // With flags_ false and no position chosen, a dialog closed through the window frame counts as
    // cancelled in ChooseChangedGas.
    flags_ = false;
    selNum_ = -1;
    BuildList();
}

void frmGasSel::setgasno(qint16 sensorType) {
    gasno_ = sensorType;
    // The buttons and layout are rebuilt for the new sensor type; a position chosen before stays
    // in selNum_.
    BuildList();
}

void frmGasSel::BuildList() {
    // Every button is taken out of the grid first, so no cell left over from an earlier sensor
    // type remains; only the shown ones are added back below.
    for (QRadioButton* option : optGas_)
        listLayout_->removeWidget(option);
    // Rows of the changed-gas table exist for sensor types 0 to 4; any other type offers nothing.
    const bool known = gasno_ >= 0 && gasno_ < ChangedGasGroups;
    count_ = 0;
    std::array<bool, Positions> shown{};
    for (int n = 0; n < Positions; ++n) {
        const ChangedGasEntry* entry = known ? &table_[gasno_][n] : nullptr;
        shown[n] = entry && entry->enabled;
        if (!shown[n]) continue;
        optGas_[n]->setText(GasLabelText(entry->name, entry->unit, entry->fullScale, entry->decimals));
        ++count_;
    }
    // Only positions below Offered are shown, yet count_ has already counted every enabled entry.
    for (int n = Offered; n < Positions; ++n)
        shown[n] = false;
    // The layout counts every enabled entry, also those past the cut.
    columns_ = count_ < 5 ? 1 : 2;
    // For example, 7 enabled entries give 2 columns of 7 / 2 + 7 % 2 = 4 rows, while 3 entries
    // give one column of 3 rows.
    rows_ = count_ < 5 ? count_ : count_ / 2 + count_ % 2;
    int k = 0;
    for (int n = 0; n < Positions; ++n) {
        optGas_[n]->setVisible(shown[n]);
        if (!shown[n]) continue;
        // Buttons fill a column downwards before the next one: with 4 rows the fifth shown button
        // goes to row 0, column 1.
        listLayout_->addWidget(optGas_[n], k % qMax(rows_, 1), k / qMax(rows_, 1));
        ++k;
    }
}

QPoint frmGasSel::CellOf(int position) const {
    // Gives (-1, -1) for a position out of range, a hidden button or one not in the layout;
    // otherwise the button's grid row and column.
    if (position < 0 || position >= Positions || optGas_[position]->isHidden()) return {-1, -1};
    const int index = listLayout_->indexOf(optGas_[position]);
    if (index < 0) return {-1, -1};
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    listLayout_->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {row, column};
}

void frmGasSel::cmdOk_Click() {
    // flags_ tells OK apart from Cancel and from closing the window, because selNum_ can hold a
    // clicked position in every one of these cases.
    flags_ = true;
    accept();
}

void frmGasSel::cmdCancel_Click() {
    flags_ = false;
    reject();
}

int ChooseChangedGas(qint16 sensorType, QWidget* parent) {
    frmGasSel dialog(parent);
    dialog.setgasno(sensorType);
    dialog.exec();
    // The result is -1 after Cancel or closing, and also after OK with nothing clicked, since
    // selNum_ then still holds its -1.
    return dialog.Flags() ? dialog.SelNum() : -1;
}
