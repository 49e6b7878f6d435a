// Number conversions shared by the configuration file, the settings files and the settings record.
#include "records/number_text.h"

#include "model/reading.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
// std::round sends halves away from zero, so a tie is rounded as twice the rounded half: 2.5 gives
// 2*round(1.25) = 2, 3.5 gives 4, and -2.5 gives -2.
double roundHalfEven(double v) {
    const double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
    return r;
}

template <typename T> T toInteger(double value) {
    const double r = roundHalfEven(value);
    // The negated range test also throws for NaN, which fails both comparisons. For qint16,
    // 32766.5 gives 32766, but 32767.5 rounds to 32768 and throws.
    if (!(r >= double(std::numeric_limits<T>::min()) && r <= double(std::numeric_limits<T>::max())))
        throw std::overflow_error("number out of range: " + std::to_string(value));
    return static_cast<T>(r);
}
} // namespace

std::optional<double> ParseNumber(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    // Under a decimal-comma locale "1.5" becomes "1,5". Under a '.' locale the replace changes
    // nothing.
    t.replace(QLatin1Char('.'), locale.decimalPoint());
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    // Texts that the locale reads as infinity or NaN are turned away here too.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

float ParseSingle(const QString& text) {
    const auto v = ParseNumber(text);
    if (!v) throw std::invalid_argument("not a number: " + text.toStdString());
    if (std::fabs(*v) > double(std::numeric_limits<float>::max()))
        throw std::overflow_error("number beyond the float range: " + text.toStdString());
    return float(*v);
}

qint16 ToInt16(double value) {
    return toInteger<qint16>(value);
}

qint32 ToInt32(double value) {
    return toInteger<qint32>(value);
}

qint16 ParseDec16(const QString& text) {
    const auto v = ParseNumber(text);
    if (!v) throw std::invalid_argument("not a decimal number: " + text.toStdString());
    return ToInt16(*v);
}

qint16 ParseHex16(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) throw std::invalid_argument("empty hexadecimal field");
    quint32 v = 0;
    for (QChar c : t) {
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0) throw std::invalid_argument("not a hexadecimal number: " + t.toStdString());
        // The bound is checked after each digit, so v never wraps. "FFFF" is 65535 and returns -1,
        // while "10000" throws at its fifth digit.
        v = v * 16 + quint32(digit);
        if (v > 0xFFFF) throw std::overflow_error("hexadecimal number too big: " + t.toStdString());
    }
    return qint16(quint16(v));
}

QString Hex16(qint16 value) {
    return QString::number(quint16(value), 16).toUpper();
}

QString Hex16(qint16 value, int digits) {
    // Pads on the left, then keeps the last digits: 10 with 2 gives "0A", and -1 with 2 gives
    // "FF".
    return Hex16(value).rightJustified(digits, QLatin1Char('0')).right(digits);
}

QString FormatSingle(float value) {
    return FormatPattern(value, QString());
}
