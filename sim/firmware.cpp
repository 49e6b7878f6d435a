// The instrument's command handlers. Where the host's description leaves the instrument's side
// open, the choice made here is noted beside the handler and in km17sim --help.
#include "sim/firmware.h"

#include "sim/frame.h"

#include <QJsonArray>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <optional>

namespace km17sim {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kDumpBlock = 128; // bytes per list-dump block: 8 lines of 16
constexpr int kFlashBlock = 64;

enum class Fmt {
    Hex4,       // written and read as four hex digits, two's complement
    Hex2,       // written as two hex digits, read as at least two
    HexAny,     // written as bare hex digits, read as at least two
    DecHex,     // written in decimal, read as four hex digits
    Dec,        // decimal both ways
    Flag,       // written in decimal, kept and read as 0 or 1
    Text,       // fixed-width identity text, read back padded to the width
    SpecType,   // "0", "1" or "2"
    Awake,      // up to ten characters
    SensorDate, // six digits YYMMDD
};

struct Setting {
    const char* code;
    const char* key;
    Fmt fmt;
    int width = 0;
    const char* onlyModel = nullptr; // the command exists on this model only
};

// Settings read and written one value at a time.
const Setting kSettings[] = {
    {"IN", "SerialNo", Fmt::Text, 20},
    {"HN", "DummySerial", Fmt::Text, 20},
    {"XS", "StationID", Fmt::Text, 16},
    {"XZ", "UserID", Fmt::Text, 16},
    {"BS", "SpecNo", Fmt::Text, 10},
    {"UJ", "SpecType", Fmt::SpecType},
    {"JH", "JH", Fmt::Awake, 10},
    {"PS", "SensorDate", Fmt::SensorDate},
    {"AP", "AlarmMode", Fmt::DecHex},
    {"AU", "AlarmMode2", Fmt::DecHex},
    {"AI", "AIdata", Fmt::Hex2},
    {"AJ", "AJdata", Fmt::Hex2},
    {"AB", "ABdata", Fmt::HexAny},
    {"SC", "CalLimit", Fmt::Hex4},
    {"XP", "Intervals", Fmt::Hex4},
    {"BK", "BumpLimit", Fmt::Hex4},
    {"SE", "SE", Fmt::Hex2},
    {"RA", "RA", Fmt::Hex2},
    {"XB", "Confirmation", Fmt::DecHex},
    {"PN", "SpanAllowance", Fmt::DecHex},
    {"PM", "BumpFailBehavior", Fmt::DecHex},
    {"XT", "LcdBackLight", Fmt::Hex4},
    {"SD", "DispCalLimit", Fmt::Flag},
    {"SM", "CalCheck", Fmt::Dec},
    {"BL", "BumpCheck", Fmt::Dec},
    {"BV", "BumpFunction", Fmt::Dec},
    {"AK", "AK", Fmt::Dec, 0, "KR"},
    {"JW", "JW", Fmt::Dec},
    {"XW", "LogOverWrite", Fmt::Dec},
    {"UQ", "autoBackLight", Fmt::Dec},
    {"AT", "AlarmO2", Fmt::Dec, 0, "KN"},
    {"BJ", "DispBumpLimit", Fmt::Flag},
    {"PG", "PasswordProtect", Fmt::Flag},
    {"SJ", "AutoZero", Fmt::Flag},
    {"SG", "DemandZero", Fmt::Flag},
    {"LP", "HcMode", Fmt::Dec},
    {"BP", "Pump", Fmt::Flag},
};

// Alarm points and the calibration gas, in the gas's five-character numeric field.
struct GasValue {
    const char* code;
    const char* key;
};
const GasValue kGasValues[] = {
    {"A1", "Warning"}, {"A2", "Alarm"}, {"AS", "Stel"}, {"AW", "Twa"}, {"SA", "AutoCalib"},
};

bool allOf(const QByteArray& s, int (*pred)(int)) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!pred(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<int> parseHex(const QByteArray& field, int maxDigits) {
    if (field.size() > maxDigits || !allOf(field, std::isxdigit)) return std::nullopt;
    const int v = field.toInt(nullptr, 16);
    return static_cast<qint16>(static_cast<quint16>(v)); // FFFF is -1
}

std::optional<qint64> parseHex32(const QByteArray& field, int maxDigits) {
    if (field.size() > maxDigits || !allOf(field, std::isxdigit)) return std::nullopt;
    return static_cast<qint64>(field.toUInt(nullptr, 16));
}

std::optional<int> parseDec(const QByteArray& field) {
    const QByteArray digits = field.startsWith('-') ? field.mid(1) : field;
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
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) return std::nullopt;
    return static_cast<double>(f);
}

bool printable(const QByteArray& s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

QByteArray hex(int value, int width) {
    return QByteArray::number(static_cast<quint16>(value), 16).toUpper().rightJustified(width, '0');
}

int countDecimals(const QByteArray& s) {
    const int dot = s.indexOf('.');
    return dot < 0 ? 0 : s.size() - dot - 1;
}

bool validDescriptor(const QByteArray& d) {
    if (d.size() != 18 || !printable(d)) return false;
    if (d == QByteArray(18, '*')) return true;
    return !d.left(4).trimmed().isEmpty() && parseNumber(d.mid(4, 5)) && parseNumber(d.mid(9, 5)) &&
           !d.mid(14, 4).trimmed().isEmpty();
}

QDateTime parseClock(const QByteArray& f) {
    if (f.size() != 12 || !allOf(f, std::isdigit)) return {};
    const QDate date(2000 + f.mid(0, 2).toInt(), f.mid(2, 2).toInt(), f.mid(4, 2).toInt());
    const QTime time(f.mid(6, 2).toInt(), f.mid(8, 2).toInt(), f.mid(10, 2).toInt());
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

} // namespace

Firmware::Firmware(SimState& state, const Faults& faults, std::function<QDateTime()> now)
    : state_(state)
    , faults_(faults)
    , now_(std::move(now)) {}

void Firmware::reset() {
    zeroSubLeft_ = -1;
    zeroStatus_ = 0;
    confirmLeft_.clear();
}

QDateTime Firmware::instrumentTime() const {
    return now_().addMSecs(state_.clockOffsetMs);
}

QByteArray Firmware::bareNak() {
    return buildFrame(QByteArray(1, ctl::NAK));
}

QByteArray Firmware::namedNak(const QByteArray& text) {
    const bool keyed = text.size() >= 5 && text[2] == ',' && text[4] == ',';
    return keyed ? replyFrame(text.left(5), ctl::NAK) : bareNak();
}

QByteArray Firmware::formatField5(double value, int decimals) {
    if (value < 0) return "*****";
    const int d = decimals >= 1 && decimals <= 3 ? decimals : 0;
    const QByteArray digits = QByteArray::number(value, 'f', d);
    return (QByteArray(4, ' ') + digits).right(5);
}

QByteArray Firmware::hexFloat(double value) {
    const float f = static_cast<float>(value);
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
}

Reply Firmware::ok(const QByteArray& key, const QByteArray& fields) const {
    Reply r;
    r.frames.append(replyFrame(key, ctl::ACK, fields));
    return r;
}

Reply Firmware::nak(const QByteArray& key) const {
    Reply r;
    r.frames.append(replyFrame(key, ctl::NAK));
    r.refused = true;
    return r;
}

// The alarm-point and clock writes are answered with the command frame itself: the host takes
// an identical reply as proof that the value arrived unchanged.
Reply Firmware::echo(const QByteArray& text) const {
    Reply r;
    r.frames.append(buildFrame(text));
    return r;
}

int Firmware::gasPoint() const {
    return countDecimals(state_.text(QStringLiteral("GasDescriptor")).toLatin1().mid(9, 5));
}

double Firmware::resolution() const {
    const auto step = parseNumber(state_.text(QStringLiteral("GasDescriptor")).toLatin1().mid(9, 5));
    return step && *step > 0 ? *step : 1.0;
}

QString Firmware::gasName() const {
    return state_.text(QStringLiteral("GasDescriptor")).left(4).trimmed();
}

double Firmware::liveReading() const {
    // A reading that wanders a few resolution steps around its base and never goes below zero.
    static const int wave[] = {0, 1, 2, 1, 0, -1, -2, -1};
    const double v = state_.number(QStringLiteral("Reading")) + resolution() * wave[readingStep_ % 8];
    return std::max(0.0, v);
}

Reply Firmware::handle(const QByteArray& text) {
    // "XP,R," and then the fields; anything else cannot be answered with a key.
    const bool shaped = text.size() >= 5 && text[2] == ',' && text[4] == ',' &&
                        std::isalnum(static_cast<unsigned char>(text[0])) &&
                        std::isalnum(static_cast<unsigned char>(text[1])) &&
                        QByteArray("RWCE").contains(text[3]);
    if (!shaped) {
        Reply r;
        r.frames.append(bareNak());
        r.refused = true;
        return r;
    }
    const QByteArray code = text.left(2);
    const char access = text[3];
    const QByteArray key = text.left(5);
    const Fields fields = text.size() > 5 ? text.mid(5).split(',') : Fields{};
    const QString model = state_.model();

    Reply reply;
    if (handleSetting(code, access, fields, reply)) return reply;
    for (const GasValue& g : kGasValues)
        if (code == g.code) return gasValue(code, access, text, fields);

    const QByteArray k = key.left(4);
    if (k == "RC,R") return ok(key, "17-SERIES," + model.toLatin1());
    if (k == "VP,R") return ok(key, QByteArray::number(state_.integer(QStringLiteral("RomNumber"))));
    if (k == "VS,R") return ok(key, state_.text(QStringLiteral("SUM")).toLatin1());
    if (k == "HC,R") return ok(key, instrumentTime().toString(QStringLiteral("yyMMddHHmmss")).toLatin1());
    if (k == "HC,W") {
        const QDateTime to = fields.size() == 1 ? parseClock(fields[0]) : QDateTime();
        if (!to.isValid()) return nak(key);
        state_.clockOffsetMs = now_().msecsTo(to);
        return echo(text);
    }
    if (k == "GJ,R") return ok(key, state_.text(QStringLiteral("GasDescriptor")).toLatin1());
    if (k == "GJ,W") {
        if (fields.size() != 1 || !validDescriptor(fields[0])) return nak(key);
        state_.set(QStringLiteral("GasDescriptor"), QString::fromLatin1(fields[0]));
        return ok(key, fields[0]);
    }
    if (k == "UZ,R" || k == "AO,R")
        return ok(key, state_.text(code == "UZ" ? "Zero" : "OverScale").toLatin1());
    if (k == "UZ,W" || k == "AO,W") {
        if (fields.size() != 1 || fields[0].size() != 4 || !allOf(fields[0], std::isdigit)) return nak(key);
        state_.set(code == "UZ" ? QStringLiteral("Zero") : QStringLiteral("OverScale"),
                   QString::fromLatin1(fields[0]));
        return ok(key, fields[0]);
    }
    if (k == "MP,R")
        return ok(key, QByteArray::number(state_.integer(QStringLiteral("UseUserPassword"))) + ',' +
                           state_.text(QStringLiteral("UserPassword2")).toLatin1());
    if (k == "MP,W") {
        // The user password is four digits.
        if (fields.size() != 2 || !parseDec(fields[0]) || fields[1].size() != 4 ||
            !allOf(fields[1], std::isdigit))
            return nak(key);
        state_.set(QStringLiteral("UseUserPassword"), *parseDec(fields[0]) != 0 ? 1 : 0);
        state_.set(QStringLiteral("UserPassword2"), QString::fromLatin1(fields[1]));
        return ok(key, QByteArray(*parseDec(fields[0]) != 0 ? "1," : "0,") + fields[1]);
    }
    if (k == "BU,R") return ok(key, bumpFields());
    if (k == "BU,W") {
        if (fields.size() != 4) return nak(key);
        const auto time = parseHex(fields[0], 2), threshold = parseHex(fields[1], 2),
                   cal = parseHex(fields[2], 2);
        const auto after = parseDec(fields[3]);
        if (!time || !threshold || !cal || !after) return nak(key);
        state_.set(QStringLiteral("BumpTime"), *time & 0xFF);
        state_.set(QStringLiteral("BumpThreshold"), *threshold & 0xFF);
        state_.set(QStringLiteral("BumpFailCalTime"), *cal & 0xFF);
        state_.set(QStringLiteral("BumpFailAfter"), *after);
        return ok(key, bumpFields());
    }
    if (k == "WB,R")
        return ok(key, QByteArray::number(state_.integer(QStringLiteral("LcBhMode"))) + ',' +
                           QByteArray::number(state_.integer(QStringLiteral("BhTime"))) + ',' +
                           QByteArray::number(state_.integer(QStringLiteral("LcBuzzer"))));
    if (k == "WB,W") {
        // Leak-check mode 0-3, bar-hole time code 0-2, buzzer 0-1: the instrument has no others.
        if (fields.size() != 3) return nak(key);
        const auto mode = parseDec(fields[0]), time = parseDec(fields[1]), buzzer = parseDec(fields[2]);
        if (!mode || !time || !buzzer || *mode < 0 || *mode > 3 || *time < 0 || *time > 2 || *buzzer < 0 ||
            *buzzer > 1)
            return nak(key);
        state_.set(QStringLiteral("LcBhMode"), *mode);
        state_.set(QStringLiteral("BhTime"), *time);
        state_.set(QStringLiteral("LcBuzzer"), *buzzer);
        return ok(key, fields.join(','));
    }
    if (k == "SZ,R") return ok(key, hex(state_.integer(QStringLiteral("SZ")), 4));
    if (k == "SZ,W") {
        // The field selects the gas; a single-gas instrument takes any one digit.
        if (fields.size() != 1 || fields[0].size() != 1 || !allOf(fields[0], std::isdigit)) return nak(key);
        zeroSubLeft_ = std::max(0, faults_.zeroSub);
        zeroStatus_ = 0;
        return ok(key);
    }
    if (k == "SZ,C") {
        if (zeroSubLeft_ < 0) return nak(key); // no zero calibration was started
        if (zeroSubLeft_ > 0) {
            --zeroSubLeft_;
            Reply r;
            r.frames.append(replyFrame(key, ctl::SUB));
            return r;
        }
        if (!zeroStatus_) {
            zeroStatus_ = faults_.zeroResult;
            if (zeroStatus_ == '0') {
                state_.set(QStringLiteral("SZ"), state_.element(QStringLiteral("AnalogValue"), 0).toInt());
                state_.set(QStringLiteral("Reading"), state_.model() == QLatin1String("KN") ? 20.9 : 0.0);
            }
        }
        return ok(key, QByteArray(1, zeroStatus_));
    }
    if (k == "S1,R") return ok(key, hex(state_.integer(QStringLiteral("S1")), 4));
    if (k == "S1,W") {
        // Span calibration runs while the command is answered; the reply carries its status.
        if (faults_.spanResult == '0') {
            state_.set(QStringLiteral("CalibDate"), instrumentTime().toString(kDateFormat));
            state_.set(QStringLiteral("CalibBefore"), liveReading());
            state_.set(QStringLiteral("CalibAfter"), state_.number(QStringLiteral("AutoCalib")));
        }
        return ok(key, QByteArray(1, faults_.spanResult));
    }
    if (k == "SN,W") {
        // Calibration against an oxygen concentration; the instrument returns the value it took.
        if (fields.size() != 1 || !parseNumber(fields[0])) return nak(key);
        return ok(key, fields[0].trimmed());
    }
    if (k == "HA,R") {
        QByteArrayList out;
        for (int i = 0; i < kAnalogChannels; ++i)
            out.append(hex(state_.element(QStringLiteral("AnalogValue"), i).toInt(), 4));
        out.append(hexFloat(state_.number(QStringLiteral("AdrealValue"))));
        return ok(key, out.join(','));
    }
    if (k == "DN,R") {
        const double v = liveReading();
        const bool text = !faults_.readingText.isEmpty() && readingStep_ >= faults_.readingTextAfter;
        ++readingStep_;
        return ok(key, text ? faults_.readingText.toLatin1() : formatField5(v, gasPoint()));
    }
    if (k == "SO,R") return ok(key, historyField("CalibDate", "CalibBefore", "CalibAfter"));
    if (k == "BO,R") return ok(key, historyField("BumpDates", "BumpResult", "BumpConcentration"));
    if (k == "LS,R") {
        QByteArrayList out;
        for (int i = 0; i < kLsEntries; ++i)
            out.append(gasEntryFields(state_.entry(QStringLiteral("LS"), i), true));
        return ok(key, out.join(','));
    }
    if (k == "LS,W") {
        if (fields.size() != 30) return nak(key);
        QJsonObject e0 = state_.entry(QStringLiteral("LS"), 0), e1 = state_.entry(QStringLiteral("LS"), 1);
        if (!parseGasEntry(fields, 0, true, e0) || !parseGasEntry(fields, 15, true, e1)) return nak(key);
        state_.setEntry(QStringLiteral("LS"), 0, e0);
        state_.setEntry(QStringLiteral("LS"), 1, e1);
        return ok(key, fields.join(','));
    }
    if (k == "LI,R" || k == "LI,W") {
        // Entry n comes with entry n + 15, so n runs from 0 to 15.
        const auto n = fields.isEmpty() ? std::nullopt : parseHex(fields[0], 2);
        if (!n || *n < 0 || *n > 15) return nak(key);
        if (access == 'W') {
            if (fields.size() != 29) return nak(key);
            QJsonObject a = state_.entry(QStringLiteral("LI"), *n),
                        b = state_.entry(QStringLiteral("LI"), *n + 15);
            if (!parseGasEntry(fields, 1, false, a) || !parseGasEntry(fields, 15, false, b)) return nak(key);
            state_.setEntry(QStringLiteral("LI"), *n, a);
            state_.setEntry(QStringLiteral("LI"), *n + 15, b);
        } else if (fields.size() != 1) {
            return nak(key);
        }
        return ok(key, hex(*n, 2) + ',' + gasEntryFields(state_.entry(QStringLiteral("LI"), *n), false) +
                           ',' + gasEntryFields(state_.entry(QStringLiteral("LI"), *n + 15), false));
    }
    if (k == "XC,W" || k == "XY,W" || k == "UX,W") {
        // The work starts at once; the confirm polls report when it is done.
        if (!fields.isEmpty()) return nak(key);
        if (code == "XC") {
            state_.flash = QByteArray(kFlashSize, '\xFF'); // the data logger memory
        } else if (code == "XY") {
            // The calibration and bump-test records.
            for (const char* d : {"CalibDate", "BumpDates"})
                state_.set(QLatin1String(d), QString());
            for (const char* v : {"CalibBefore", "CalibAfter", "BumpResult", "BumpConcentration"})
                state_.set(QLatin1String(v), kNoValue);
        } else {
            restoreDefaults();
        }
        confirmLeft_[code] = std::max(0, faults_.confirmNak);
        return ok(key);
    }
    if (k == "XC,C" || k == "XY,C" || k == "UX,C") {
        // A poll with nothing in progress reports done, so the host never waits for ever.
        auto it = confirmLeft_.find(code);
        if (it != confirmLeft_.end() && *it > 0) {
            --*it;
            Reply r;
            r.frames.append(replyFrame(key, ctl::NAK));
            return r;
        }
        confirmLeft_.remove(code);
        return ok(key);
    }
    if (k == "RO,W") {
        Reply r = ok(key);
        r.powerOff = true;
        return r;
    }
    if (k == "DW,W" || k == "UP,W" || k == "UD,W" || k == "XH,E") return ok(key);
    if (access == 'R' && code[0] == 'Y' && code[1] >= 'A' && code[1] <= 'V') return ok(key, "0");
    if (k == "EF,R") return listDump(key, state_.flushRom);
    if (k == "ES,R") return listDump(key, state_.stationBytes());
    if (k == "EP,R") return flashBlock(fields);
    return nak(key);
}

bool Firmware::handleSetting(const QByteArray& code, char access, const Fields& fields, Reply& reply) {
    const Setting* s = nullptr;
    for (const Setting& candidate : kSettings)
        if (code == candidate.code) s = &candidate;
    if (!s) return false;
    const QByteArray key = code + ',' + access + ',';
    const QString name = QLatin1String(s->key);
    if (s->onlyModel && state_.model() != QLatin1String(s->onlyModel)) {
        reply = nak(key);
        return true;
    }
    auto current = [&]() -> QByteArray {
        const int v = state_.integer(name);
        switch (s->fmt) {
        case Fmt::Hex4:
        case Fmt::DecHex:
            return hex(v, 4);
        case Fmt::Hex2:
        case Fmt::HexAny:
            return hex(v, 2);
        case Fmt::Dec:
            return QByteArray::number(v);
        case Fmt::Flag:
            return v ? "1" : "0";
        case Fmt::Text:
            return state_.text(name).toLatin1().leftJustified(s->width, ' ');
        default:
            return state_.text(name).toLatin1();
        }
    };
    if (access == 'R') {
        reply = fields.isEmpty() ? ok(key, current()) : nak(key);
        return true;
    }
    // The power-off password write also names the password; it is checked, not stored.
    const int allowed = code == "PG" ? 2 : 1;
    if (access != 'W' || fields.isEmpty() || fields.size() > allowed) {
        reply = nak(key);
        return true;
    }
    const QByteArray& f = fields[0];
    QJsonValue value;
    switch (s->fmt) {
    case Fmt::Hex4:
        if (auto v = parseHex(f, 4)) value = *v;
        break;
    case Fmt::Hex2:
        if (auto v = parseHex(f, 2)) value = *v & 0xFF;
        break;
    case Fmt::HexAny:
        if (auto v = parseHex(f, 4)) value = *v;
        break;
    case Fmt::DecHex:
    case Fmt::Dec:
        if (auto v = parseDec(f)) value = *v;
        break;
    case Fmt::Flag:
        if (auto v = parseDec(f)) value = *v != 0 ? 1 : 0;
        break;
    case Fmt::Text: {
        // The host pads to the width; trailing blanks are not part of the text.
        if (f.size() <= s->width && printable(f)) {
            QByteArray t = f;
            while (t.endsWith(' '))
                t.chop(1);
            value = QString::fromLatin1(t);
        }
        break;
    }
    case Fmt::SpecType:
        if (f == "0" || f == "1" || f == "2") value = QString::fromLatin1(f);
        break;
    case Fmt::Awake:
        if (f.size() <= s->width && printable(f)) value = QString::fromLatin1(f);
        break;
    case Fmt::SensorDate:
        if (f.size() == 6 && allOf(f, std::isdigit) &&
            QDate(2000 + f.left(2).toInt(), f.mid(2, 2).toInt(), f.mid(4, 2).toInt()).isValid())
            value = QString::fromLatin1(f);
        break;
    }
    if (code == "PG" && fields.size() == 2 &&
        fields[1] != state_.text(QStringLiteral("UserPassword2")).toLatin1())
        value = QJsonValue(); // a wrong password leaves the protection as it was
    if (value.isUndefined() || value.isNull()) {
        reply = nak(key);
        return true;
    }
    // The alarm test sets off the test; an instrument of this kind leaves its register as it was.
    if (code == "RA" && faults_.alarmEchoRegister) {
        reply = ok(key, current());
        return true;
    }
    state_.set(name, value);
    QByteArray answer = current();
    if (code == "PG" && fields.size() == 2) answer += ',' + fields[1];
    reply = ok(key, answer);
    return true;
}

Reply Firmware::gasValue(const QByteArray& code, char access, const QByteArray& text, const Fields& fields) {
    const QByteArray key = code + ',' + access + ',';
    QString name;
    for (const GasValue& g : kGasValues)
        if (code == g.code) name = QLatin1String(g.key);
    if (access == 'R') {
        if (!fields.isEmpty()) return nak(key);
        const double v = state_.number(name);
        return ok(key, v < 0 ? QByteArray("*****") : formatField5(v, gasPoint()));
    }
    if (access != 'W' || fields.size() != 1) return nak(key);
    // "*****" switches the point off; a number must not be negative.
    const QByteArray f = fields[0].trimmed();
    double value = kNoValue;
    if (f != "*****") {
        const auto v = parseNumber(fields[0]);
        if (!v || *v < 0) return nak(key);
        value = *v;
    }
    state_.set(name, value);
    return echo(text);
}

QByteArray Firmware::bumpFields() const {
    return hex(state_.integer(QStringLiteral("BumpTime")), 2) + ',' +
           hex(state_.integer(QStringLiteral("BumpThreshold")), 2) + ',' +
           hex(state_.integer(QStringLiteral("BumpFailCalTime")), 2) + ',' +
           QByteArray::number(state_.integer(QStringLiteral("BumpFailAfter")));
}

QByteArray Firmware::historyField(const char* dateKey, const char* beforeKey, const char* afterKey) const {
    const QDateTime when = QDateTime::fromString(state_.text(QLatin1String(dateKey)), kDateFormat);
    QByteArray out =
        when.isValid() ? when.toString(QStringLiteral("yyMMddHHmmss")).toLatin1() : QByteArray(12, '-');
    for (const char* k : {beforeKey, afterKey}) {
        const double v = state_.number(QLatin1String(k));
        out += v < 0 ? QByteArray("-----") : formatField5(v, gasPoint());
    }
    return out;
}

QByteArray Firmware::gasEntryFields(const QJsonObject& e, bool selected) const {
    const int point = e.value(QStringLiteral("Point")).toInt();
    QByteArrayList out;
    if (selected) out.append(e.value(QStringLiteral("No")).toString().toLatin1());
    out.append(e.value(QStringLiteral("Name")).toString().toLatin1());
    out.append(QByteArray::number(e.value(QStringLiteral("FullScale")).toDouble(), 'f', point));
    out.append(QByteArray::number(e.value(QStringLiteral("Digit")).toDouble(), 'f', point));
    out.append(e.value(QStringLiteral("Unit")).toString().toLatin1());
    const auto elem = static_cast<quint32>(e.value(QStringLiteral("elem_vol")).toDouble());
    out.append(QByteArray::number(selected ? elem : (elem & 0xFFFF), 16)
                   .toUpper()
                   .rightJustified(selected ? 8 : 4, '0'));
    out.append(hexFloat(e.value(QStringLiteral("Ratio")).toDouble()));
    for (const char* c : {"Linear1_a", "Linear1_b", "Linear1_c", "Linear1_d", "Linear2_a", "Linear2_b",
                          "Linear2_c", "Linear2_d"})
        out.append(hexFloat(e.value(QLatin1String(c)).toDouble()));
    return out.join(',');
}

bool Firmware::parseGasEntry(const Fields& f, int at, bool selected, QJsonObject& e) const {
    int i = at;
    QJsonObject out = e;
    if (selected) {
        if (f[i].isEmpty() || !printable(f[i])) return false;
        out[QStringLiteral("No")] = QString::fromLatin1(f[i++]);
    }
    const QByteArray name = f[i++], full = f[i++], digit = f[i++], unit = f[i++], elem = f[i++];
    const auto fullScale = parseNumber(full), step = parseNumber(digit);
    const auto elemVol = parseHex32(elem, selected ? 8 : 4);
    if (name.isEmpty() || unit.isEmpty() || !printable(name) || !printable(unit) || !fullScale || !step ||
        !elemVol)
        return false;
    out[QStringLiteral("Name")] = QString::fromLatin1(name);
    out[QStringLiteral("FullScale")] = *fullScale;
    out[QStringLiteral("Digit")] = *step;
    out[QStringLiteral("Point")] = countDecimals(digit.trimmed());
    out[QStringLiteral("Unit")] = QString::fromLatin1(unit);
    out[QStringLiteral("elem_vol")] = static_cast<double>(*elemVol);
    for (const char* c : {"Ratio", "Linear1_a", "Linear1_b", "Linear1_c", "Linear1_d", "Linear2_a",
                          "Linear2_b", "Linear2_c", "Linear2_d"}) {
        const auto v = parseHexFloat(f[i++]);
        if (!v) return false;
        out[QLatin1String(c)] = *v;
    }
    e = out;
    return true;
}

void Firmware::restoreDefaults() {
    const QString gas = gasName() == QLatin1String("H2S") ? QStringLiteral("H2S") : QString();
    const SimState factory = SimState::defaults(state_.model(), gas);
    for (const QString& key : SimState::userSettingKeys())
        state_.set(key, factory.value(key));
}

Reply Firmware::listDump(const QByteArray& key, const QByteArray& data) const {
    // Blocks of 128 bytes numbered from 1: start address, block number, byte count, hex data.
    // Every block but the last ends with ETB and waits for the host's block request.
    Reply r;
    const int blocks = std::max<int>(1, (data.size() + kDumpBlock - 1) / kDumpBlock);
    for (int b = 0; b < blocks; ++b) {
        const QByteArray chunk = data.mid(b * kDumpBlock, kDumpBlock);
        QByteArray fields = QByteArray::number(b * kDumpBlock, 16).toUpper().rightJustified(6, '0') + ',' +
                            QByteArray::number(b + 1) + ',' + QByteArray::number(chunk.size());
        if (!chunk.isEmpty()) fields += ',' + chunk.toHex().toUpper();
        r.frames.append(replyFrame(key, ctl::ACK, fields, b + 1 < blocks ? ctl::ETB : ctl::EOT));
    }
    return r;
}

Reply Firmware::flashBlock(const Fields& fields) const {
    // The block number is four hex digits; the answer is the 64 raw bytes, nothing around them.
    const auto n = fields.size() == 1 && fields[0].size() == 4 ? parseHex32(fields[0], 4) : std::nullopt;
    if (!n || *n >= kFlashSize / kFlashBlock) return nak("EP,R,");
    Reply r;
    r.raw = true;
    r.frames.append(state_.flash.mid(static_cast<int>(*n) * kFlashBlock, kFlashBlock));
    return r;
}

} // namespace km17sim
