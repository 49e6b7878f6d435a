// frmPassword: guards the whole program. The main window opens only after the startup password
// has been entered; giving up asks before the program ends.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QLabel;

class frmPassword : public QDialog {
    Q_OBJECT
public:
    explicit frmPassword(const QString& password, QWidget* parent = nullptr);

    bool Passed() const { return passed_; }
    QLineEdit* PasswordField() const { return txtPass_; }
    QPushButton* OkButton() const { return cmdOK_; }
    QPushButton* CancelButton() const { return cmdCancel_; }

public slots:
    void OkClicked();

protected:
    void done(int result) override;

private:
    bool ConfirmEnd();

    QString password_;
    bool passed_ = false;
    QLabel* lblPass_;
    QLineEdit* txtPass_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};
