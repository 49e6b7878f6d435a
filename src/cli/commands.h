// km17ctl's commands: each connects, runs the same link operations and file functions as the
// window program, and turns the outcome into output and an exit status.
#pragma once

#include <QStringList>

namespace cli {

// Runs the command line (without the program name) and returns the exit status.
int Run(const QStringList& arguments);

} // namespace cli
