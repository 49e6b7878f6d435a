// QMessageBox and QFileDialog behind the message interface.
#include "app/dialog_messages.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// Any other MsgIcon value shows no icon.
QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Critical:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Any other MsgButtons value, including plain Ok, gives a single Ok button.
QMessageBox::StandardButtons BoxButtons(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

} // namespace

MsgResult DialogMessages::Message(const QString& text, const QString& title, MsgButtons buttons,
                                  MsgIcon icon) {
    QMessageBox box(BoxIcon(icon), title, text, BoxButtons(buttons), parent_);
    // exec blocks until the box closes and returns the standard button that closed it.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    // The Ok button arrives here and is returned as Ok.
    default:
        // Closing a Yes/No question without an answer counts as No.
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
}

// QFileDialog returns an empty string when the user cancels, and that string is passed on
// unchanged.
QString DialogMessages::OpenFileName(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, title, folder, filter);
}

// As with opening, an empty string means the user cancelled.
QString DialogMessages::SaveFileName(const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getSaveFileName(parent_, title, folder, filter);
}
