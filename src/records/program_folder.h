// Where the programs keep their files (configuration, traffic log, settings record, backups).
// A program started from its build tree works in the current directory as it always has; an
// installed one is started from a desktop menu in whatever directory that happens to be, so it
// uses the user's data folder instead.
#pragma once

#include <QString>

struct ProgramFolderPlaces {
    QString programDir;  // the folder of the running program file
    QString buildBinDir; // where the build puts the programs
    QString currentDir;
    QString dataHome; // the user's data folder ($XDG_DATA_HOME, ~/.local/share)
};

// given (from --folder) when set, else the current directory in the build tree, else the data
// folder's "km17". Absolute, not created.
QString ChooseProgramFolder(const QString& given, const ProgramFolderPlaces& places);

// The same for this process; an installed program's data folder is created when missing.
QString ProgramFolder(const QString& given);
