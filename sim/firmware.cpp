// The instrument's command handlers, one per command, found through one table. Where the host's
// description leaves the instrument's side open, the choice made here is noted beside the
// handler and in km17sim --help.
#include "sim/firmware.h"

#include "sim/frame.h"
#include "sim/wire_fields.h"

#include <QJsonArray>
#include <cctype>

namespace km17sim {

using namespace wire;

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

struct SettingRow {
    const char* code;
    Key key;
    Fmt fmt;
    int width = 0;
    const char* onlyModel = nullptr; // the command exists on this model only
};

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kDumpBlock = 128; // bytes per list-dump block: 8 lines of 16
constexpr int kFlashBlock = 64;

// Settings read and written one value at a time.
const SettingRow kSettings[] = {
    {"IN", Key::SerialNo, Fmt::Text, 20},
    {"HN", Key::DummySerial, Fmt::Text, 20},
    {"XS", Key::StationID, Fmt::Text, 16},
    {"XZ", Key::UserID, Fmt::Text, 16},
    {"BS", Key::SpecNo, Fmt::Text, 10},
    {"UJ", Key::SpecType, Fmt::SpecType},
    {"JH", Key::JH, Fmt::Awake, 10},
    {"PS", Key::SensorDate, Fmt::SensorDate},
    {"AP", Key::AlarmMode, Fmt::DecHex},
    {"AU", Key::AlarmMode2, Fmt::DecHex},
    {"AI", Key::AIdata, Fmt::Hex2},
    {"AJ", Key::AJdata, Fmt::Hex2},
    {"AB", Key::ABdata, Fmt::HexAny},
    {"SC", Key::CalLimit, Fmt::Hex4},
    {"XP", Key::Intervals, Fmt::Hex4},
    {"BK", Key::BumpLimit, Fmt::Hex4},
    {"SE", Key::SE, Fmt::Hex2},
    {"RA", Key::RA, Fmt::Hex2},
    {"XB", Key::Confirmation, Fmt::DecHex},
    {"PN", Key::SpanAllowance, Fmt::DecHex},
    {"PM", Key::BumpFailBehavior, Fmt::DecHex},
    {"XT", Key::LcdBackLight, Fmt::Hex4},
    {"SD", Key::DispCalLimit, Fmt::Flag},
    {"SM", Key::CalCheck, Fmt::Dec},
    {"BL", Key::BumpCheck, Fmt::Dec},
    {"BV", Key::BumpFunction, Fmt::Dec},
    {"AK", Key::AK, Fmt::Dec, 0, "KR"},
    {"JW", Key::JW, Fmt::Dec},
    {"XW", Key::LogOverWrite, Fmt::Dec},
    {"UQ", Key::autoBackLight, Fmt::Dec},
    {"AT", Key::AlarmO2, Fmt::Dec, 0, "KN"},
    {"BJ", Key::DispBumpLimit, Fmt::Flag},
    {"PG", Key::PasswordProtect, Fmt::Flag},
    {"SJ", Key::AutoZero, Fmt::Flag},
    {"SG", Key::DemandZero, Fmt::Flag},
    {"LP", Key::HcMode, Fmt::Dec},
    {"BP", Key::Pump, Fmt::Flag},
};

// Alarm points and the calibration gas, in the gas's five-character numeric field.
const struct {
    const char* code;
    Key key;
} kGasValues[] = {
    {"A1", Key::Warning}, {"A2", Key::Alarm}, {"AS", Key::Stel}, {"AW", Key::Twa}, {"SA", Key::AutoCalib},
};

// The data the clear commands wipe (XC, XY) or put back (UX).
const char* const kClearCodes[] = {"XC", "XY", "UX"};

} // namespace

