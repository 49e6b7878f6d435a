// The settings an instrument held before a write, kept as a settings file under backups/ in the
// program folder, so a wrong write can always be undone by loading that file. The window program
// and the command-line tool name and write them the same way.
#pragma once

#include <QString>

class clsInstrument;

// Writes the backup and returns its path, or an empty text when it could not be written.
// Named by serial number and time; a second backup within the same second gets "-2", "-3", ...
QString WriteSettingsBackup(const clsInstrument& current, const QString& folder);
