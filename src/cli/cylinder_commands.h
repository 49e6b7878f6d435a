// km17ctl's cylinder register: cylinder add and cylinder list. They work on the fleet records
// alone and never open a link to an instrument.
#pragma once

#include <QStringList>
#include <optional>

namespace cli {

// Runs the command line when its command is cylinder; nothing for any other.
std::optional<int> RunCylinderCommand(const QStringList& arguments);

} // namespace cli
