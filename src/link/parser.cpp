// The command catalogue: for every reply the instrument can send, how it is checked and where its
// fields go. The common reply shapes are written once; single-value settings are rows of a table.
#include "link/parser.h"

#include "link/parser_reply.h"
#include "model/setting_table.h"
#include "model/token.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace {

using namespace parser_detail;

// ---- Single-value settings ----

using SettingTable::ReadAs;
using SettingTable::ReplyCheck;
using SettingRow = SettingTable::Row;

// Tells whether a field has the shape its encoding needs. Text and Raw take anything, and
// SpecChoice takes only "0", "1" or "2".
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
    // Reached only for a value outside the enumeration.
    return false;
}

QVariant convert(ReadAs enc, const QString& f) {
    switch (enc) {
    case ReadAs::Text:
        // Text drops surrounding spaces; the other text encodings keep the field exactly as
        // received.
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
    // Like the other throws reached from a handler, this ends up in ParseResponse's catch, which
    // returns r.accepted.
    throw std::logic_error("unknown encoding");
}

bool isText(ReadAs enc) {
    return enc == ReadAs::Text || enc == ReadAs::Raw || enc == ReadAs::SpecChoice || enc == ReadAs::HexText;
}

// Throws instead of returning null, so a misspelt name or a property without a change flag ends
// the handler through ParseResponse's catch.
const PropertyInfo& property(const char* name) {
    const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(name));
    if (!p || !p->setChanged) throw std::logic_error("no flagged property of that name");
    return *p;
}

// Tests, converts and stores one field, then lowers the flag. False when the test fails.
bool readInto(clsInstrument& r, ReadAs enc, const PropertyInfo& p, const QString& f) {
    // The test comes before the store, so a field of the wrong shape leaves both the value and its
    // change flag untouched.
    if (!passes(enc, f)) return false;
    p.set(r, 0, convert(enc, f));
    p.setChanged(r, 0, false);
    return true;
}

// ---- Common handler shapes ----

bool readOne(Reply& r, const SettingRow& s) {
    return readInto(r.record(), s.read, SettingTable::Property(s), r.field(0));
}

// Checks a write reply's echoed field against the value the record holds, compared as flag
// character, trimmed text, exact text or integer, depending on the row.
bool echoCompare(Reply& r, const SettingRow& s) {
    const QString f = r.field(0);
    if (!passes(s.read, f)) return false;
    const QVariant now = SettingTable::Value(s, r.record());
    if (s.reply == ReplyCheck::EchoAsFlag) return f.trimmed() == asFlagChar(qint16(now.toInt()));
    if (s.read == ReadAs::Text) return f.trimmed() == now.toString().trimmed();
    if (isText(s.read)) return convert(s.read, f).toString() == now.toString();
    return convert(s.read, f).toInt() == now.toInt();
}

// Anything but ACK is logged as a response error and refused.
bool ack(Reply& r) {
    if (r.status == ACK) return true;
    r.host.AddLog(ResponseError);
    return false;
}

// Never refuses. WriteConfirmed is true only for ACK, so a NAK reply, which ClearSequence's
// polling expects until the memory is cleared, keeps that loop going.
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
    // Example: STX, four characters, "GJ,W,CH4", ETX puts ETX at index 13, so mid(5, 8) gives
    // "GJ,W,CH4".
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
        // mid(5) drops the "XX,W," prefix. For "BP,W,1" the wanted fields are ["1"], and a reply
        // whose fields are ["1"] counts as acknowledged.
        const QStringList want = sent.mid(5).split(QLatin1Char(','));
        bool same = want.size() == r.fields.size();
        for (int i = 0; same && i < want.size(); ++i)
            same = want.at(i).trimmed() == r.fields.at(i).trimmed();
        if (same) return true;
    }
    r.host.AddLog(ResponseError);
    return false;
}

// Exactly one field, and it must pass isReading.
bool valueCheck(Reply& r) {
    return r.count() == 1 && isReading(r.field(0));
}

// ---- Alarm points and calibration gas ----

struct GasReading {
    const char* code;
    void (clsInstrument::*set)(int, const float&);
    void (clsInstrument::*lowerFlag)(int, bool);
};

// Each code gets a read handler and a write handler that only checks the reply's shape (see the
// loop in catalogue).
const GasReading gasReadings[] = {
    {"A1", &clsInstrument::setWarning, &clsInstrument::setChange_Warn},
    {"A2", &clsInstrument::setAlarm, &clsInstrument::setChange_Alarm},
    {"AS", &clsInstrument::setStel, &clsInstrument::setChange_Stel},
    {"AW", &clsInstrument::setTwa, &clsInstrument::setChange_Twa},
    {"SA", &clsInstrument::setAutoCalib, &clsInstrument::setChange_AutoCal},
};

