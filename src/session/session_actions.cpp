/*
 * Runs the clock, alarm-test, power-off, dump and service operations. Each public method passes
 * its Unrecorded counterpart to Recorded along with its fleet operation kind. The unrecorded parts
 * clear or reset the link's cancel flag, make one link call, and turn a failure into an Outcome
 * through ExchangeOutcome or DumpOutcome. Dumps and power-off follow the link's signals through a
 * local QObject guard. When the function returns, the guard's destruction drops the connection
 * before the locals captured by reference go away.
 */
#include "session/session_internal.h"

#include "model/datetime.h"
#include "model/text_table.h"

#include <iterator>

namespace session {

// ---- Clock, alarm test, power-off ----

Outcome Session::SetClock(const QDateTime& when) {
    return Recorded(FleetOperation::Clock, [&] { return SetClockUnrecorded(when); });
}

Outcome Session::SetClockUnrecorded(const QDateTime& when) {
    // Cleared first, so a stop left over from an earlier operation does not abort this one.
    link_.setCancel(false);
    link_.AddLog(LoadText(5535, DateText()));
    if (!link_.SetDateTime(when)) return ExchangeOutcome(link_, QStringLiteral("setting the clock"));
    return Outcome::Success(
        QStringLiteral("instrument clock set to %1").arg(FormatFileDate(ToDateTime(when))));
}

Outcome Session::AlarmTest(qint16 code) {
    return Recorded(FleetOperation::AlarmTest, [&] { return AlarmTestUnrecorded(code); });
}

Outcome Session::AlarmTestUnrecorded(qint16 code) {
    // Two upper-case hex digits, for example code 10 gives "0A" and code 255 gives "FF".
    const QString codeText = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    link_.setCancel(false);
    if (!link_.AlarmTest(code))
        return ExchangeOutcome(link_, QStringLiteral("the alarm test %1").arg(codeText));
    return Outcome::Success(QStringLiteral("alarm test %1 accepted by the instrument").arg(codeText));
}

Outcome Session::PowerOff() {
    return Recorded(FleetOperation::PowerOff, [&] { return PowerOffUnrecorded(); });
}

Outcome Session::PowerOffUnrecorded() {
    // The operation itself always ends well; whether the instrument acknowledged the command is
    // the first exchange result after it was sent.
    int outcome = -1;
    bool sent = false;
    QObject guard;
    // Only the first status after the one that marks the command as sent counts. For example,
    // WaitWrite then Done gives success; WaitWrite then Failed gives NoAnswer; no WaitWrite at all
    // leaves -1 and gives LineError.
    connect(&link_, &uclKtif::StatusChanged, &guard, [&](int status) {
        if (status == LinkStatus::WaitWrite)
            sent = true;
        else if (sent && outcome < 0)
            outcome = status;
    });
    link_.setCancel(false);
    link_.BodyPowerOff();
    // Whatever it answered, the next instrument in front of the adapter is a new one.
    ForgetRecord();
    if (outcome != LinkStatus::Done)
        return Outcome::Failure(outcome == LinkStatus::Failed ? OutcomeKind::NoAnswer
                                                              : OutcomeKind::LineError,
                                QStringLiteral("the instrument did not acknowledge the power-off command"),
                                QStringLiteral("RO,W"));
    return Outcome::Success(QStringLiteral("instrument switched off"));
}

// ---- Dumps and service operations ----

// A failed dump: its output file, or the instrument.
Outcome Session::DumpOutcome(const QString& what) const {
    // When the output file failed, the result is a FileError. Otherwise the exchange outcome keeps
    // its kind and command, but its message becomes the dump's own failure text.
    if (link_.DumpFileFailed())
        return Outcome::Failure(OutcomeKind::FileError,
                                QStringLiteral("cannot write ") + link_.DumpFailure());
    Outcome outcome = ExchangeOutcome(link_, what);
    outcome.message = QStringLiteral("%1 failed: %2").arg(what, link_.DumpFailure());
    return outcome;
}

Outcome Session::DumpFlash(const QString& path, int from, int to) {
    return Recorded(FleetOperation::Dump, [&] { return DumpFlashUnrecorded(path, from, to); });
}

Outcome Session::DumpFlashUnrecorded(const QString& path, int from, int to) {
    // Checked before any traffic. For example, from 2 to 5 gives a total of 4, and each "Get FLASH
    // Image " message advances one step.
    if (from < 0 || to < from)
        return Outcome::Failure(OutcomeKind::ValueCheckFailed,
                                QStringLiteral("FLASH blocks %1 to %2 are not a range").arg(from).arg(to));
    int step = 0;
    const int total = to - from + 1;
    emit progress(0, total);
    QObject guard;
    connect(&link_, &uclKtif::DumpMessage, &guard, [this, &step, total](const QString& text) {
        if (text.startsWith(QLatin1String("Get FLASH Image "))) Step(&step, total);
    });
    if (!link_.GetBinDump(path, qint16(from), qint16(to)))
        return DumpOutcome(QStringLiteral("the FLASH dump"));
    return Outcome::Success(QStringLiteral("FLASH blocks %1 to %2 saved to %3").arg(from).arg(to).arg(path));
}

Outcome Session::DumpList(const QString& path) {
    return Recorded(FleetOperation::Dump, [&] { return DumpListUnrecorded(path); });
}

Outcome Session::DumpListUnrecorded(const QString& path) {
    int step = 0;
    // A total of 0 means unknown, so every dump message advances the count without a bound.
    emit progress(0, 0);
    QObject guard;
    connect(&link_, &uclKtif::DumpMessage, &guard, [this, &step](const QString&) { Step(&step, 0); });
    if (!link_.GetRomDump2(path)) return DumpOutcome(QStringLiteral("the dump list"));
    return Outcome::Success(QStringLiteral("flush ROM dump list saved to %1").arg(path));
}

Outcome Session::Service(ServiceOp op) {
    // Each is an operation of its own in the fleet records, in ServiceOp's order.
    static constexpr FleetOperation kinds[] = {FleetOperation::ClearLogger, FleetOperation::ClearPowerLog,
                                               FleetOperation::FactoryDefaults, FleetOperation::CheckData};
    // The array is indexed by the enum's value, so an operation appended without a matching kind
    // fails to compile.
    static_assert(std::size(kinds) == size_t(ServiceOp::WriteCheckData) + 1);
    return Recorded(kinds[static_cast<size_t>(op)], [&] { return ServiceUnrecorded(op); });
}

Outcome Session::ServiceUnrecorded(ServiceOp op) {
    // Invalidated before sending, so even a failed operation leaves the cache distrusted.
    InstrumentChanged(); // every one of them changes what the instrument holds
    const auto run = [this](bool (uclKtif::*operation)(), const QString& what, const QString& done) {
        const bool ok = (link_.*operation)();
        // The outcome is taken before the cancel flag is cleared.
        Outcome outcome = ok ? Outcome::Success(done) : ExchangeOutcome(link_, what);
        link_.setCancel(false);
        return outcome;
    };
    switch (op) {
    case ServiceOp::ClearLoggerData:
        return run(&uclKtif::BodyDataClear, QStringLiteral("clearing the logger data"),
                   QStringLiteral("logger data cleared"));
    case ServiceOp::ClearPowerLog:
        return run(&uclKtif::PowerDataClear, QStringLiteral("clearing the power log"),
                   QStringLiteral("power log cleared"));
    case ServiceOp::FactoryDefaults:
        return run(&uclKtif::DefaultInstrument, QStringLiteral("the factory default reset"),
                   QStringLiteral("factory defaults restored"));
    case ServiceOp::WriteCheckData:
        return run(&uclKtif::SetCheckData, QStringLiteral("writing the check data"),
                   QStringLiteral("check data written"));
    }
    // Reached only by a value outside the enumerators.
    return Outcome::Success();
}

} // namespace session
