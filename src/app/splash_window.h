// The start-up splash: the program title and part number for a moment before the password.
#pragma once

#include <QDialog>

class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(int closeAfterMs = 2500, QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
