// Settings files (".seq", "Config Data"): one instrument's settings as write-command lines, so a
// set-up can be saved, loaded into other instruments and used as the master of a comparison.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class clsInstrument;

// Writes the record's settings; an existing file is replaced only once the new one is complete.
// False when the file cannot be written; error then holds "PATH: reason".
bool ExportSettingsFile(const clsInstrument& record, const QString& path, QString* error = nullptr);

// A settings file is a few dozen short lines; anything far bigger is not one.
inline constexpr qint64 MaxSettingsFileSize = 1 << 20;

// Reads the file into the record through its accessors, raising the change flags of what it
// sets. An unknown key and the older BU form are reported through Messages() and reading goes
// on; with warnings given they are collected there instead. Any other error (a file that cannot be read, a
// value that cannot be converted, a missing value) stops the reading: the values of earlier lines stay and
// the result is false.
bool ImportSettingsFile(clsInstrument& record, const QString& path, QStringList* warnings = nullptr);

// Loads a settings file as the master of the comparison: the record is cleared first so that its
// change flags name exactly the items the file defines; ImportFlag is set on success.
bool LoadMasterRecord(clsInstrument& master, const QString& path, QStringList* warnings = nullptr);
