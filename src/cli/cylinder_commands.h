// km17ctl's cylinder register: cylinder add and cylinder list. They work on the fleet records
// alone and never open a link to an instrument.
#pragma once

#include "cli/fleet_commands.h"
#include "fleet/fleet_event.h"

#include <QStringList>
#include <optional>

namespace cli {

// Runs the command line when its command is cylinder; nothing for any other.
std::optional<int> RunCylinderCommand(const QStringList& arguments);

// The command line parsed with the cylinder commands' own options; throws Failure(ExitUsage).
FleetOptions ParseCylinderOptions(const QStringList& arguments);
// The cylinder that cylinder add would store; throws Failure(ExitUsage) on a value it refuses.
FleetCylinder CylinderToAdd(const FleetOptions& options);

} // namespace cli
