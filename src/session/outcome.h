// What an instrument operation ended in, the same for the window and the command-line tool: one
// kind, the command concerned and a one-line message, so both programs report alike.
#pragma once

#include <QString>
#include <QtGlobal>

class uclKtif;
enum class ExchangeFault;

namespace session {

enum class OutcomeKind {
    Done,
    NoAnswer,        // the instrument did not answer within the retries
    Refused,         // it answered with a refusal
    BadCheck,        // its reply failed the check characters
    Cancelled,       // the user (or a signal) stopped it
    LineError,       // the port failed or went away
    FileError,       // a file the operation needs could not be read or written
    ValueCheckFailed // refused before anything was sent: a value, the record or the model
};

// Short English name of a kind, for logs and JSON: "done", "no answer", ...
QString KindName(OutcomeKind kind);

struct Outcome {
    OutcomeKind kind = OutcomeKind::Done;
    QString command; // "XP,R" when an exchange is concerned, else empty
    QString message; // one line

    bool Ok() const { return kind == OutcomeKind::Done; }
    static Outcome Success(const QString& message = {}) { return {OutcomeKind::Done, {}, message}; }
    static Outcome Failure(OutcomeKind kind, const QString& message, const QString& command = {}) {
        return {kind, command, message};
    }
};

// Exchange states of the link, by the numbers the traffic log and the tests know.
enum class LinkState : int {
    NotConnected = 0,
    Idle = 2,
    ListDump = 3,
    WaitRead = 4,
    WaitWrite = 5,
    Done = 6,
    Failed = 7,
    Cancelled = 8,
    Binary = 9
};
LinkState StateOf(const uclKtif& link);

// The write commands of the main window and the service switches; the number is the one the
// logs and the service code use.
enum class WriteMode : qint16 { Update = 1, UpdateId = 2, SerialNumber = 3, FactoryNumber = 4 };

// The settings record's action column.
enum class RecordAction : qint16 { Read = 0, Write = 1, WriteWithIdentity = 2 };
RecordAction ActionOf(WriteMode mode);

// The command of the last frame the link sent, such as "XP,R".
QString LastCommand(const uclKtif& link);

// What a failed operation ended in, from the link's record of why its last exchange failed; what
// names the operation ("reading the instrument"): "reading the instrument failed: no answer to XP,R".
Outcome ExchangeOutcome(const uclKtif& link, const QString& what);
OutcomeKind KindOf(ExchangeFault fault);

} // namespace session
