// The settings record: a growing CSV file with one row for every read of an instrument and every
// write to it, the program's audit trail of configuration work.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class clsInstrument;

inline constexpr int SettingsRecordColumns = 57;

// "KM17_Setting" + suffix + ".csv" in the folder.
QString SettingsRecordPath(const QString& suffix, const QString& folder = QDir::currentPath());

// "," when the locale's decimal separator is '.', ";" otherwise.
QString SettingsRecordSeparator();

// The header texts and the row of a record, column by column (57 each).
QStringList SettingsRecordHeader();
QStringList SettingsRecordRow(const clsInstrument& record, qint16 action);

// Appends one row (action 0 read, 1 write, 2 write with identity texts), creating the file with
// its header first. On an error the user sees the system's description and the row is not
// written; the result is false.
bool WriteSettingsRecord(const clsInstrument& record, qint16 action, const QString& suffix,
                         const QString& folder = QDir::currentPath());
