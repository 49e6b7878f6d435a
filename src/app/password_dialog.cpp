// Password check and the end question of the password dialog.
#include "app/password_dialog.h"

#include "model/messages.h"
#include "model/text_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the prompt, the masked password field and the OK and Cancel buttons. Cancel calls reject,
// which passes through done() below, so giving up meets the same end question as closing the
// window.
frmPassword::frmPassword(const QString& password, QWidget* parent)
    : QDialog(parent)
    , password_(password) {
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(LoadText(5011));
    lblPass_ = new QLabel(LoadText(7005), this);
    lblPass_->setObjectName(QStringLiteral("lblPass"));
    txtPass_ = new QLineEdit(this);
    txtPass_->setObjectName(QStringLiteral("txtPass"));
    txtPass_->setEchoMode(QLineEdit::Password);
    cmdOK_ = new QPushButton(LoadText(7010), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setDefault(true);
    cmdCancel_ = new QPushButton(LoadText(7011), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOK_, &QPushButton::clicked, this, &frmPassword::OkClicked);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPass_);
    layout->addWidget(txtPass_);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

void frmPassword::OkClicked() {
    // Both sides are upper-cased before comparing, so the check ignores case: an entry of "secret"
    // matches a stored "SECRET".
    if (txtPass_->text().toUpper() == password_.toUpper()) {
        // passed_ is raised before accept(), because accept() reaches done(), which asks the end
        // question only while passed_ is false.
        passed_ = true;
        accept();
        return;
    }
    // A wrong entry leaves the dialog open and puts focus back in the field so the user can type
    // again at once.
    Messages().Message(LoadText(7101), LoadText(7102), MsgButtons::Ok, MsgIcon::Critical);
    txtPass_->setFocus();
}

bool frmPassword::ConfirmEnd() {
    // Only a Yes answer counts as confirming the end; any other result keeps the dialog.
    return Messages().Message(LoadText(5373), QStringLiteral("KM-17"), MsgButtons::YesNo,
                              MsgIcon::Question) == MsgResult::Yes;
}

// accept(), reject(), Escape and the title-bar close all end here. Returning without calling the
// base keeps the dialog open, so an unconfirmed exit goes back to the password prompt.
void frmPassword::done(int result) {
    // Leaving without the password ends the program, so ask first.
    if (!passed_ && !ConfirmEnd()) return;
    QDialog::done(result);
}
