// km17ctl batch: the production line. One instrument after another is read, backed up, written
// from one settings file, read back, given the clock, recorded and reported, through the same
// session as the single commands.
#pragma once

#include "cli/cli_options.h"
#include "model/instrument.h"
#include "session/write_guard.h"

struct AppSettings;

namespace cli {

class CliMessages;

// Runs the batch until --count instruments were handled or a stop signal; returns the exit
// status: 0 only when no instrument failed. Throws Failure when the batch cannot start.
int RunBatch(const Options& options, const QString& folder, const AppSettings& settings,
             CliMessages& messages);

// The template read and checked as the batch does before it contacts any instrument: it names a
// model, and a write of it passes the value checks. Throws Failure when it cannot be used.
clsInstrument LoadBatchTemplate(const QString& path, bool identity);

// Prepares target (the template loaded over current) as the batch writes it: every setting as
// Update sends it, the station and user IDs only with identity when the template sets them;
// the serial number and the station list are never sent. Returns the write's mode.
session::WriteMode PrepareBatchTarget(clsInstrument& target, const clsInstrument& current,
                                      const clsInstrument& tmpl, bool identity);

} // namespace cli
