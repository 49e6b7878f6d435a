// Replies that fill more than one value, or the link's own state: gas tables, clock, history,
// identity, calibration status and memory dumps.
#include "link/parser_reply.h"

#include "model/text_table.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace parser_detail {
namespace {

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
    if (!hasFields(r, 30)) return false;
    for (int k = 0; k < 2; ++k) {
        storeGasEntry(r, true, k, 15 * k + 1);
        r.record().setChange_LSData(k, false);
    }
    return true;
}

bool readGasLibrary(Reply& r) {
    if (!hasFields(r, 29)) return false;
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
    if (!hasFields(r, 1)) return false;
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
    if (!hasFields(r, 1)) return false;
    if (!isHex(r.field(0))) return false;
    r.record().setSZ(0, float(hex32(r.field(0))));
    return true;
}

bool readSensorSpan(Reply& r) {
    if (!hasFields(r, 1)) return false;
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

} // namespace

void AddRecordHandlers(QHash<QString, Entry>& t) {
    const auto add = [&t](const QString& key, std::function<bool(Reply&)> run, bool usesRecord) {
        t.insert(key, Entry{std::move(run), usesRecord});
    };
    add("LS,R", readGasSettings, true);
    add("LI,R", readGasLibrary, true);
    add("GJ,R", readGas, true);
    add(
        "UZ,R",
        [](Reply& r) { return readSlotDigits(r, &clsInstrument::setZero, &clsInstrument::setChange_Zero); },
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
    add("SZ,C", zeroStatus, false);
    add("S1,R", readSensorSpan, true);
    add("S1,W", spanStatus, false);
    t.insert(QStringLiteral("SN,W"), Entry{returnedText, false, true}); // empties its slot on NAK
    for (const char* k : {"EP,R", "EF,R", "ES,R"})
        add(k, dumpBlock, false);
}

} // namespace parser_detail
