// km17ctl span: the span calibration, with a cylinder of the register (checked before anything
// is sent, its concentration written first) and the certificate afterwards when asked for.
#pragma once

#include "cli/cli_options.h"
#include "fleet/fleet_event.h"

#include <optional>

namespace session {
class Session;
}

namespace cli {

struct SpanPlan {
    std::optional<FleetCylinder> cylinder;
    QString certificate; // the PDF to write, empty for none
};

// Before the instrument is contacted: the cylinder looked up in the register the options choose
// and refused when unknown or expired, the certificate path checked. Throws Failure.
SpanPlan PrepareSpan(const Options& options, const QString& folder);

// The span on the connected session, its report on standard output; the exit status.
int RunSpan(session::Session& session, const Options& options, const SpanPlan& plan);

} // namespace cli