bool readGasReading(Reply& r, const GasReading& g) {
    if (!valueCheck(r)) return false;
    // accepted is set before the conversion, so a throw from ParseReading or a setter still makes
    // ParseResponse return true.
    r.accepted = true;
    clsInstrument& rec = r.record();
    std::invoke(g.set, rec, 0, ParseReading(r.field(0)));
    std::invoke(g.lowerFlag, rec, 0, false);
    return true;
}

// ---- Multi-field settings ----

bool readBump(Reply& r) {
    // The chain stops at the first bad field, but any fields before it are already stored and
    // their flags lowered.
    if (r.count() != 4) return false;
    clsInstrument& rec = r.record();
    return readInto(rec, ReadAs::Hex, property("BumpTime"), r.field(0)) &&
           readInto(rec, ReadAs::Hex, property("BumpThreshold"), r.field(1)) &&
           readInto(rec, ReadAs::Hex, property("BumpFailCalTime"), r.field(2)) &&
           readInto(rec, ReadAs::Dec, property("BumpFailAfter"), r.field(3));
}

bool readLeakCheck(Reply& r) {
    if (!hasFields(r, 3)) return false;
    struct Part {
        const char* property;
        qint16 max;
    };
    // Highest known code of each part: LcBhMode 0 to 3, BhTime 0 to 2, LcBuzzer 0 to 1.
    const Part parts[] = {{"LcBhMode", 3}, {"BhTime", 2}, {"LcBuzzer", 1}};
    clsInstrument& rec = r.record();
    for (int i = 0; i < 3; ++i) {
        // A non-numeric field refuses the reply, but the parts before it have already been stored.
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
    // Only field 0 is checked; field 1 is stored as received.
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

// ---- The catalogue ----

const QHash<QString, Entry>& catalogue() {
    // The table is built once, on the first call, and shared after that.
    static const QHash<QString, Entry> table = [] {
        QHash<QString, Entry> t;
        // QHash::insert replaces an existing key, so a later row in this list overrides an earlier
        // one with the same key, including keys added by AddRecordHandlers.
        const auto add = [&t](const QString& key, std::function<bool(Reply&)> run, bool usesRecord) {
            t.insert(key, Entry{std::move(run), usesRecord});
        };
        // key("BU", "R") gives "BU,R". Lookups match text.left(4), so only two-character codes can
        // ever be found.
        const auto key = [](const char* code, const char* access) {
            return QLatin1String(code) + QLatin1Char(',') + QLatin1String(access);
        };

        for (const SettingRow& s : SettingTable::Rows()) {
            add(
                key(s.code, "R"), [&s](Reply& r) { return readOne(r, s); }, true);
            // A row's write handler follows its reply check: Ack means acknowledged, Action means
            // accept, and anything else means echoCompare against the record.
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
        AddRecordHandlers(t);
        add("SZ,W", ack, false);
        for (const char* k : {"XC,W", "XY,W", "RO,W", "UX,W", "UD,W", "DW,W", "XH,E", "UP,W"})
            add(k, ack, false);
        for (const char* k : {"XC,C", "XY,C", "UX,C"})
            t.insert(QLatin1String(k), Entry{confirm, false, true});
        for (const char* k : {"GJ,W", "BU,W", "WB,W", "LS,W", "BP,W"})
            add(k, acknowledged, false);
        add("BP,R", accept, false);
        // YA through YV, 22 read codes, are taken without parsing any field.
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

    // The status character sits at index 10, so it is read before any characters are removed.
    if (reply.size() < 15) {
        host.AddLog(FormatError);
        return false;
    }
    const QChar status = reply.at(10);
    // reply is the caller's string, so the caller also sees carriage returns replaced by commas.
    reply.replace(QLatin1Char('\r'), QLatin1Char(','));

    // Address, code, fields and check characters, without the frame's control characters.
    QString text;
    text.reserve(reply.size());
    for (QChar c : reply)
        if (c.unicode() >= 32 && c.unicode() <= 127) text += c;
    // Example: kept characters "aaaaBP,R,1cc" become "BP,R,1", with key "BP,R" and field text "1".
    text = text.mid(4);
    text.chop(2);

    const QString key = text.left(4);
    const auto entry = catalogue().constFind(key);
    // An unknown key is refused without a log entry.
    if (entry == catalogue().constEnd()) return false;
    // Handlers that store into the record need an instrument in the context.
    if (entry->usesRecord && !context.Instrument) return false;
    // A reply to another command (a late one, or a confused instrument) answers nothing asked.
    const QString sent = sentCommand(context);
    // When nothing recognisable was sent last, this check is skipped.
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
        // A throw inside a handler returns r.accepted, which is true only for handlers that set it
        // before the throw (readGasReading, confirm).
        return entry->run(r);
    } catch (...) {
        // A value that does not fit or does not convert ends the handler where it stands.
        return r.accepted;
    }
}
