// Number conversions of the program's own files: the configuration file writes numbers with the
// locale's decimal separator, settings files with '.', and both must survive hand edits.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A float typed by the user or read from the configuration file. Under a decimal-comma locale a
// '.' is taken as the decimal point too. Throws std::invalid_argument for a text that is not a
// number and std::overflow_error for one beyond the float range.
float ParseSingle(const QString& text);

// The number in the text, read like ParseSingle but over the whole double range; nothing for a
// text that is not a finite number.
std::optional<double> ParseNumber(const QString& text);

// Rounds to the nearest integer (ties to even); std::overflow_error outside the type's range.
qint16 ToInt16(double value);
qint32 ToInt32(double value);

// A decimal or hexadecimal field of a settings file. Hex reads up to 0xFFFF as a 16-bit
// pattern (FFFF is -1). std::invalid_argument for a non-number, std::overflow_error when too big.
qint16 ParseDec16(const QString& text);
qint16 ParseHex16(const QString& text);

// Hexadecimal text of a 16-bit value, upper case: unpadded, or padded/cut to exactly digits.
QString Hex16(qint16 value);
QString Hex16(qint16 value, int digits);

// A float in the shortest text that reads back as the same float, with the locale's separator.
QString FormatSingle(float value);
