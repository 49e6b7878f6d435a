// One reply as the parser's handlers see it, the field encodings they share and the handlers
// of the commands whose replies fill more than one value.
#pragma once

#include "link/parser.h"
#include "model/reading.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace parser_detail {

constexpr QChar ACK{6};
constexpr QChar NAK{21};
constexpr QChar SUB{26};

inline const QString FormatError = QStringLiteral("<<< Format error >>>");
inline const QString ResponseError = QStringLiteral("<<< Response error >>>");

// A value that does not fit where it goes: the handler stops where it stands.
struct DoesNotFit : std::range_error {
    using std::range_error::range_error;
};

// One reply, split, with the link state it may touch.
struct Reply {
    QString key;
    QString echo; // the whole reply with its carriage returns replaced
    QString text; // code, access letter and fields
    QChar status;
    QStringList fields;
    ParseContext& context;
    ParserHost& host;
    // Handlers that accept the reply before storing set this; a value that fails to convert
    // later still leaves the reply accepted.
    bool accepted = false;

    int count() const { return int(fields.size()); }
    QString field(int i) const { return i >= 0 && i < fields.size() ? fields.at(i) : QString(); }
    clsInstrument& record() const { return *context.Instrument; }
};

// False, with the format-error line, when the reply does not carry exactly n fields.
inline bool hasFields(Reply& r, int n) {
    if (r.count() == n) return true;
    r.host.AddLog(FormatError);
    return false;
}

// ---- Field encodings ----

inline int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

inline bool isHex(const QString& f) {
    const QString t = f.trimmed();
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (hexDigit(c) < 0) return false;
    return true;
}

inline quint32 hexValue(const QString& f) {
    if (!isHex(f)) throw std::invalid_argument("not a hexadecimal field");
    quint64 v = 0;
    for (QChar c : f.trimmed()) {
        v = v * 16 + quint64(hexDigit(c));
        if (v > 0xFFFFFFFFull) throw DoesNotFit("hexadecimal field beyond 32 bits");
    }
    return quint32(v);
}

// Four digits 8000 to FFFF are the instrument's negative values.
inline qint16 hex16(const QString& f) {
    const quint32 v = hexValue(f);
    if (v > 0xFFFF) throw DoesNotFit("hexadecimal field beyond 16 bits");
    return qint16(quint16(v));
}

inline qint32 hex32(const QString& f) {
    return qint32(hexValue(f));
}

inline bool isNumber(const QString& f) {
    return ParseDecimal(f).has_value();
}

template <typename T> T decimalInt(const QString& f) {
    const auto v = ParseDecimal(f);
    if (!v) throw std::invalid_argument("not a number");
    const double r = std::nearbyint(*v); // ties to even
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        throw DoesNotFit("number out of range");
    return T(r);
}

inline float decimalFloat(const QString& f) {
    const auto v = ParseDecimal(f);
    if (!v) throw std::invalid_argument("not a number");
    return float(*v);
}

inline bool isFlagChar(const QString& f) {
    return !f.isEmpty() && f.at(0) >= QLatin1Char('0') && f.at(0) <= QLatin1Char('9');
}

inline qint16 flagChar(const QString& f) {
    return f.startsWith(QLatin1Char('1')) ? 1 : 0;
}

inline QString asFlagChar(qint16 v) {
    return v != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

inline bool isReading(const QString& f) {
    return f.trimmed() == QLatin1String("*****") || isNumber(f);
}

struct Entry {
    std::function<bool(Reply&)> run;
    bool usesRecord = false; // refused when the link has no record
    bool nakAnswers = false; // the handler reads NAK itself (a confirm poll's "not yet")
};

// Adds the handlers of the gas tables, the clock, history and identity replies, calibration and
// the memory dumps.
void AddRecordHandlers(QHash<QString, Entry>& table);

} // namespace parser_detail