const QHash<QByteArray, Firmware::Handler>& Firmware::handlers() {
    static const QHash<QByteArray, Handler> table = [] {
        QHash<QByteArray, Handler> t;
        const auto add = [&t](const QByteArray& command, Handler handler) {
            // Two handlers for one command would leave one of them silently unused.
            if (t.contains(command)) qFatal("km17sim: two handlers for %s", command.constData());
            t.insert(command, std::move(handler));
        };
        for (const SettingRow& s : kSettings) {
            add(QByteArray(s.code) + ",R",
                [&s](Firmware& f, const Command& c) { return f.readSetting(s, c); });
            add(QByteArray(s.code) + ",W",
                [&s](Firmware& f, const Command& c) { return f.writeSetting(s, c); });
        }
        for (const auto& g : kGasValues) {
            const Key key = g.key;
            add(QByteArray(g.code) + ",R",
                [key](Firmware& f, const Command& c) { return f.readGasValue(key, c); });
            add(QByteArray(g.code) + ",W",
                [key](Firmware& f, const Command& c) { return f.writeGasValue(key, c); });
        }
        const auto reply = [](QByteArray (*fields)(const Firmware&)) {
            return [fields](Firmware& f, const Command& c) { return f.ok(c.key, fields(f)); };
        };
        add("RC,R", reply([](const Firmware& f) { return "17-SERIES," + f.state_.model().toLatin1(); }));
        add("VP,R",
            reply([](const Firmware& f) { return QByteArray::number(f.state_.integer(Key::RomNumber)); }));
        add("VS,R", reply([](const Firmware& f) { return f.state_.text(Key::SUM).toLatin1(); }));
        add("HC,R", reply([](const Firmware& f) {
                return f.instrumentTime().toString(QStringLiteral("yyMMddHHmmss")).toLatin1();
            }));
        add("HC,W", &Firmware::writeClock);
        add("GJ,R", reply([](const Firmware& f) { return f.state_.text(Key::GasDescriptor).toLatin1(); }));
        add("GJ,W", &Firmware::writeDescriptor);
        add("UZ,R", reply([](const Firmware& f) { return f.state_.text(Key::Zero).toLatin1(); }));
        add("AO,R", reply([](const Firmware& f) { return f.state_.text(Key::OverScale).toLatin1(); }));
        add("UZ,W", [](Firmware& f, const Command& c) { return f.writeFourDigits(Key::Zero, c); });
        add("AO,W", [](Firmware& f, const Command& c) { return f.writeFourDigits(Key::OverScale, c); });
        add("MP,R", &Firmware::readPassword);
        add("MP,W", &Firmware::writePassword);
        add("BU,R", reply([](const Firmware& f) { return f.bumpFields(); }));
        add("BU,W", &Firmware::writeBump);
        add("WB,R", &Firmware::readLeakCheck);
        add("WB,W", &Firmware::writeLeakCheck);
        add("SZ,R", reply([](const Firmware& f) { return hex(f.state_.integer(Key::SZ), 4); }));
        add("SZ,W", &Firmware::startZero);
        add("SZ,C", &Firmware::pollZero);
        add("S1,R", reply([](const Firmware& f) { return hex(f.state_.integer(Key::S1), 4); }));
        add("S1,W", &Firmware::span);
        add("SN,W", &Firmware::oxygenCalibration);
        add("HA,R", &Firmware::readAnalog);
        add("DN,R", &Firmware::readLive);
        add("SO,R", reply([](const Firmware& f) {
                return f.historyField(Key::CalibDate, Key::CalibBefore, Key::CalibAfter);
            }));
        add("BO,R", reply([](const Firmware& f) {
                return f.historyField(Key::BumpDates, Key::BumpResult, Key::BumpConcentration);
            }));
        add("LS,R", &Firmware::readSelectedGases);
        add("LS,W", &Firmware::writeSelectedGases);
        add("LI,R", &Firmware::gasLibraryEntry);
        add("LI,W", &Firmware::gasLibraryEntry);
        for (const char* code : kClearCodes) {
            add(QByteArray(code) + ",W", &Firmware::startClear);
            add(QByteArray(code) + ",C", &Firmware::pollClear);
        }
        add("RO,W", &Firmware::powerOff);
        // Actions the instrument only acknowledges.
        for (const char* command : {"DW,W", "UP,W", "UD,W", "XH,E"})
            add(command, [](Firmware& f, const Command& c) { return f.ok(c.key); });
        // The reserved reads YA to YV answer 0.
        for (char second = 'A'; second <= 'V'; ++second)
            add(QByteArray("Y") + second + ",R",
                [](Firmware& f, const Command& c) { return f.ok(c.key, "0"); });
        add("EF,R", [](Firmware& f, const Command& c) { return f.listDump(c.key, f.state_.flushRom); });
        add("ES,R", [](Firmware& f, const Command& c) { return f.listDump(c.key, f.state_.stationBytes()); });
        add("EP,R", &Firmware::flashBlock);
        return t;
    }();
    return table;
}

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
    return wire::formatField5(value, decimals);
}

