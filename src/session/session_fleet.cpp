#include "session/session_internal.h"

#include "fleet/fleet_recorder.h"
#include "fleet/fleet_rows.h"

namespace session {

// ---- Fleet records ----

void Session::EnableFleet(const QString& chosen, const QString& program) {
    program_ = program;
    QString error;
    const FleetLocation location = FleetChooseLocation(chosen, folder_, &error);
    if (!error.isEmpty()) {
        fleet_.reset();
        emit fleetUnavailable(QStringLiteral("no fleet records: ") + error);
        return;
    }
    fleet_ = std::make_unique<FleetRecorder>(location, folder_,
                                             [this](const QString& text) { emit fleetUnavailable(text); });
}

FleetStore* Session::Cylinders() {
    return fleet_ && fleet_->Connect() ? &fleet_->Store() : nullptr;
}

void Session::Record(FleetOperation kind, const Outcome& outcome, const clsInstrument* before,
                     const clsInstrument* named) {
    const bool calibration = kind == FleetOperation::Zero || kind == FleetOperation::Span;
    if (calibration) lastCalibration_.reset();
    if (!fleet_ && !calibration) return;
    // Only an instrument read in this connection is named: a failed operation is never put on
    // the record of an instrument that may no longer be the one in front of the adapter.
    const clsInstrument* instrument = lastReadValid_ ? &lastRead_ : before ? before : named;
    if (!instrument) return;
    // A maintenance action changes what the instrument holds: the settings read before it are
    // no longer its own, so the record names the instrument only.
    const bool maintenance = kind == FleetOperation::ClearLogger || kind == FleetOperation::ClearPowerLog ||
                             kind == FleetOperation::FactoryDefaults || kind == FleetOperation::CheckData;
    const bool whole = instrument != named && !maintenance;
    FleetEvent event =
        FleetEventFromRecord(*instrument, kind, program_, lastReadValid_ && whole ? before : nullptr);
    if (event.serialNo.isEmpty()) return;
    if (!whole) {
        // Only the identity was read: the rest of the row is the record's blanks, not the
        // instrument's values, and a blank limit would read as "no limit".
        event.snapshot.clear();
        event.calLimitDays.reset();
        event.bumpLimitDays.reset();
    }
    if (calibration) {
        event.calibration = FleetCalibrationFromRecord(*instrument, cylinderUsed_);
        if (!whole) {
            event.calibration->warning.clear();
            event.calibration->alarm.clear();
            event.calibration->stel.clear();
            event.calibration->twa.clear();
        }
    }
    event.ok = outcome.Ok();
    event.message = outcome.Ok() || outcome.command.isEmpty()
                        ? outcome.message
                        : QStringLiteral("%1 (%2)").arg(outcome.message, outcome.command);
    if (calibration) lastCalibration_ = event;
    if (fleet_) fleet_->Record(event);
}

Outcome Session::Identify() {
    if (!fleet_ || lastReadValid_ || identity_) return Outcome::Success();
    clsInstrument named;
    // The model first (the connect probe's reply names it), then the serial number, without
    // which nothing can be recorded.
    for (const char* code : {"RC", "IN", "BS", "GJ", "XS", "XZ"}) {
        if (link_.ReadOne(QLatin1String(code) + QStringLiteral(",R,"), &named)) continue;
        Outcome failed = ExchangeOutcome(link_, QStringLiteral("reading the instrument's identity"));
        link_.setStatus(LinkStatus::Idle);
        link_.setCancel(false);
        if (failed.kind == OutcomeKind::NoAnswer || failed.kind == OutcomeKind::LineError ||
            failed.kind == OutcomeKind::Cancelled) {
            failed.message += QStringLiteral("; nothing else was sent");
            return failed;
        }
        // Without the serial number the operation cannot be recorded: the user must know.
        if (qstrcmp(code, "IN") == 0) {
            emit notice(failed.message +
                            QStringLiteral("; the operation is not recorded in the fleet records"),
                        NoticeKind::Problem);
            return Outcome::Success();
        }
        emit notice(failed.message, NoticeKind::Info);
    }
    if (!named.SerialNo().trimmed().isEmpty()) identity_ = named;
    return Outcome::Success();
}

} // namespace session
