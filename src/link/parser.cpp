// The command catalogue: for every reply the instrument can send, how it is checked and where its
// fields go. The common reply shapes are written once; single-value settings are rows of a table.
#include "link/parser.h"

#include "model/reading.h"
#include "model/setting_table.h"
#include "model/text_table.h"
#include "model/token.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTime>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

constexpr QChar ACK{6};
constexpr QChar NAK{21};
constexpr QChar SUB{26};

const QString FormatError = QStringLiteral("<<< Format error >>>");
const QString ResponseError = QStringLiteral("<<< Response error >>>");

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

// ---- Field encodings ----

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

bool isHex(const QString& f) {
    const QString t = f.trimmed();
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (hexDigit(c) < 0) return false;
    return true;
}

quint32 hexValue(const QString& f) {
    if (!isHex(f)) throw std::invalid_argument("not a hexadecimal field");
    quint64 v = 0;
    for (QChar c : f.trimmed()) {
        v = v * 16 + quint64(hexDigit(c));
        if (v > 0xFFFFFFFFull) throw DoesNotFit("hexadecimal field beyond 32 bits");
    }
    return quint32(v);
}

// Four digits 8000 to FFFF are the instrument's negative values.
qint16 hex16(const QString& f) {
    const quint32 v = hexValue(f);
    if (v > 0xFFFF) throw DoesNotFit("hexadecimal field beyond 16 bits");
    return qint16(quint16(v));
}

qint32 hex32(const QString& f) {
    return qint32(hexValue(f));
}

