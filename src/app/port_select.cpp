// The adapter chooser.
#include "app/port_select.h"

#include "model/text_table.h"
#include "records/config.h"
#include "screens/window_font.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>

// Takes the digits at the very end of the name, so "COM12" gives 12 and "/dev/ttyS0a" gives 0.
qint16 PortNumber(const QString& portName) {
    static const QRegularExpression trailingNumber(QStringLiteral("(\\d+)$"));
    const auto match = trailingNumber.match(portName);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    // A number above 32767, or digits too long for an int (toInt then reports failure), also gives
    // 0, so the result always fits qint16.
    return ok && number <= 32767 ? static_cast<qint16>(number) : 0;
}

// A combo box of the given ports with only an OK button; the chooser has no cancel of its own, so
// closing it otherwise counts as no choice.
frmIrCommSelect::frmIrCommSelect(const QStringList& ports, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmIrCommSelect"));
    setWindowTitle(LoadText(5011));
    // Shown while the main window loads, after the configuration file was read.
    ApplySharedFont(*this, AppConfig().settings.font);
    cmbIrComm_ = new QComboBox(this);
    cmbIrComm_->setObjectName(QStringLiteral("cmbIrComm"));
    cmbIrComm_->addItems(ports);
    // The first port is preselected; on an empty list the combo keeps index -1.
    cmbIrComm_->setCurrentIndex(0);
    cmdOK_ = new QPushButton(LoadText(7010), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(cmbIrComm_, 1);
    layout->addWidget(cmdOK_);
    setMinimumWidth(280);
}

QString ChooseAdapterPort(const QStringList& ports, qint16& selectionIndex,
                          const std::function<int(const QStringList&)>& chooser) {
    // The dialog is offered only when there is a real choice: no ports gives an empty text and one
    // port is returned without asking.
    if (ports.isEmpty()) return {};
    if (ports.size() == 1) return ports.first();
    if (chooser) {
        const int chosen = chooser(ports);
        // A chooser result of 0 (closed without OK) keeps the remembered position, so the earlier
        // run's choice still applies.
        if (chosen >= 1) selectionIndex = static_cast<qint16>(chosen);
    }
    // A position remembered from an earlier run may point past a shorter list.
    if (selectionIndex >= 1 && selectionIndex <= ports.size()) return ports.at(selectionIndex - 1);
    return ports.first();
}

int ShowPortSelection(const QStringList& ports) {
    // Pops the busy cursor that may be active while the main window loads, so the chooser does not
    // show a wait cursor.
    QApplication::restoreOverrideCursor();
    frmIrCommSelect dialog(ports);
    // The combo's 0-based index is turned into the 1-based position the caller keeps; an empty
    // combo (index -1) also yields 0.
    if (dialog.exec() != QDialog::Accepted) return 0;
    return dialog.PortList()->currentIndex() + 1;
}
