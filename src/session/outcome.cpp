#include "session/outcome.h"

#include "link/ktif.h"

namespace session {

QString KindName(OutcomeKind kind) {
    switch (kind) {
    case OutcomeKind::Done:
        return QStringLiteral("done");
    case OutcomeKind::NoAnswer:
        return QStringLiteral("no answer");
    case OutcomeKind::Refused:
        return QStringLiteral("refused");
    case OutcomeKind::BadCheck:
        return QStringLiteral("bad check");
    case OutcomeKind::Cancelled:
        return QStringLiteral("cancelled");
    case OutcomeKind::LineError:
        return QStringLiteral("line error");
    case OutcomeKind::FileError:
        return QStringLiteral("file error");
    case OutcomeKind::ValueCheckFailed:
        return QStringLiteral("value check failed");
    }
    return {};
}

LinkState StateOf(const uclKtif& link) {
    return static_cast<LinkState>(link.Status());
}

RecordAction ActionOf(WriteMode mode) {
    return mode == WriteMode::Update ? RecordAction::Write : RecordAction::WriteWithIdentity;
}

QString LastCommand(const uclKtif& link) {
    // STX "0001" then the code, the comma and the access letter.
    return link.LastFrame().mid(5, 4);
}

Outcome ExchangeOutcome(const uclKtif& link, const QString& what) {
    const QString command = LastCommand(link);
    if (link.Cancel() || StateOf(link) == LinkState::Cancelled)
        return Outcome::Failure(OutcomeKind::Cancelled, QStringLiteral("%1 was cancelled").arg(what),
                                command);
    if (!link.PortOpen() || StateOf(link) == LinkState::NotConnected)
        return Outcome::Failure(OutcomeKind::LineError,
                                QStringLiteral("%1 failed: the link to the instrument was lost").arg(what),
                                command);
    if (link.ReceivedSinceSend())
        return Outcome::Failure(OutcomeKind::Refused,
                                QStringLiteral("%1 failed: the instrument refused %2").arg(what, command),
                                command);
    return Outcome::Failure(OutcomeKind::NoAnswer,
                            QStringLiteral("%1 failed: no answer to %2").arg(what, command), command);
}

} // namespace session