bool isNumber(const QString& f) {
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

float decimalFloat(const QString& f) {
    const auto v = ParseDecimal(f);
    if (!v) throw std::invalid_argument("not a number");
    return float(*v);
}

bool isFlagChar(const QString& f) {
    return !f.isEmpty() && f.at(0) >= QLatin1Char('0') && f.at(0) <= QLatin1Char('9');
}

qint16 flagChar(const QString& f) {
    return f.startsWith(QLatin1Char('1')) ? 1 : 0;
}

QString asFlagChar(qint16 v) {
    return v != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

bool isReading(const QString& f) {
    return f.trimmed() == QLatin1String("*****") || isNumber(f);
}

// ---- Single-value settings ----

using SettingTable::ReadAs;
using SettingTable::ReplyCheck;
using SettingRow = SettingTable::Row;

bool passes(ReadAs enc, const QString& f) {
    switch (enc) {
    case ReadAs::Text:
    case ReadAs::Raw:
        return true;
    case ReadAs::SpecChoice:
        return f == QLatin1String("0") || f == QLatin1String("1") || f == QLatin1String("2");
    case ReadAs::HexText:
    case ReadAs::Hex:
        return isHex(f);
    case ReadAs::Dec:
        return isNumber(f);
    case ReadAs::FlagChar:
        return isFlagChar(f);
    case ReadAs::HexFlagChar:
        return isHex(f) && isFlagChar(f);
    }
    return false;
}

QVariant convert(ReadAs enc, const QString& f) {
    switch (enc) {
    case ReadAs::Text:
        return f.trimmed();
    case ReadAs::Raw:
    case ReadAs::SpecChoice:
    case ReadAs::HexText:
        return f;
    case ReadAs::Hex:
        return QVariant::fromValue(hex16(f));
    case ReadAs::Dec:
        return QVariant::fromValue(decimalInt<qint16>(f));
    case ReadAs::FlagChar:
    case ReadAs::HexFlagChar:
        return QVariant::fromValue(flagChar(f));
    }
    throw std::logic_error("unknown encoding");
}

bool isText(ReadAs enc) {
    return enc == ReadAs::Text || enc == ReadAs::Raw || enc == ReadAs::SpecChoice || enc == ReadAs::HexText;
}

const PropertyInfo& property(const char* name) {
    const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(name));
    if (!p || !p->setChanged) throw std::logic_error("no flagged property of that name");
    return *p;
}

// Tests, converts and stores one field, then lowers the flag. False when the test fails.
bool readInto(clsInstrument& r, ReadAs enc, const PropertyInfo& p, const QString& f) {
    if (!passes(enc, f)) return false;
    p.set(r, 0, convert(enc, f));
    p.setChanged(r, 0, false);
    return true;
}

// ---- Common handler shapes ----

bool readOne(Reply& r, const SettingRow& s) {
    return readInto(r.record(), s.read, SettingTable::Property(s), r.field(0));
}

bool echoCompare(Reply& r, const SettingRow& s) {
    const QString f = r.field(0);
    if (!passes(s.read, f)) return false;
    const QVariant now = SettingTable::Value(s, r.record());
    if (s.reply == ReplyCheck::EchoAsFlag) return f.trimmed() == asFlagChar(qint16(now.toInt()));
    if (s.read == ReadAs::Text) return f.trimmed() == now.toString().trimmed();
    if (isText(s.read)) return convert(s.read, f).toString() == now.toString();
    return convert(s.read, f).toInt() == now.toInt();
}

bool ack(Reply& r) {
    if (r.status == ACK) return true;
    r.host.AddLog(ResponseError);
    return false;
}

bool confirm(Reply& r) {
    r.accepted = true;
    r.context.WriteConfirmed = r.status == ACK;
    return true;
}

bool accept(Reply&) {
    return true;
}

// The command text of the frame sent last ("GJ,W,CH4 ..."), empty when that was no command.
QString sentCommand(const ParseContext& c) {
    const QString& f = c.LastSentFrame;
    const qsizetype etx = f.indexOf(QChar(3));
    if (f.size() < 10 || f.at(0) != QChar(2) || etx < 10 || !f.at(5).isLetterOrNumber()) return {};
    return f.mid(5, etx - 5);
}

// A write whose reply has no value of its own to check: ACK, or the written fields echoed.
bool acknowledged(Reply& r) {
    if (r.status == ACK) return true;
    const QString sent = sentCommand(r.context);
    if (!sent.isEmpty()) {
        const QStringList want = sent.mid(5).split(QLatin1Char(','));
        bool same = want.size() == r.fields.size();
        for (int i = 0; same && i < want.size(); ++i)
            same = want.at(i).trimmed() == r.fields.at(i).trimmed();
        if (same) return true;
    }
    r.host.AddLog(ResponseError);
    return false;
}

bool valueCheck(Reply& r) {
    return r.count() == 1 && isReading(r.field(0));
}

// ---- Alarm points and calibration gas ----

struct GasReading {
    const char* code;
    void (clsInstrument::*set)(int, const float&);
    void (clsInstrument::*lowerFlag)(int, bool);
};

const GasReading gasReadings[] = {
    {"A1", &clsInstrument::setWarning, &clsInstrument::setChange_Warn},
    {"A2", &clsInstrument::setAlarm, &clsInstrument::setChange_Alarm},
    {"AS", &clsInstrument::setStel, &clsInstrument::setChange_Stel},
    {"AW", &clsInstrument::setTwa, &clsInstrument::setChange_Twa},
    {"SA", &clsInstrument::setAutoCalib, &clsInstrument::setChange_AutoCal},
};

bool readGasReading(Reply& r, const GasReading& g) {
    if (!valueCheck(r)) return false;
    r.accepted = true;
    clsInstrument& rec = r.record();
    std::invoke(g.set, rec, 0, ParseReading(r.field(0)));
    std::invoke(g.lowerFlag, rec, 0, false);
    return true;
}

// ---- Multi-field settings ----

bool readBump(Reply& r) {
    if (r.count() != 4) return false;
    clsInstrument& rec = r.record();
    return readInto(rec, ReadAs::Hex, property("BumpTime"), r.field(0)) &&
           readInto(rec, ReadAs::Hex, property("BumpThreshold"), r.field(1)) &&
           readInto(rec, ReadAs::Hex, property("BumpFailCalTime"), r.field(2)) &&
           readInto(rec, ReadAs::Dec, property("BumpFailAfter"), r.field(3));
}

bool readLeakCheck(Reply& r) {
    if (r.count() != 3) {
        r.host.AddLog(FormatError);
        return false;
    }
    struct Part {
        const char* property;
        qint16 max;
    };
    const Part parts[] = {{"LcBhMode", 3}, {"BhTime", 2}, {"LcBuzzer", 1}};
    clsInstrument& rec = r.record();
    for (int i = 0; i < 3; ++i) {
        if (!isNumber(r.field(i))) return false;
        const qint16 v = decimalInt<qint16>(r.field(i));
        // A code the program does not know is left out rather than refusing the others.
        if (v < 0 || v > parts[i].max) continue;
        const PropertyInfo& p = property(parts[i].property);
        p.set(rec, 0, QVariant::fromValue(v));
        p.setChanged(rec, 0, false);
    }
    return true;
}

bool readPassword(Reply& r) {
    if (!isNumber(r.field(0))) return false;
    clsInstrument& rec = r.record();
    rec.setUseUserPassword(flagChar(r.field(0)));
    rec.setChange_UseUserPassword(false);
    rec.setUserPassword2(r.field(1));
    rec.setChange_UserPassword2(false);
    return true;
}

bool writePassword(Reply& r) {
    const clsInstrument& rec = r.record();
    return r.field(0).trimmed() == asFlagChar(rec.UseUserPassword()) &&
           r.field(1).trimmed() == rec.UserPassword2();
}

// One gas-table entry from 14 fields starting at `first`; LS entries go to the set with flags.
void storeGasEntry(Reply& r, bool ls, int i, int first) {
    clsInstrument& rec = r.record();
    const auto f = [&](int offset) { return r.field(first + offset); };
    const auto curve = [&](int offset) { return double(HexToSingle(f(offset))); };
#define KM17_SET(Field, value) ls ? rec.setLS_##Field(i, value) : rec.setLI_##Field(i, value)
    KM17_SET(Name, f(0));
    KM17_SET(FullScale, decimalFloat(f(1)));
    KM17_SET(Digit, decimalFloat(f(2)));
    KM17_SET(Point, CountDecimals(f(2)));
    KM17_SET(Unit, f(3));
    if (ls)
        rec.setLS_elem_vol(i, hex32(f(4)));
    else
        rec.setLI_elem_vol(i, hex16(f(4)));
    KM17_SET(Ratio, HexToSingle(f(5)));
    KM17_SET(Linear1_a, curve(6));
    KM17_SET(Linear1_b, curve(7));
    KM17_SET(Linear1_c, curve(8));
    KM17_SET(Linear1_d, curve(9));
    KM17_SET(Linear2_a, curve(10));
    KM17_SET(Linear2_b, curve(11));
    KM17_SET(Linear2_c, curve(12));
    KM17_SET(Linear2_d, curve(13));
#undef KM17_SET
}

bool readGasSettings(Reply& r) {
    if (r.count() != 30) {
        r.host.AddLog(FormatError);
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        storeGasEntry(r, true, k, 15 * k + 1);
        r.record().setChange_LSData(k, false);
    }
    return true;
}

bool readGasLibrary(Reply& r) {
    if (r.count() != 29) {
        r.host.AddLog(FormatError);
        return false;
    }
    if (!isHex(r.field(0))) return false;
    r.accepted = true;
    const qint16 n = hex16(r.field(0));
    // The second entry of the reply lands at n + 15, the last slot being 30.
    if (n < 0 || n > 15) throw DoesNotFit("gas library entry number out of range");
    storeGasEntry(r, false, n, 1);
    storeGasEntry(r, false, n + 15, 15);
    return true;
}

bool readGas(Reply& r) {
    if (r.count() != 1) {
        r.host.AddLog(FormatError);
        return false;
    }
    if (r.field(0).size() != 18) return false;
    ParseGasDescriptor(r.field(0), r.record(), 0);
    r.record().setChange_GasEnable(0, false);
    return true;
}

// UZ and AO: one digit per gas slot; the record reaches slot 0 only.
bool readSlotDigits(Reply& r, void (clsInstrument::*set)(int, const qint16&),
                    void (clsInstrument::*lowerFlag)(int, bool)) {
    const QString f = r.field(0);
    if (f.size() != 4) {
        r.host.AddLog(FormatError);
        return false;
    }
    r.accepted = true;
    bool result = true;
    clsInstrument& rec = r.record();
    for (int i = 0; i < 4; ++i) {
        if (f.at(i) < QLatin1Char('0') || f.at(i) > QLatin1Char('9')) {
            result = false;
            continue;
        }
        std::invoke(set, rec, i, qint16(f.at(i) == QLatin1Char('1') ? 1 : 0));
        std::invoke(lowerFlag, rec, i, false);
    }
    return result;
}

bool writeZeroSuppression(Reply& r) {
    if (r.field(0).size() == 4) return true;
    r.host.AddLog(ResponseError);
    return false;
}

// ---- Clock, history and identity ----

// Date-times as day counts without passing through local time, which has gaps.
DateTime dayCount(QDate date, QTime time = QTime(0, 0)) {
    return ToDateTime(QDateTime(date, time, Qt::UTC));
}

// Two characters that form a number, as an integer; -1 when they do not.
int pairValue(const QString& text, int at) {
    const auto v = ParseDecimal(text.mid(at, 2));
    if (!v || *v != std::trunc(*v) || *v < 0) return -1;
    return int(*v);
}

bool readClock(Reply& r) {
    const QString f = r.field(0);
    if (f.size() != 12) return false;
    bool digits = true;
    for (QChar c : f)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const QDate date(2000 + f.mid(0, 2).toInt(), f.mid(2, 2).toInt(), f.mid(4, 2).toInt());
    const QTime time(f.mid(6, 2).toInt(), f.mid(8, 2).toInt(), f.mid(10, 2).toInt());
    clsInstrument& rec = r.record();
    if (!digits || !date.isValid() || !time.isValid()) {
        rec.setFailLine(r.key);
        r.host.AddLog(QStringLiteral("<<< improper date at HC >>> ") + f);
        return false;
    }
    rec.setSysDate(dayCount(date, time));
    rec.setSysDateOffset(Now() - rec.SysDate());
    return true;
}

bool writeClock(Reply& r) {
    if (r.echo == r.context.LastSentFrame) return true;
    r.host.AddLog(ResponseError);
    return false;
}

// SO and BO: YYMMDD hhnnss, then two five-character readings.
float historyReading(const QString& five) {
    if (five.contains(QLatin1Char('-'))) return NoDataValue;
    const auto v = ParseDecimal(five);
    return v ? float(*v) : NoDataValue;
}

bool readHistory(Reply& r, void (clsInstrument::*setDate)(int, const DateTime&),
                 void (clsInstrument::*setFirst)(int, const float&),
                 void (clsInstrument::*setSecond)(int, const float&)) {
    if (r.count() != 1) return false;
    const QString f = r.field(0);
    if (f.size() != 22) return false;
    clsInstrument& rec = r.record();
    // An impossible date is not rolled over into a different one, and the time of day is only
    // added to a date taken from this reply, so reading twice never shifts a stored date.
    const QDate date(2000 + pairValue(f, 0), pairValue(f, 2), pairValue(f, 4));
    if (pairValue(f, 0) >= 0 && date.isValid()) {
        const QTime time(pairValue(f, 6), pairValue(f, 8), pairValue(f, 10));
        std::invoke(setDate, rec, 0, time.isValid() ? dayCount(date, time) : dayCount(date));
    }
    std::invoke(setFirst, rec, 0, historyReading(f.mid(12, 5)));
    std::invoke(setSecond, rec, 0, historyReading(f.mid(17, 5)));
    return true;
}

bool readRomNumber(Reply& r) {
    if (!isNumber(r.field(0))) return false;
    r.record().setRomNumber(decimalInt<qint32>(r.field(0)));
    return true;
}

bool readChecksum(Reply& r) {
    if (!isHex(r.field(0))) return false;
    r.record().setSUM(r.field(0));
    return true;
}

bool readAnalog(Reply& r) {
    clsInstrument& rec = r.record();
    for (int i = 0; i < 8; ++i)
        if (isHex(r.field(i))) rec.setAnalogValue(i, hex16(r.field(i)));
    if (isHex(r.field(8))) rec.setAdrealValue(HexToSingle(r.field(8)));
    return true;
}

bool readDensity(Reply& r) {
    clsInstrument& rec = r.record();
    // A text (OVER, *****) goes on as its status code: keeping the previous value would show an
    // over-range gas as the last number read, or as 0 before any.
    rec.setLimitValue(0, ParseLiveReading(r.field(0)));
    r.host.RaiseDensty(rec.LimitValue(0));
    return true;
}

bool readConnect(Reply& r) {
    if (!r.text.toUpper().contains(QLatin1String("17-SERIES"))) return false;
    r.record().setModelTyp(r.field(1));
    if (!r.context.Connected) {
        r.context.Connected = true;
        r.host.RaiseOnConnect();
        r.host.AddLog(LoadText(5514));
    }
    return true;
}

// ---- Calibration and maintenance ----

bool readSensorZero(Reply& r) {
    if (r.count() != 1) {
        r.host.AddLog(FormatError);
        return false;
    }
    if (!isHex(r.field(0))) return false;
    r.record().setSZ(0, float(hex32(r.field(0))));
    return true;
}

bool readSensorSpan(Reply& r) {
    if (r.count() != 1) {
        r.host.AddLog(FormatError);
        return false;
    }
    const QString f = r.field(0);
    float v;
    if (f.size() == 4) {
        if (!isHex(f)) return false;
        v = float(hex32(f));
    } else if (f.size() == 8) {
        v = HexToSingle(f);
    } else {
        v = decimalFloat(f);
    }
    r.record().setS1(0, v);
    return true;
}

bool zeroStatus(Reply& r) {
    r.accepted = true;
    const QString f = r.field(0).trimmed();
    if (f.size() == 1) {
        r.context.ZeroStatus = f;
        return true;
    }
    if (r.status == SUB) {
        r.context.ZeroStatus.clear();
        return true;
    }
    r.host.AddLog(ResponseError);
    return false;
}

bool spanStatus(Reply& r) {
    r.accepted = true;
    const QString f = r.field(0).trimmed();
    r.context.SpanStatus = f.size() == 1 ? f : QString();
    return true;
}

bool returnedText(Reply& r) {
    if (r.status == NAK) {
        r.context.ReturnedText.clear();
        return false;
    }
    r.context.ReturnedText = r.field(0);
    return true;
}

// Block b of a memory list: 16-byte lines of 32 hex digits into the page buffer. A refusal
// carries no list: accepting it would end the dump as if the list were complete.
bool dumpBlock(Reply& r) {
    if (r.status == NAK) return false;
    r.accepted = true;
    const QString data = r.field(3);
    if (data.isEmpty() || !isNumber(r.field(1))) return true;
    const qint64 block = decimalInt<qint32>(r.field(1));
    ParseContext& c = r.context;
    for (qsizetype at = 0, line = 0; at < data.size(); at += 32, ++line) {
        const qint64 address = (block - 1) * 128 + 16 * qint64(line);
        if (address < std::numeric_limits<qint32>::min() || address > std::numeric_limits<qint32>::max())
            throw DoesNotFit("dump address out of range");
        // A slot index the page does not have, whoever set it, starts a new page.
        if (c.DumpSlot < 0 || c.DumpSlot >= int(c.DumpPage.size())) c.DumpSlot = 0;
        c.DumpPage[c.DumpSlot] = {qint32(address), data.mid(at, 32).leftJustified(32, QLatin1Char('F'))};
        if (++c.DumpSlot == int(c.DumpPage.size())) {
            r.host.WriteDumpPage();
            c.DumpSlot = 0;
        }
    }
    return true;
}

// ---- The catalogue ----

struct Entry {
    std::function<bool(Reply&)> run;
    bool usesRecord = false; // refused when the link has no record
    bool nakAnswers = false; // the handler reads NAK itself (a confirm poll's "not yet")
};

const QHash<QString, Entry>& catalogue() {
    static const QHash<QString, Entry> table = [] {
        QHash<QString, Entry> t;
        const auto add = [&t](const QString& key, std::function<bool(Reply&)> run, bool usesRecord) {
            t.insert(key, Entry{std::move(run), usesRecord});
        };
        const auto key = [](const char* code, const char* access) {
            return QLatin1String(code) + QLatin1Char(',') + QLatin1String(access);
        };

        for (const SettingRow& s : SettingTable::Rows()) {
            add(
                key(s.code, "R"), [&s](Reply& r) { return readOne(r, s); }, true);
            if (s.reply == ReplyCheck::Ack)
                add(key(s.code, "W"), acknowledged, false);
            else if (s.reply == ReplyCheck::Action)
                add(key(s.code, "W"), accept, false);
            else
                add(
                    key(s.code, "W"), [&s](Reply& r) { return echoCompare(r, s); }, true);
        }
        for (const GasReading& g : gasReadings) {
            add(
                key(g.code, "R"), [&g](Reply& r) { return readGasReading(r, g); }, true);
            add(key(g.code, "W"), valueCheck, false);
        }

        add("BU,R", readBump, true);
        add("WB,R", readLeakCheck, true);
        add("MP,R", readPassword, true);
        add("MP,W", writePassword, true);
        add("LS,R", readGasSettings, true);
        add("LI,R", readGasLibrary, true);
        add("GJ,R", readGas, true);
        add(
            "UZ,R",
            [](Reply& r) {
                return readSlotDigits(r, &clsInstrument::setZero, &clsInstrument::setChange_Zero);
            },
            true);
        add("UZ,W", writeZeroSuppression, false);
        add(
            "AO,R",
            [](Reply& r) {
                return readSlotDigits(r, &clsInstrument::setOverScale, &clsInstrument::setChange_OverScale);
            },
            true);

        add("HC,R", readClock, true);
        add("HC,W", writeClock, false);
        add(
            "SO,R",
            [](Reply& r) {
                return readHistory(r, &clsInstrument::setCalibDate, &clsInstrument::setCalibBefore,
                                   &clsInstrument::setCalibAfter);
            },
            true);
        add(
            "BO,R",
            [](Reply& r) {
                return readHistory(r, &clsInstrument::setBumpDates, &clsInstrument::setBumpResult,
                                   &clsInstrument::setBumpConcentration);
            },
            true);
        add("VP,R", readRomNumber, true);
        add("VS,R", readChecksum, true);
        add("HA,R", readAnalog, true);
        add("DN,R", readDensity, true);
        add("RC,R", readConnect, true);

        add("SZ,R", readSensorZero, true);
        add("SZ,W", ack, false);
        add("SZ,C", zeroStatus, false);
        add("S1,R", readSensorSpan, true);
        add("S1,W", spanStatus, false);
        for (const char* k : {"XC,W", "XY,W", "RO,W", "UX,W", "UD,W", "DW,W", "XH,E", "UP,W"})
            add(k, ack, false);
        for (const char* k : {"XC,C", "XY,C", "UX,C"})
            t.insert(QLatin1String(k), Entry{confirm, false, true});
        t.insert(QStringLiteral("SN,W"), Entry{returnedText, false, true}); // empties its slot on NAK
        for (const char* k : {"EP,R", "EF,R", "ES,R"})
            add(k, dumpBlock, false);
        for (const char* k : {"GJ,W", "BU,W", "WB,W", "LS,W", "BP,W"})
            add(k, acknowledged, false);
        add("BP,R", accept, false);
        for (char c = 'A'; c <= 'V'; ++c)
            add(QStringLiteral("Y%1,R").arg(QLatin1Char(c)), accept, false);
        return t;
    }();
    return table;
}

} // namespace

