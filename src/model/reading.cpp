// Reading, status and descriptor rules; see reading.h for the contract each caller relies on.
#include "model/reading.h"

#include "model/instrument.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// One status code with its fixed display text; the table below is searched by findStatus and, for
// exact text matches, by ParseLiveReading.
struct StatusEntry {
    float value;
    const char* text;
};

// The large codes are the 16-bit words 0xDDDD, 0xFF07 and 0xFFFF as floats.
constexpr std::array<StatusEntry, 38> StatusTable{{
    {56797.0f, "*****"},     {-121.0f, "*****"},      {65287.0f, "?????"},     {-118.0f, "?????"},
    {65535.0f, "-----"},     {-101.0f, "-----"},      {-102.0f, "NORMAL"},     {-103.0f, "WARNING"},
    {-104.0f, "ALARM"},      {-105.0f, "STEL"},       {-106.0f, "TWA"},        {-107.0f, "OVER"},
    {-130.0f, "Fail(Air)"},  {-131.0f, "Fail(Span)"}, {-132.0f, "Fail(Sen.)"}, {-133.0f, "Fail(Com.)"},
    {-134.0f, "Fail(Ram)"},  {-135.0f, "Fail(Rom)"},  {-136.0f, "Fail(Ext.)"}, {-150.0f, "Fail(ALK.)"},
    {-151.0f, "Fail(NIMH)"}, {-152.0f, "Fail(FLOW)"}, {-153.0f, "Fail(RAM)"},  {-154.0f, "Fail(ROM)"},
    {-155.0f, "Fail(FRAM)"}, {-156.0f, "Fail(FLA.)"}, {-157.0f, "Fail(CLO.)"}, {-170.0f, "CAL ON"},
    {-171.0f, "CAL OFF"},    {-172.0f, "CLEAR"},      {-173.0f, "LEL"},        {-174.0f, "ppm"},
    {-175.0f, "vol"},        {-176.0f, "ELE ON"},     {-177.0f, "ELE OFF"},    {-178.0f, "CAT ON"},
    {-179.0f, "CAT OFF"},    {-180.0f, "AIR"},
}};

// Bit-for-bit, so -0.0 or a NaN payload never matches by accident.
const StatusEntry* findStatus(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (const auto& e : StatusTable)
        if (std::bit_cast<std::uint32_t>(e.value) == bits) return &e;
    return nullptr;
}

// Decimals of a "#0" / "#0.000" pattern, or -1 for the general form.
int patternDecimals(const QString& pattern) {
    // Examples: "#0" gives 0 and "#0.000" gives 3, while "#0." (size 3), "#0.0#" and "0.00" all
    // give -1 and so fall to the general form.
    if (pattern == QLatin1String("#0")) return 0;
    if (!pattern.startsWith(QLatin1String("#0.")) || pattern.size() == 3) return -1;
    for (qsizetype i = 3; i < pattern.size(); ++i)
        if (pattern.at(i) != QLatin1Char('0')) return -1;
    return int(pattern.size() - 3);
}

