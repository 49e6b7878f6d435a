// km17ctl batch: the production line. One instrument after another is read, backed up, written
// from one settings file, read back, given the clock, recorded and reported, through the same
// session as the single commands.
#pragma once

#include "cli/cli_options.h"

struct AppSettings;

namespace cli {

class CliMessages;

// Runs the batch until --count instruments were handled or a stop signal; returns the exit
// status: 0 only when no instrument failed. Throws Failure when the batch cannot start.
int RunBatch(const Options& options, const QString& folder, const AppSettings& settings,
             CliMessages& messages);

} // namespace cli