bool ParseResponse(QString& reply, ParseContext& context, ParserHost& host) {
    clsToken tokens;
    tokens.ClearComments();
    tokens.ClearStrings();
    tokens.ClearDelimiters();
    tokens.AddDelimiters(QStringLiteral("\r"));
    tokens.AddDelimiters(QStringLiteral(","));

    if (reply.size() < 15) {
        host.AddLog(FormatError);
        return false;
    }
    const QChar status = reply.at(10);
    reply.replace(QLatin1Char('\r'), QLatin1Char(','));

    // Address, code, fields and check characters, without the frame's control characters.
    QString text;
    text.reserve(reply.size());
    for (QChar c : reply)
        if (c.unicode() >= 32 && c.unicode() <= 127) text += c;
    text = text.mid(4);
    text.chop(2);

    const QString key = text.left(4);
    const auto entry = catalogue().constFind(key);
    if (entry == catalogue().constEnd()) return false;
    if (entry->usesRecord && !context.Instrument) return false;
    // A reply to another command (a late one, or a confused instrument) answers nothing asked.
    const QString sent = sentCommand(context);
    if (!sent.isEmpty() && sent.left(4) != key) {
        host.AddLog(ResponseError);
        return false;
    }
    // A refusal is never data nor an acknowledgement, whatever the command.
    if (status == NAK && !entry->nakAnswers) {
        host.AddLog(ResponseError);
        return false;
    }

    try {
        tokens.setSource(text.mid(5));
    } catch (const std::out_of_range&) {
        // More fields than any reply carries.
        host.AddLog(FormatError);
        return false;
    }
    Reply r{key, reply, text, status, {}, context, host};
    for (qint16 i = 0; i < tokens.TokenCount(); ++i)
        r.fields << tokens.Tokens(i);

    try {
        return entry->run(r);
    } catch (...) {
        // A value that does not fit or does not convert ends the handler where it stands.
        return r.accepted;
    }
}