QByteArray Firmware::hexFloat(double value) {
    return wire::hexFloat(value);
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
    const Command c{text, text.left(2), text[3], text.left(5),
                    text.size() > 5 ? text.mid(5).split(',') : Fields{}};
    const auto it = handlers().constFind(text.left(4));
    return it == handlers().constEnd() ? nak(c.key) : (*it)(*this, c);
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
    return countDecimals(state_.text(Key::GasDescriptor).toLatin1().mid(9, 5));
}

double Firmware::resolution() const {
    const auto step = parseNumber(state_.text(Key::GasDescriptor).toLatin1().mid(9, 5));
    return step && *step > 0 ? *step : 1.0;
}

QString Firmware::gasName() const {
    return state_.text(Key::GasDescriptor).left(4).trimmed();
}

double Firmware::liveReading() const {
    // A reading that wanders a few resolution steps around its base and never goes below zero.
    static const int wave[] = {0, 1, 2, 1, 0, -1, -2, -1};
    const double v = state_.number(Key::Reading) + resolution() * wave[readingStep_ % 8];
    return std::max(0.0, v);
}

// ---- Plain settings ----

QByteArray Firmware::settingField(const SettingRow& s) const {
    const int v = state_.integer(s.key);
    switch (s.fmt) {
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
        return state_.text(s.key).toLatin1().leftJustified(s.width, ' ');
    default:
        return state_.text(s.key).toLatin1();
    }
}

Reply Firmware::readSetting(const SettingRow& s, const Command& c) {
    if (s.onlyModel && state_.model() != QLatin1String(s.onlyModel)) return nak(c.key);
    return c.fields.isEmpty() ? ok(c.key, settingField(s)) : nak(c.key);
}