QLocale plainLocale(const QLocale& base) {
    QLocale l = base;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

// Fixed decimals, rounded half away from zero; a value that rounds to zero shows no minus sign.
QString formatFixed(double value, int decimals, const QLocale& locale) {
    // The sign check below exists because a small negative value rounds to negative-zero text:
    // -0.004 with two decimals prints as "-0.00", every digit after the sign is 0, so "0.00" is
    // returned; -0.006 keeps "-0.01".
    QString s = locale.toString(value, 'f', decimals);
    if (s.startsWith(locale.negativeSign())) {
        const QString rest = s.mid(locale.negativeSign().size());
        bool allZero = true;
        for (QChar c : rest)
            if (c.isDigit() && c.digitValue() != 0) allZero = false;
        if (allZero) return rest;
    }
    return s;
}

QString formatGeneral(double value, const QLocale& locale) {
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// Only an exact .5 fraction takes the even neighbour: 2.5 gives 2*round(1.25) = 2 and 3.5 gives
// 2*round(1.75) = 4; 2.4 and 2.6 use std::round.
double roundHalfEven(double q) {
    const double r = std::round(q);
    if (std::fabs(q - std::trunc(q)) == 0.5) return 2.0 * std::round(q / 2.0);
    return r;
}

// Only 1, 2 or 3 decimals are honoured; 0, negatives and 4 or more all give 0.
qint16 readingDecimals(qint16 decimals) {
    return decimals >= 1 && decimals <= 3 ? decimals : 0;
}

} // namespace

bool IsStatusCode(float value) {
    return findStatus(value) != nullptr;
}

// Counts above 9 or below 0 give empty text, which FormatPattern treats as the general form.
QString DecimalPattern(qint16 decimals) {
    if (decimals == 0) return QStringLiteral("#0");
    if (decimals >= 1 && decimals <= 9) return QStringLiteral("#0.") + QString(decimals, QLatin1Char('0'));
    return QString();
}

QString FormatPattern(double value, const QString& pattern) {
    // Takes the current default locale on every call, so output follows QLocale::setDefault.
    const QLocale locale = plainLocale(QLocale());
    const int decimals = patternDecimals(pattern);
    return decimals < 0 ? formatGeneral(value, locale) : formatFixed(value, decimals, locale);
}

QString FormatPattern(float value, const QString& pattern) {
    const int decimals = patternDecimals(pattern);
    // Fixed patterns, infinities and NaN need no shortest-digit handling and go through the double
    // overload.
    if (decimals >= 0 || !std::isfinite(value)) return FormatPattern(double(value), pattern);
    // The general form of a float shows its own shortest digits, not those of the widened double.
    char buf[64];
    // to_chars without a precision writes the shortest text that reads back as this float: 0.1f
    // gives "0.1", whereas its widened double would print as 0.10000000149011612.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    double shortest = 0;
    std::from_chars(buf, res.ptr, shortest);
    return formatGeneral(shortest, plainLocale(QLocale()));
}

QString FormatReading(float value, qint16 decimals) {
    // Status codes are matched first, so -101 shows as "-----", not as a number.
    if (const StatusEntry* status = findStatus(value)) return QString::fromLatin1(status->text);
    return formatFixed(double(value), readingDecimals(decimals), plainLocale(QLocale()));
}

std::optional<double> ParseDecimal(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QLocale locale = plainLocale(QLocale());
    // Both '.' and the locale's own separator are accepted: under a comma locale "1.5" becomes
    // "1,5" before parsing.
    t.replace(QLatin1Char('.'), locale.decimalPoint());
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    // The float-range test lets callers convert the result to float without producing infinity;
    // "1e39" gives nothing.
    if (!ok || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return v;
}

float ParseLiveReading(const QString& text) {
    if (const auto v = ParseDecimal(text)) return float(*v);
    const QString t = text.trimmed();
    // Case counts: "Fail(Ram)" and "Fail(RAM)" are different codes.
    for (const auto& e : StatusTable)
        if (e.value < 0 && t == QLatin1String(e.text)) return e.value;
    // Text matching no status exactly still gets the three-letter rule, so "Warning" gives -103
    // and unknown text gives -101.
    return ParseReading(text);
}

float ParseReading(const QString& text) {
    if (const auto v = ParseDecimal(text)) return float(*v);
    // Only the first three characters count, upper-cased: "warn", "WARNING" and "War" all give
    // -103.
    const QString word = text.trimmed().left(3).toUpper();
    if (word == QLatin1String("OVE")) return -107.0f;
    if (word == QLatin1String("WAR")) return -103.0f;
    if (word == QLatin1String("ALR")) return -104.0f;
    if (word == QLatin1String("STE")) return -105.0f;
    if (word == QLatin1String("TWA")) return -106.0f;
    if (word == QLatin1String("NOR")) return -102.0f;
    return NoDataValue;
}

float RoundToDigit(float value, float step) {
    // The negated test also sends NaN to 0. Example: 0.37 / 0.05 is about 7.4, which rounds to 7,
    // giving about 0.35.
    if (!(value >= 0.0f) || step == 0.0f) return 0.0f;
    const float quotient = value / step;
    const double n = roundHalfEven(double(quotient));
    // Checked before the qint16 cast, which needs an in-range value; an infinite quotient from a
    // tiny step also throws.
    if (!(n >= -32768.0 && n <= 32767.0))
        throw std::overflow_error("RoundToDigit: quotient outside the 16-bit range");
    return float(qint16(n)) * step;
}

QString FormatField5(float value, qint16 decimals) {
    const QString overflow = QStringLiteral("*****");
    if (!(value >= 0.0f)) return overflow;
    // Cutting a longer number would send a different value (100000 would become 00000). A value
    // that needs no more decimals than fit (1000 with one decimal) is written with fewer; anything
    // else is refused.
    const int wanted = readingDecimals(decimals);
    const QString exact = formatFixed(double(value), wanted, QLocale::c());
    // Tries the wanted decimals, then fewer. 1000 with one decimal: "1000.0" is six characters,
    // "1000" fits and equals it, giving " 1000". 1000.5 with one decimal: the zero-decimal text
    // differs from 1000.5, so the loop breaks to "*****". 123456 fits at no count.
    for (int d = wanted; d >= 0; --d) {
        const QString number = d == wanted ? exact : formatFixed(double(value), d, QLocale::c());
        if (number.size() > 5) continue;
        if (d != wanted && number.toDouble() != exact.toDouble()) break;
        return number.rightJustified(5, QLatin1Char(' '));
    }
    return overflow;
}

qint16 CountDecimals(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0) return 0;
    // Everything after the first dot counts: "0.05" gives 2 and "10" gives 0; the result is
    // clamped to the qint16 maximum.
    return qint16(std::min<qsizetype>(text.size() - dot - 1, std::numeric_limits<qint16>::max()));
}

QString GasLabelText(const QString& name, const QString& unit, float fullScale, qint16 decimals) {
    if (name.trimmed().isEmpty()) return QStringLiteral("----(---)");
    // A full scale of exactly -1 leaves the number out, as in "H2S(ppm)"; otherwise it is
    // formatted with the given decimals, so 100 with 0 decimals gives "CH4(100%LEL)".
    if (fullScale == -1.0f) return name + QLatin1Char('(') + unit + QLatin1Char(')');
    return name + QLatin1Char('(') + FormatPattern(fullScale, DecimalPattern(decimals)) + unit +
           QLatin1Char(')');
}

QString GasLabel(const clsInstrument& record, qint16 gasIndex) {
    const QString name = record.GasName(gasIndex);
    if (name.trimmed().isEmpty()) return QStringLiteral("----(---)");
    return name + QLatin1Char('(') +
           FormatPattern(record.GasFullScale(gasIndex), DecimalPattern(record.GasPoint(gasIndex))) +
           record.GasUnit(gasIndex) + QLatin1Char(')');
}

void ParseGasDescriptor(const QString& descriptor, clsInstrument& record, qint16 gasIndex) {
    // Eighteen '*' mark an empty slot, which is reset to the no-data state instead of being
    // parsed.
    if (descriptor == QString(18, QLatin1Char('*'))) {
        record.setGasName(gasIndex, QString());
        record.setGasEnabled(gasIndex, false);
        record.setGasFullScale(gasIndex, NoDataValue);
        record.setGasDesit(gasIndex, 0.0f);
        record.setGasPoint(gasIndex, qint16(-101));
        record.setGasUnit(gasIndex, QString());
        return;
    }
    // Fixed columns: name 0-3, full scale 4-8, resolution 9-13, unit 14-17. "CH4 100.0  1.0%LEL"
    // gives name CH4, full scale 100, step 1, point 1 and unit %LEL. A descriptor shorter than
    // five characters has an empty full-scale column and throws.
    const QString fullScaleText = descriptor.mid(4, 5);
    const QString stepText = descriptor.mid(9, 5);
    // Both numbers are checked before anything is stored, so a bad descriptor leaves the slot as it was.
    const auto fullScale = ParseDecimal(fullScaleText);
    if (!fullScale)
        throw std::invalid_argument("gas descriptor: full scale '" + fullScaleText.toStdString() +
                                    "' is not a number");
    const auto step = ParseDecimal(stepText);
    if (!step)
        throw std::invalid_argument("gas descriptor: resolution '" + stepText.toStdString() +
                                    "' is not a number");
    record.setGasName(gasIndex, descriptor.mid(0, 4).trimmed());
    record.setGasEnabled(gasIndex, true);
    record.setGasFullScale(gasIndex, float(*fullScale));
    record.setGasDesit(gasIndex, float(*step));
    record.setGasPoint(gasIndex, CountDecimals(stepText));
    record.setGasUnit(gasIndex, descriptor.mid(14, 4).trimmed());
}

float HexToSingle(const QString& text) {
    // Characters after the eighth are ignored.
    if (text.size() < 8) throw std::invalid_argument("HexToSingle: fewer than eight hex digits");
    std::uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            throw std::invalid_argument("HexToSingle: '" + text.toStdString() + "' is not hexadecimal");
        // Digits shift in most significant first: "3F800000" builds 0x3F800000, which is 1.0f.
        bits = (bits << 4) | std::uint32_t(digit);
    }
    return std::bit_cast<float>(bits);
}

