// How the instrument writes and reads the fields of its command lines: hex and decimal numbers,
// the five-character gas field, hex floats and clock texts. Pure functions, no state.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace km17sim::wire {

bool allOf(const QByteArray& s, int (*pred)(int));
bool printable(const QByteArray& s);

// Up to maxDigits hex digits as a 16-bit two's complement value (FFFF is -1).
std::optional<int> parseHex(const QByteArray& field, int maxDigits);
std::optional<qint64> parseHex32(const QByteArray& field, int maxDigits);
// A decimal 16-bit value.
std::optional<int> parseDec(const QByteArray& field);
// A plain decimal number such as " 50.0" or "-1".
std::optional<double> parseNumber(const QByteArray& field);
// Eight hex digits holding the bits of a finite 32-bit float.
std::optional<double> parseHexFloat(const QByteArray& field);
// "yyMMddHHmmss"; invalid when it is not a real date and time.
QDateTime parseClock(const QByteArray& field);

QByteArray hex(int value, int width);
QByteArray hexFloat(double value);
// The gas's five-character field: right-aligned, decimals 1 to 3; "*****" for a negative value.
QByteArray formatField5(double value, int decimals);
int countDecimals(const QByteArray& s);
// An 18-character gas descriptor: name 4, full scale 5, resolution 5, unit 4; or all '*'.
bool validDescriptor(const QByteArray& d);

} // namespace km17sim::wire