Reply Firmware::writeSetting(const SettingRow& s, const Command& c) {
    if (s.onlyModel && state_.model() != QLatin1String(s.onlyModel)) return nak(c.key);
    // The power-off password write also names the password; it is checked, not stored.
    const bool password = s.key == Key::PasswordProtect;
    if (c.fields.isEmpty() || c.fields.size() > (password ? 2 : 1)) return nak(c.key);
    const QByteArray& f = c.fields[0];
    QJsonValue value;
    switch (s.fmt) {
    case Fmt::Hex4:
    case Fmt::HexAny:
        if (auto v = parseHex(f, 4)) value = *v;
        break;
    case Fmt::Hex2:
        if (auto v = parseHex(f, 2)) value = *v & 0xFF;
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
        if (f.size() <= s.width && printable(f)) {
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
        if (f.size() <= s.width && printable(f)) value = QString::fromLatin1(f);
        break;
    case Fmt::SensorDate:
        if (f.size() == 6 && allOf(f, std::isdigit) &&
            QDate(2000 + f.left(2).toInt(), f.mid(2, 2).toInt(), f.mid(4, 2).toInt()).isValid())
            value = QString::fromLatin1(f);
        break;
    }
    if (password && c.fields.size() == 2 && c.fields[1] != state_.text(Key::UserPassword2).toLatin1())
        value = QJsonValue(); // a wrong password leaves the protection as it was
    if (value.isUndefined() || value.isNull()) return nak(c.key);
    // The alarm test sets off the test; an instrument of this kind leaves its register as it was.
    if (s.key == Key::RA && faults_.alarmEchoRegister) return ok(c.key, settingField(s));
    state_.set(s.key, value);
    QByteArray answer = settingField(s);
    if (password && c.fields.size() == 2) answer += ',' + c.fields[1];
    return ok(c.key, answer);
}

Reply Firmware::readGasValue(Key key, const Command& c) {
    if (!c.fields.isEmpty()) return nak(c.key);
    return ok(c.key, formatField5(state_.number(key), gasPoint()));
}

Reply Firmware::writeGasValue(Key key, const Command& c) {
    if (c.fields.size() != 1) return nak(c.key);
    // "*****" switches the point off; a number must not be negative.
    const QByteArray f = c.fields[0].trimmed();
    double value = kNoValue;
    if (f != "*****") {
        const auto v = parseNumber(c.fields[0]);
        if (!v || *v < 0) return nak(c.key);
        value = *v;
    }
    state_.set(key, value);
    return echo(c.text);
}

Reply Firmware::writeFourDigits(Key key, const Command& c) {
    if (c.fields.size() != 1 || c.fields[0].size() != 4 || !allOf(c.fields[0], std::isdigit))
        return nak(c.key);
    state_.set(key, QString::fromLatin1(c.fields[0]));
    return ok(c.key, c.fields[0]);
}

// ---- Commands with several fields ----

Reply Firmware::writeClock(const Command& c) {
    const QDateTime to = c.fields.size() == 1 ? parseClock(c.fields[0]) : QDateTime();
    if (!to.isValid()) return nak(c.key);
    state_.clockOffsetMs = now_().msecsTo(to);
    return echo(c.text);
}

Reply Firmware::writeDescriptor(const Command& c) {
    if (c.fields.size() != 1 || !validDescriptor(c.fields[0])) return nak(c.key);
    state_.set(Key::GasDescriptor, QString::fromLatin1(c.fields[0]));
    return ok(c.key, c.fields[0]);
}

Reply Firmware::readPassword(const Command& c) {
    return ok(c.key, QByteArray::number(state_.integer(Key::UseUserPassword)) + ',' +
                         state_.text(Key::UserPassword2).toLatin1());
}

Reply Firmware::writePassword(const Command& c) {
    // The user password is four digits.
    const Fields& f = c.fields;
    if (f.size() != 2 || !parseDec(f[0]) || f[1].size() != 4 || !allOf(f[1], std::isdigit)) return nak(c.key);
    const bool use = *parseDec(f[0]) != 0;
    state_.set(Key::UseUserPassword, use ? 1 : 0);
    state_.set(Key::UserPassword2, QString::fromLatin1(f[1]));
    return ok(c.key, QByteArray(use ? "1," : "0,") + f[1]);
}

QByteArray Firmware::bumpFields() const {
    return hex(state_.integer(Key::BumpTime), 2) + ',' + hex(state_.integer(Key::BumpThreshold), 2) + ',' +
           hex(state_.integer(Key::BumpFailCalTime), 2) + ',' +
           QByteArray::number(state_.integer(Key::BumpFailAfter));
}

Reply Firmware::writeBump(const Command& c) {
    if (c.fields.size() != 4) return nak(c.key);
    const auto time = parseHex(c.fields[0], 2), threshold = parseHex(c.fields[1], 2),
               cal = parseHex(c.fields[2], 2);
    const auto after = parseDec(c.fields[3]);
    if (!time || !threshold || !cal || !after) return nak(c.key);
    state_.set(Key::BumpTime, *time & 0xFF);
    state_.set(Key::BumpThreshold, *threshold & 0xFF);
    state_.set(Key::BumpFailCalTime, *cal & 0xFF);
    state_.set(Key::BumpFailAfter, *after);
    return ok(c.key, bumpFields());
}

Reply Firmware::readLeakCheck(const Command& c) {
    return ok(c.key, QByteArray::number(state_.integer(Key::LcBhMode)) + ',' +
                         QByteArray::number(state_.integer(Key::BhTime)) + ',' +
                         QByteArray::number(state_.integer(Key::LcBuzzer)));
}

Reply Firmware::writeLeakCheck(const Command& c) {
    // Leak-check mode 0-3, bar-hole time code 0-2, buzzer 0-1: the instrument has no others.
    if (c.fields.size() != 3) return nak(c.key);
    const auto mode = parseDec(c.fields[0]), time = parseDec(c.fields[1]), buzzer = parseDec(c.fields[2]);
    if (!mode || !time || !buzzer || *mode < 0 || *mode > 3 || *time < 0 || *time > 2 || *buzzer < 0 ||
        *buzzer > 1)
        return nak(c.key);
    state_.set(Key::LcBhMode, *mode);
    state_.set(Key::BhTime, *time);
    state_.set(Key::LcBuzzer, *buzzer);
    return ok(c.key, c.fields.join(','));
}

// ---- Calibration and live readings ----

Reply Firmware::startZero(const Command& c) {
    // The field selects the gas; a single-gas instrument takes any one digit.
    if (c.fields.size() != 1 || c.fields[0].size() != 1 || !allOf(c.fields[0], std::isdigit))
        return nak(c.key);
    zeroSubLeft_ = std::max(0, faults_.zeroSub);
    zeroStatus_ = 0;
    return ok(c.key);
}

Reply Firmware::pollZero(const Command& c) {
    if (zeroSubLeft_ < 0) return nak(c.key); // no zero calibration was started
    if (zeroSubLeft_ > 0) {
        --zeroSubLeft_;
        Reply r;
        r.frames.append(replyFrame(c.key, ctl::SUB));
        return r;
    }
    if (!zeroStatus_) {
        zeroStatus_ = faults_.zeroResult;
        if (zeroStatus_ == '0') {
            state_.set(Key::SZ, state_.element(Key::AnalogValue, 0).toInt());
            state_.set(Key::Reading, state_.model() == QLatin1String("KN") ? 20.9 : 0.0);
        }
    }
    return ok(c.key, QByteArray(1, zeroStatus_));
}

Reply Firmware::span(const Command& c) {
    // Span calibration runs while the command is answered; the reply carries its status.
    if (faults_.spanResult == '0') {
        state_.set(Key::CalibDate, instrumentTime().toString(kDateFormat));
        state_.set(Key::CalibBefore, liveReading());
        state_.set(Key::CalibAfter, state_.number(Key::AutoCalib));
    }
    return ok(c.key, QByteArray(1, faults_.spanResult));
}

Reply Firmware::oxygenCalibration(const Command& c) {
    // Calibration against an oxygen concentration; the instrument returns the value it took.
    if (c.fields.size() != 1 || !parseNumber(c.fields[0])) return nak(c.key);
    return ok(c.key, c.fields[0].trimmed());
}

Reply Firmware::readAnalog(const Command& c) {
    QByteArrayList out;
    for (int i = 0; i < kAnalogChannels; ++i)
        out.append(hex(state_.element(Key::AnalogValue, i).toInt(), 4));
    out.append(hexFloat(state_.number(Key::AdrealValue)));
    return ok(c.key, out.join(','));
}

Reply Firmware::readLive(const Command& c) {
    const double v = liveReading();
    const bool text = !faults_.readingText.isEmpty() && readingStep_ >= faults_.readingTextAfter;
    ++readingStep_;
    return ok(c.key, text ? faults_.readingText.toLatin1() : formatField5(v, gasPoint()));
}

QByteArray Firmware::historyField(Key dateKey, Key beforeKey, Key afterKey) const {
    const QDateTime when = QDateTime::fromString(state_.text(dateKey), kDateFormat);
    QByteArray out =
        when.isValid() ? when.toString(QStringLiteral("yyMMddHHmmss")).toLatin1() : QByteArray(12, '-');
    for (Key k : {beforeKey, afterKey}) {
        const double v = state_.number(k);
        out += v < 0 ? QByteArray("-----") : formatField5(v, gasPoint());
    }
    return out;
}

// ---- Clears, power and dumps ----

Reply Firmware::startClear(const Command& c) {
    // The work starts at once; the confirm polls report when it is done.
    if (!c.fields.isEmpty()) return nak(c.key);
    if (c.code == "XC") {
        state_.flash = QByteArray(kFlashSize, '\xFF'); // the data logger memory
    } else if (c.code == "XY") {
        // The calibration and bump-test records.
        for (Key d : {Key::CalibDate, Key::BumpDates})
            state_.set(d, QString());
        for (Key v : {Key::CalibBefore, Key::CalibAfter, Key::BumpResult, Key::BumpConcentration})
            state_.set(v, kNoValue);
    } else {
        restoreDefaults();
    }
    confirmLeft_[c.code] = std::max(0, faults_.confirmNak);
    return ok(c.key);
}

Reply Firmware::pollClear(const Command& c) {
    // A poll with nothing in progress reports done, so the host never waits for ever.
    auto it = confirmLeft_.find(c.code);
    if (it != confirmLeft_.end() && *it > 0) {
        --*it;
        Reply r;
        r.frames.append(replyFrame(c.key, ctl::NAK));
        return r;
    }
    confirmLeft_.remove(c.code);
    return ok(c.key);
}

void Firmware::restoreDefaults() {
    const QString gas = gasName() == QLatin1String("H2S") ? QStringLiteral("H2S") : QString();
    const SimState factory = SimState::defaults(state_.model(), gas);
    for (Key key : SimState::userSettingKeys())
        state_.set(key, factory.value(key));
}

Reply Firmware::powerOff(const Command& c) {
    Reply r = ok(c.key);
    r.powerOff = true;
    return r;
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

Reply Firmware::flashBlock(const Command& c) {
    // The block number is four hex digits; the answer is the 64 raw bytes, nothing around them.
    const auto n =
        c.fields.size() == 1 && c.fields[0].size() == 4 ? parseHex32(c.fields[0], 4) : std::nullopt;
    if (!n || *n >= kFlashSize / kFlashBlock) return nak(c.key);
    Reply r;
    r.raw = true;
    r.frames.append(state_.flash.mid(static_cast<int>(*n) * kFlashBlock, kFlashBlock));
    return r;
}

} // namespace km17sim
