// frmIrCommSelect, the chooser shown when more than one USB-infrared adapter is plugged in (or
// none, to pick any serial port); the adapters themselves are found by the session.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QPushButton;

// The number in a port name ("COM5" gives 5, "/dev/ttyUSB3" gives 3); 0 when there is none.
qint16 PortNumber(const QString& portName);

class frmIrCommSelect : public QDialog {
    Q_OBJECT
public:
    frmIrCommSelect(const QStringList& ports, QWidget* parent = nullptr);
    QComboBox* PortList() const { return cmbIrComm_; }
    QPushButton* OkButton() const { return cmdOK_; }

private:
    QComboBox* cmbIrComm_;
    QPushButton* cmdOK_;
};

// The detection run: with one adapter its port, with several the user's choice (remembered in
// selectionIndex, 1-based, across runs), with none an empty text. The chooser shows the dialog
// and returns the chosen 1-based position, or 0 when it was closed without OK.
QString ChooseAdapterPort(const QStringList& ports, qint16& selectionIndex,
                          const std::function<int(const QStringList&)>& chooser);
// The chooser that shows frmIrCommSelect modally.
int ShowPortSelection(const QStringList& ports);
