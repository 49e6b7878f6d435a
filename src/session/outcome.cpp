/*
 * Translates the link's state and exchange faults into Outcome values and readable kind names.
 * ExchangeOutcome combines the link's recorded failure, its cancel flag and the command taken from
 * its last frame.
 */
#include "session/outcome.h"

#include "link/ktif.h"

namespace session {

// A value outside the listed kinds gives an empty name.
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

// The link's status number is cast directly, so the two enumerations must keep the same values.
LinkState StateOf(const uclKtif& link) {
    return static_cast<LinkState>(link.Status());
}

// Update maps to Write; any other mode maps to WriteWithIdentity.
RecordAction ActionOf(WriteMode mode) {
    return mode == WriteMode::Update ? RecordAction::Write : RecordAction::WriteWithIdentity;
}

QString LastCommand(const uclKtif& link) {
    // STX "0001" then the code, the comma and the access letter.
    return link.LastFrame().mid(5, 4);
}

// None maps to NoAnswer like the fallback below: a failure with no recorded cause is treated as
// unanswered.
OutcomeKind KindOf(ExchangeFault fault) {
    switch (fault) {
    case ExchangeFault::None:
    case ExchangeFault::NoAnswer:
        return OutcomeKind::NoAnswer;
    case ExchangeFault::Refused:
    case ExchangeFault::BadReply:
    case ExchangeFault::NotConfirmed:
        return OutcomeKind::Refused;
    case ExchangeFault::BadCheck:
        return OutcomeKind::BadCheck;
    case ExchangeFault::LineError:
    case ExchangeFault::PortLost:
        return OutcomeKind::LineError;
    case ExchangeFault::Cancelled:
        return OutcomeKind::Cancelled;
    case ExchangeFault::Unfit:
        return OutcomeKind::ValueCheckFailed;
    }
    return OutcomeKind::NoAnswer;
}

Outcome ExchangeOutcome(const uclKtif& link, const QString& what) {
    // The link keeps why its last exchange failed; a cancel may also end a wait between exchanges.
    ExchangeFailure failure = link.LastFailure();
    // A failure with no cause becomes Cancelled when the cancel flag is set or the link state is
    // Cancelled.
    if (failure.Cause == ExchangeFault::None && (link.Cancel() || StateOf(link) == LinkState::Cancelled))
        failure.Cause = ExchangeFault::Cancelled;
    // A failure that recorded no command takes the one from the last frame sent.
    if (failure.Command.isEmpty()) failure.Command = LastCommand(link);
    return Outcome::Failure(KindOf(failure.Cause),
                            QStringLiteral("%1 failed: %2").arg(what, DescribeFailure(failure)),
                            failure.Command);
}

} // namespace session
