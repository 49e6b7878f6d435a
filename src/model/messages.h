// Every message box, question and file dialog goes through this interface, so the window
// program shows real dialogs, the command-line tool prints, and tests answer them.
#pragma once

#include <QString>

enum class MsgIcon { None, Information, Warning, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

class MessageInterface {
public:
    virtual ~MessageInterface() = default;
    virtual MsgResult Message(const QString& text, const QString& title, MsgButtons buttons,
                              MsgIcon icon) = 0;
    // An empty result means the user cancelled.
    virtual QString OpenFileName(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString SaveFileName(const QString& title, const QString& folder, const QString& filter) = 0;
};

// The process-wide interface. Without one installed, messages go to standard error and every
// question is answered with its first button; file dialogs return empty.
MessageInterface& Messages();
// Installs an interface (not owned); nullptr restores the default.
void SetMessages(MessageInterface* messages);
