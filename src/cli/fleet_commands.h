// km17ctl's fleet commands (history, due, fleet export, fleet import): they read and fill the
// fleet records and never open a link to an instrument.
#pragma once

#include <QStringList>
#include <optional>

namespace cli {

// Runs the command line when its command is a fleet command and returns the exit status;
// nothing for any other command line.
std::optional<int> RunFleetCommand(const QStringList& arguments);

} // namespace cli
