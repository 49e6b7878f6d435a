// The window program's message interface: real message boxes and file dialogs.
#pragma once

#include "model/messages.h"

class QWidget;

class DialogMessages : public MessageInterface {
public:
    // Boxes are centred on the given window when there is one.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    MsgResult Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon) override;
    QString OpenFileName(const QString& title, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& folder, const QString& filter) override;

private:
    QWidget* parent_ = nullptr;
};
