/*
 * Runs zero and span calibration and checks a register cylinder against the instrument's gas. Zero
 * and Span pass their unrecorded versions to Recorded. Span keeps the cylinder in cylinderUsed_
 * while it runs so Record can attach it, and fills a CalibrationReport in place. The span's order
 * is: refuse an expired cylinder without traffic, read the gas if none was given, run the full
 * cylinder check, write the calibration gas, run the span, read the latest history whatever
 * happened, and only then judge the status.
 */
#include "session/session_internal.h"

#include "model/datetime.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/value_checks.h"

#include <algorithm>
#include <cmath>

namespace session {

// ---- Calibration ----

Outcome Session::Zero(bool* completed) {
    bool ran = false;
    // The lambda reports whether the instrument ran the zero through ran, which reaches the caller
    // only when it asked.
    const Outcome outcome = Recorded(FleetOperation::Zero, [&] { return ZeroUnrecorded(&ran); });
    if (completed) *completed = ran;
    return outcome;
}

Outcome Session::ZeroUnrecorded(bool* completed) {
    const bool ok = link_.ZeroCal(QStringLiteral("1"));
    *completed = ok;
    // The status text is taken before any outcome is built, but it is used only when the exchange
    // succeeded.
    const QString status = link_.ZeroStatusText();
    if (!ok) return ExchangeOutcome(link_, QStringLiteral("zero calibration"));
    // The exchange worked but slot 0's status is bad, so the result is a refusal naming SZ,C.
    if (!link_.ZeroStatus(0))
        return Outcome::Failure(
            OutcomeKind::Refused,
            QStringLiteral("zero calibration failed: the instrument reported status %1").arg(status),
            QStringLiteral("SZ,C"));
    return Outcome::Success(QStringLiteral("zero calibration succeeded"));
}

QString CylinderRefusal(const FleetCylinder& c, const clsInstrument& gas, const QDate& today) {
    // An invalid expiry date counts as expired. The checks run in order, and the first failure's
    // text is returned.
    if (!c.expires.isValid() || c.expires < today)
        return LoadText(9501, c.lot, c.expires.toString(Qt::ISODate));
    if (!gas.GasEnabled(0)) return LoadText(9502, c.lot);
    // Names and units match after trimming and ignoring case, so " ppm" equals "PPM".
    const auto same = [](const QString& a, const QString& b) {
        return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
    };
    if (!same(c.gas, gas.GasName(0))) return LoadText(9503, c.lot, c.gas, gas.GasName(0).trimmed());
    if (!same(c.unit, gas.GasUnit(0))) return LoadText(9504, c.lot, c.unit, gas.GasUnit(0).trimmed());
    // The same rule as a typed calibration-gas value; a concentration the instrument would round
    // to its resolution is not the certified one.
    QString why;
    const std::optional<float> taken = ValueChecks::CheckGasValueText(
        gas, 0, ValueChecks::GasValue::AutoCal, QString::number(c.concentration, 'g', 10), &why);
    // The tolerance is relative above 1. For example, 50 allows a difference of 5e-4, while 0.5
    // uses max(1, 0.5) and allows 1e-5. When nothing was taken, the checker's own reason stays.
    if (taken &&
        (*taken < 0 || std::abs(*taken - c.concentration) > 1e-5 * std::max(1.0, std::abs(c.concentration))))
        why = QStringLiteral("the 17-Series would take it as %1").arg(FormatReading(*taken, gas.GasPoint(0)));
    else if (taken)
        why.clear();
    // Overrides any earlier reason; a NaN concentration also fails here, because !(NaN > 0) is
    // true.
    if (!(c.concentration > 0)) why = QStringLiteral("a cylinder's concentration is above 0");
    if (!why.isEmpty()) return LoadText(9505, c.lot, c.concentration, c.unit, why);
    return {};
}

CalibrationReport Session::Span(const SpanRequest& request) {
    CalibrationReport report;
    // Set before Recorded so Record can see the cylinder, and reset afterwards so a later
    // operation never carries it.
    cylinderUsed_ = request.cylinder;
    report.outcome = Recorded(FleetOperation::Span, [&] {
        SpanUnrecorded(request, report);
        return report.outcome;
    });
    cylinderUsed_.reset();
    return report;
}

void Session::SpanUnrecorded(const SpanRequest& request, CalibrationReport& report) {
    clsInstrument scratch;
    // A caller that wants no history still needs somewhere for the gas and the history reads to
    // land.
    clsInstrument* history = request.history ? request.history : &scratch;
    const auto refuse = [&](const QString& why) {
        report.refusal = why;
        report.outcome =
            Outcome::Failure(OutcomeKind::ValueCheckFailed, QStringLiteral("span not performed: ") + why);
    };
    std::optional<float> calibrationGas = request.calibrationGas;
    // Without a given gas, the record's decimals are used before the read; with a cylinder they
    // are taken again after the read.
    qint16 decimals = request.gas ? request.gas->GasPoint(0) : history->GasPoint(0);
    if (request.cylinder) {
        const QDate today = request.today.isValid() ? request.today : CurrentDateTime().date();
        // An expired cylinder is known without asking the instrument.
        if (!request.cylinder->expires.isValid() || request.cylinder->expires < today)
            return refuse(CylinderRefusal(*request.cylinder, clsInstrument(), today));
    }
    if (!request.gas) {
        KeepBinding keep(link_);
        // A failed gas read stops the span only when a cylinder has to be checked against the gas;
        // otherwise the span goes on.
        if (!link_.GetGasInfo(history) && request.cylinder) {
            report.outcome = ExchangeOutcome(link_, QStringLiteral("reading the instrument's gas"));
            return;
        }
    }
    const clsInstrument& gas = request.gas ? *request.gas : *history;
    if (request.cylinder) {
        const QString why = CylinderRefusal(
            *request.cylinder, gas, request.today.isValid() ? request.today : CurrentDateTime().date());
        if (!why.isEmpty()) return refuse(why);
        // The cylinder's concentration replaces any typed calibration-gas value.
        calibrationGas = float(request.cylinder->concentration);
        decimals = gas.GasPoint(0);
    }

    link_.setCancel(false);
    link_.AddLog(LoadText(9313, DateText()));
    bool ok = true;
    if (calibrationGas) {
        ok = link_.SendAndWait(LinkStatus::WaitWrite,
                               QStringLiteral("SA,W,") + FormatField5(*calibrationGas, decimals));
        if (ok) {
            report.calibrationGasWritten = true;
            // Keeps the cached read equal to what the instrument now holds while keeping its
            // change flag, so the record does not seem to differ.
            if (lastReadValid_) {
                const bool flagged = lastRead_.Change_AutoCal(0);
                lastRead_.setAutoCalib(0, *calibrationGas);
                lastRead_.setChange_AutoCal(0, flagged);
            }
        } else {
            report.outcome = ExchangeOutcome(link_, QStringLiteral("writing the calibration gas"));
        }
    }
    // The span runs only when the calibration gas, if any, was accepted.
    if (ok) {
        ok = link_.SpanCal(QStringLiteral("1"));
        report.completed = ok;
        if (!ok) report.outcome = ExchangeOutcome(link_, QStringLiteral("span calibration"));
    }
    const QString status = link_.SpanStatusText();
    {
        KeepBinding keep(link_);
        // Read even after a failed span, so the report and the records carry whatever calibration
        // record the instrument now holds.
        report.historyRead = link_.GetLatestHistory(history);
    }
    // The record of this span carries the calibration record it left.
    if (report.historyRead && lastReadValid_) CopyHistory(*history, lastRead_);
    if (report.historyRead && identity_) CopyHistory(*history, *identity_);
    // A failure's outcome was already set by the step that failed.
    if (!ok) return;
    // The instrument ran the span but reported a bad status in slot 0, so the result is a refusal
    // naming S1,W.
    if (!link_.SpanStatus(0)) {
        report.outcome = Outcome::Failure(
            OutcomeKind::Refused,
            QStringLiteral("span calibration failed: the instrument reported status %1").arg(status),
            QStringLiteral("S1,W"));
        return;
    }
    report.outcome = Outcome::Success(QStringLiteral("span calibration succeeded"));
}

} // namespace session
