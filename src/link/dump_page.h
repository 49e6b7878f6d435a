// Formatting of the flush ROM dump list: 16 bytes a line as hexadecimal and ASCII columns.
#pragma once

#include <QString>

// "41 42 00 ..." with an extra blank after the eighth byte, two blanks, then the ASCII column.
QString HexDumpLine(const QString& hex);
// Six-digit address, a blank, then HexDumpLine: 74 characters.
QString DumpDataLine(qint32 address, const QString& hex);
// The column header of every page, 74 characters.
QString DumpPageHeader();
