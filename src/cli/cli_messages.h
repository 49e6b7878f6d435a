// Message boxes of the shared code (an unknown key in a settings file, a settings record that
// cannot be written) become one line on standard error; questions take their first answer.
#pragma once

#include "model/messages.h"

namespace cli {

class CliMessages : public MessageInterface {
public:
    MsgResult Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon) override;
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    // While quiet, messages are dropped (a file read the second time says nothing new).
    void setQuiet(bool quiet) { quiet_ = quiet; }

private:
    bool quiet_ = false;
};

// One line for standard error: "km17ctl: " and the text with its line breaks joined.
QString ErrorLine(const QString& text);

} // namespace cli
