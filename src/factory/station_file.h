// The station list file: one "number<separator>name" line per station, so a list prepared in a
// spreadsheet can be loaded into several instruments.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

class QIODevice;

inline constexpr int StationFileLines = 256;

// ',' where the decimal separator is '.', ';' otherwise (default locale).
QChar StationListSeparator();

// True for a name the instrument can hold: at most 16 characters, each allowed in a name.
bool IsStationText(const QString& text);

// Writes one line per name, numbered from 1, ended by CR LF, replacing the file only once it is
// complete. On failure returns false with the reason in error.
bool WriteStationFile(const QString& path, const QStringList& names, QString* error = nullptr);

// The station names of the file in line order, at most 256. The first field of a line (the
// number) is ignored; the list separator and TAB both separate fields, and further fields are
// joined back with the list separator. Reading stops quietly at the first unreadable line,
// keeping the names read before it; a file that cannot be opened gives none.
QStringList ReadStationFile(const QString& path);
// The same from an open device (a file, or a buffer for fuzzing).
QStringList ReadStationLines(QIODevice& device);