// Returns the list position, not the value; 300 has no case and reaches the default, which is its
// position 5.
qint16 IntervalListIndex(qint16 seconds) {
    switch (seconds) {
    case 10:
        return 0;
    case 20:
        return 1;
    case 30:
        return 2;
    case 60:
        return 3;
    case 180:
        return 4;
    case 600:
        return 6;
    default:
        return 5; // 300, and any interval the list does not hold
    }
}

qint16 SensorType(const clsInstrument& record) {
    const QString model = record.ModelTyp();
    if (model == QLatin1String("KM")) return 0;
    if (model == QLatin1String("KN")) return 1;
    // KR is split on the exact, case-sensitive name of gas slot 0.
    if (model == QLatin1String("KR")) return record.GasName(0) == QLatin1String("H2S") ? 2 : 3;
    return -1;
}

bool CreateBlankImage(const QString& path, qint32 count) {
    QFile file(path);
    // ReadWrite creates a missing file without truncating an existing one.
    if (!file.open(QIODevice::ReadWrite)) return false;
    // Written in 64 KiB blocks: a count of 100000 writes 65536 bytes, then 34464.
    const QByteArray block(64 * 1024, char(0xFF));
    // A negative count writes nothing, though the file is still opened, and created if missing.
    qint64 left = std::max<qint32>(count, 0);
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, block.size());
        // A short write stops with false, leaving the bytes written so far in the file.
        if (file.write(block.constData(), n) != n) return false;
        left -= n;
    }
    return file.flush();
}
