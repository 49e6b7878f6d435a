/*
 * Stands in for the shared code's message boxes on the command line: each message is printed as
 * one error line unless quiet, and the answer is chosen without asking.
 */
#include "cli/cli_messages.h"

#include <QRegularExpression>
#include <cstdio>

namespace cli {

QString ErrorLine(const QString& text) {
    // Each run of line breaks, together with the blanks around it, collapses to one space, so "a
    // \n\n b" becomes "a b".
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QStringLiteral("km17ctl: ") + QString(text).replace(breaks, QStringLiteral(" ")).trimmed() +
           QLatin1Char('\n');
}

MsgResult CliMessages::Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon) {
    if (!quiet_) {
        const QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
        std::fputs(ErrorLine(line).toLocal8Bit().constData(), stderr);
    }
    // Ok or Yes is returned whether or not the message was shown, so a question proceeds as if
    // confirmed.
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return MsgResult::Yes;
    }
    return MsgResult::Ok;
}

} // namespace cli
