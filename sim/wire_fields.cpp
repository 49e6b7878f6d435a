/*
 * Turns the instrument's text fields into numbers and clock times, and numbers back into fields.
 * Each parser returns nothing, or an invalid QDateTime, when the field has the wrong length or a
 * character outside its set, so a caller rejects a line by testing the result instead of getting a
 * guessed value. The writers pad with zeros or spaces to the field width. allOf is the shared
 * character test the parsers build on.
 */
#include "sim/wire_fields.h"

#include <QDate>
#include <cctype>
#include <cmath>
#include <cstring>

namespace km17sim::wire {

// Empty text fails, so an empty field never parses as zero. Each byte is passed as unsigned char
// because the ctype tests take only values in that range.
bool allOf(const QByteArray& s, int (*pred)(int)) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!pred(static_cast<unsigned char>(c))) return false;
    return true;
}

// Bytes 0x80 and above fail whether char is signed (they are negative) or unsigned (they are above
// 0x7E).
bool printable(const QByteArray& s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

std::optional<int> parseHex(const QByteArray& field, int maxDigits) {
    if (field.size() > maxDigits || !allOf(field, std::isxdigit)) return std::nullopt;
    const int v = field.toInt(nullptr, 16);
    // Example: "FFFF" reads 65535, which as 16 bits is -1; "7FFF" stays 32767.
    return static_cast<qint16>(static_cast<quint16>(v)); // FFFF is -1
}

std::optional<qint64> parseHex32(const QByteArray& field, int maxDigits) {
    if (field.size() > maxDigits || !allOf(field, std::isxdigit)) return std::nullopt;
    return static_cast<qint64>(field.toUInt(nullptr, 16));
}

std::optional<int> parseDec(const QByteArray& field) {
    const QByteArray digits = field.startsWith('-') ? field.mid(1) : field;
    // The sign is stripped only for the digit test. The 16-bit range check that follows then
    // rejects a text such as "40000".
    if (digits.size() > 6 || !allOf(digits, std::isdigit)) return std::nullopt;
    const int v = field.toInt();
    if (v < -32768 || v > 32767) return std::nullopt;
    return v;
}

std::optional<double> parseNumber(const QByteArray& field) {
    const QByteArray t = field.trimmed();
    if (t.isEmpty()) return std::nullopt;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::optional<double> parseHexFloat(const QByteArray& field) {
    if (field.size() != 8 || !allOf(field, std::isxdigit)) return std::nullopt;
    const quint32 bits = field.toUInt(nullptr, 16);
    float f;
    // memcpy moves the bits into the float without a pointer cast. "3F800000" gives 1.0, and a NaN
    // or infinite bit pattern is refused.
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) return std::nullopt;
    return static_cast<double>(f);
}

QDateTime parseClock(const QByteArray& f) {
    if (f.size() != 12 || !allOf(f, std::isdigit)) return {};
    // The two-digit year counts from 2000. QDate and QTime reject a month of 13 or a minute of 60,
    // which makes the result invalid.
    const QDate date(2000 + f.mid(0, 2).toInt(), f.mid(2, 2).toInt(), f.mid(4, 2).toInt());
    const QTime time(f.mid(6, 2).toInt(), f.mid(8, 2).toInt(), f.mid(10, 2).toInt());
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

QByteArray hex(int value, int width) {
    // A negative value prints as its 16-bit pattern: hex(-1, 4) is "FFFF", and hex(10, 4) is
    // "000A".
    return QByteArray::number(static_cast<quint16>(value), 16).toUpper().rightJustified(width, '0');
}

QByteArray hexFloat(double value) {
    const float f = static_cast<float>(value);
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
}

QByteArray formatField5(double value, int decimals) {
    if (value < 0) return "*****";
    const int d = decimals >= 1 && decimals <= 3 ? decimals : 0;
    const QByteArray digits = QByteArray::number(value, 'f', d);
    // Example: 50 with 1 decimal gives "50.0", which is padded and cut to " 50.0". Decimals
    // outside 1 to 3 print a whole number, "   50".
    return (QByteArray(4, ' ') + digits).right(5);
}

int countDecimals(const QByteArray& s) {
    const int dot = s.indexOf('.');
    // "50.00" gives 2 and "50" gives 0.
    return dot < 0 ? 0 : s.size() - dot - 1;
}

bool validDescriptor(const QByteArray& d) {
    if (d.size() != 18 || !printable(d)) return false;
    if (d == QByteArray(18, '*')) return true;
    // Each parseNumber result counts as true when it holds a value, so a full scale of zero still
    // passes.
    return !d.left(4).trimmed().isEmpty() && parseNumber(d.mid(4, 5)) && parseNumber(d.mid(9, 5)) &&
           !d.mid(14, 4).trimmed().isEmpty();
}

} // namespace km17sim::wire
