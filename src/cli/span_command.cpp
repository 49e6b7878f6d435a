/*
 * Runs the span command in two phases. PrepareSpan works from the options alone: it checks the
 * certificate path and looks the cylinder up in the fleet register. RunSpan then drives the span
 * on a connected session and reports the result. The SpanPlan is the only state passed from the
 * first phase to the second. Failures leave by throwing Failure with an exit code chosen by cause:
 * usage, file or link.
 */
#include "cli/span_command.h"

#include "cli/certificate_command.h"
#include "cli/cli_messages.h"
#include "cli/record_output.h"
#include "fleet/fleet_store.h"
#include "link/ktif.h"
#include "model/datetime.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "session/session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace cli {
namespace {

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void Warn(const QString& text) {
    std::fputs(ErrorLine(QStringLiteral("warning: ") + text).toLocal8Bit().constData(), stderr);
}

} // namespace

SpanPlan PrepareSpan(const Options& o, const QString& folder) {
    SpanPlan plan;
    plan.certificate = o.certificate;
    // The path is checked before any register work, so a bad path fails first.
    if (!plan.certificate.isEmpty()) RequireCertificatePath(plan.certificate);
    if (o.cylinder.isEmpty()) return plan;
    QString error;
    // A location error is a usage error; a store that cannot open or answer is a file error.
    const FleetLocation location = FleetChooseLocation(o.db, folder, &error);
    if (!error.isEmpty()) throw Failure(ExitUsage, error);
    FleetStore store;
    if (!store.Open(location)) throw Failure(ExitFile, store.Error());
    plan.cylinder = store.Cylinder(o.cylinder);
    if (!store.Error().isEmpty()) throw Failure(ExitFile, store.Error());
    if (!plan.cylinder)
        throw Failure(ExitUsage, QStringLiteral("span not performed: no cylinder %1 in the register (see "
                                                "km17ctl cylinder list)")
                                     .arg(o.cylinder));
    // Known without the instrument: refused before it is contacted.
    const QString why = session::CylinderRefusal(*plan.cylinder, clsInstrument(), CurrentDateTime().date());
    if (!plan.cylinder->expires.isValid() || plan.cylinder->expires < CurrentDateTime().date())
        throw Failure(ExitUsage, QStringLiteral("span not performed: ") + why);
    return plan;
}

int RunSpan(session::Session& s, const Options& o, const SpanPlan& plan) {
    // The newest calibration record, whatever the outcome, as the calibration window reads it.
    clsInstrument record;
    session::SpanRequest request;
    request.history = &record;
    request.cylinder = plan.cylinder;
    // A cylinder is checked against the gas as read, and a certificate names the instrument with
    // its settings as read: both need the whole instrument read first.
    if (plan.cylinder || !plan.certificate.isEmpty()) {
        session::Outcome read;
        // A failed read ends with the link exit code before any span is attempted.
        const clsInstrument* current = s.CurrentSettings(&read);
        if (!current) throw Failure(ExitLink, read.message);
        // record starts as a copy of the settings as read, and request.history points at it for
        // the span.
        record = *current;
        request.gas = current;
    }
    const session::CalibrationReport report = s.Span(request);
    const session::Outcome& outcome = report.outcome;
    // A refusal is a usage error, thrown before any certificate is written.
    if (!report.refusal.isEmpty()) throw Failure(ExitUsage, outcome.message);
    // A failed span has its certificate too: it says FAIL, which an auditor must see as well.
    if (!plan.certificate.isEmpty()) {
        if (const std::optional<FleetEvent>& event = s.LastCalibration())
            WriteCertificateFile(*event, plan.certificate);
        else
            Warn(QStringLiteral("no certificate: the instrument could not be named"));
    }
    // The link failure is raised only after the certificate step, so a failed span still leaves
    // its PDF.
    if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
    const QString status = s.Link().SpanStatusText();
    // The decimals come from record as it stands after the span.
    const qint16 decimals = record.GasPoint(0);
    if (o.json) {
        QJsonObject out{{"span", true}, {"status", status}};
        if (plan.cylinder) out.insert(QStringLiteral("cylinder"), plan.cylinder->lot);
        if (!plan.certificate.isEmpty()) out.insert(QStringLiteral("certificate"), plan.certificate);
        // Calibration values appear only when the history record was read. Floats go through
        // ShortestDouble, so 10.4f appears as 10.4.
        if (report.historyRead) {
            out.insert(QStringLiteral("CalibDate"), FormatFileDate(record.CalibDate(0)));
            out.insert(QStringLiteral("CalibBefore"), ShortestDouble(record.CalibBefore(0)));
            out.insert(QStringLiteral("CalibAfter"), ShortestDouble(record.CalibAfter(0)));
        }
        Print(QString::fromUtf8(QJsonDocument(out).toJson()));
        return ExitOk;
    }
    Print(QStringLiteral("span calibration succeeded\n"));
    if (report.historyRead)
        Print(QStringLiteral("last calibration %1: before %2, after %3\n")
                  .arg(FormatFileDate(record.CalibDate(0)), FormatReading(record.CalibBefore(0), decimals),
                       FormatReading(record.CalibAfter(0), decimals)));
    else
        Warn(QStringLiteral("the latest calibration record could not be read"));
    // This line is printed only when a calibration event existed to write.
    if (!plan.certificate.isEmpty() && s.LastCalibration())
        Print(QStringLiteral("certificate written to %1\n").arg(plan.certificate));
    return ExitOk;
}

} // namespace cli
