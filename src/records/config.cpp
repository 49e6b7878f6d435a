// Reading and writing of the configuration file, its defaults and the changed-gas table.
#include "records/config.h"

#include "model/datetime.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/token.h"
#include "records/file_replace.h"
#include "records/number_text.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace {

// Mixed-case "True"/"False" is used for most flags; the reader compares case-insensitively, so
// both this form and the upper-case one parse back.
QString trueFalse(bool v) {
    return v ? QStringLiteral("True") : QStringLiteral("False");
}
// The upper-case form is used only for the gas "Enabled" columns of the Gas Inst and ChgGas lines.
QString upperTrueFalse(bool v) {
    return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}
// Wraps a text in single quotes, the string marker that ReadUserConfig gives its token.
QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}
// STEL and TWA of -1 mean "no value" to the user; the program's marker for that is -101.
float noValueMarker(float v) {
    // For example, "-1" read from a STEL field is stored as -101; any other value, including -101
    // itself, passes unchanged.
    return v == -1.0f ? NoDataValue : v;
}

// Fields of one split line. A field the line does not have reads as empty text, so a short
// hand-edited line takes the defaults instead of values left over from an earlier line.
class Fields {
public:
    // Holds a reference, so the token must outlive the Fields and keep the same line while it is
    // used; ReadUserConfig builds one per line after setSource.
    explicit Fields(const clsToken& token)
        : m_token(token) {}
    int count() const { return m_token.TokenCount(); }
    // Index 0 is the key: on "Retry\t5", text(1) is "5" and text(2) is empty.
    QString text(int i) const { return i < count() ? m_token.Tokens(qint16(i)) : QString(); }
    // Case-insensitive and exact: "true" and "TRUE" are true; "Yes", "1" and an empty field are
    // false.
    bool isTrue(int i) const { return text(i).toUpper() == QLatin1String("TRUE"); }
    bool isNumeric(int i) const { return ParseNumber(text(i)).has_value(); }
    // Not numeric gives the default; numeric but out of range throws and the line is skipped.
    qint16 int16(int i, qint16 def) const {
        const auto v = ParseNumber(text(i));
        return v ? ToInt16(*v) : def;
    }
    // The default is range-checked too, so callers pass a default inside the range: Timeout with a
    // missing field yields 3, and with "0" it throws.
    qint16 int16(int i, qint16 def, int min, int max) const {
        const qint16 v = int16(i, def);
        if (v < min || v > max)
            throw std::out_of_range(QStringLiteral("%1 is outside %2 to %3")
                                        .arg(text(i).trimmed())
                                        .arg(min)
                                        .arg(max)
                                        .toStdString());
        return v;
    }
    qint32 int32(int i, qint32 def) const {
        const auto v = ParseNumber(text(i));
        return v ? ToInt32(*v) : def;
    }
    // ParseSingle is reached only after ParseNumber accepted the text, so an empty field or a word
    // gives def.
    float single(int i, float def) const { return isNumeric(i) ? ParseSingle(text(i)) : def; }

private:
    const clsToken& m_token;
};

void readGasInst(const Fields& f, UserConfig& config) {
    // A Gas Inst line without a numeric gas number is ignored, not reported.
    if (!f.isNumeric(1)) return;
    const qint16 number = f.int16(1, 0);
    // Only slot 0 is carried in the file; configText always writes the number as "1".
    if (number != 1) throw std::out_of_range("Gas Inst: gas number must be 1");
    // Gas numbers are 1-based in the file, slots are 0-based.
    const int slot = number - 1;
    // Every field is converted before anything is stored, so a bad line changes nothing.
    const QString name = f.text(2);
    const bool enabled = f.isTrue(3);
    const bool locked = f.isTrue(4);
    const qint16 point = f.int16(5, 0);
    const QString unit = f.text(6);
    const float warning = f.single(7, 0);
    const float alarm = f.single(8, 0);
    const float stel = noValueMarker(f.single(9, 0));
    const float twa = noValueMarker(f.single(10, 0));
    const float step = f.single(11, 0);
    const float fullScale = f.single(12, 0);
    const float autoCal = f.single(13, 0);
    const float factoryAutoCal = f.single(14, 0);
    const qint32 colour = f.int32(15, 0);

    clsInstrument& d = config.defaults;
    d.setGasName(slot, name);
    d.setGasEnabled(slot, enabled);
    // The lock flag lives in the settings, not in the instrument record.
    config.settings.gasLocked[slot] = locked;
    d.setGasPoint(slot, point);
    d.setGasUnit(slot, unit);
    d.setWarning(slot, warning);
    d.setAlarm(slot, alarm);
    d.setStel(slot, stel);
    d.setTwa(slot, twa);
    d.setGasDesit(slot, step);
    d.setGasFullScale(slot, fullScale);
    d.setAutoCalib(slot, autoCal);
    // factoryAutoCal and graphColor are single settings, so the Gas Inst line is their only source
    // in the file.
    config.settings.factoryAutoCal = factoryAutoCal;
    config.settings.graphColor = colour;
}

void readChangedGas(const Fields& f, UserConfig& config) {
    // If either number is missing or not numeric, the line is ignored silently.
    if (!f.isNumeric(1) || !f.isNumeric(2)) return;
    // Both numbers are 1-based in the file: "ChgGas\t3\t2" addresses changedGas[2][1]. Valid group
    // numbers are 1 to 5 and entry numbers 1 to 17.
    const int group = f.int16(1, 0) - 1;
    const int entry = f.int16(2, 0) - 1;
    if (group < 0 || group >= ChangedGasGroups || entry < 0 || entry >= ChangedGasEntries)
        throw std::out_of_range("ChgGas: group or entry number out of range");
    // Works on a copy started from the held entry. Ratio and zeroSuppression, which the line
    // lacks, keep their values, and a throw before the final store leaves the table unchanged.
    ChangedGasEntry e = config.settings.changedGas[group][entry];
    e.name = f.text(3);
    e.enabled = f.isTrue(4);
    e.locked = f.isTrue(5);
    e.decimals = f.int16(6, 0);
    e.unit = f.text(7);
    e.warning = f.single(8, 0);
    e.alarm = f.single(9, 0);
    e.stel = noValueMarker(f.single(10, 0));
    e.twa = noValueMarker(f.single(11, 0));
    e.step = f.single(12, 0);
    e.fullScale = f.single(13, 0);
    e.autoCal = f.single(14, 0);
    config.settings.changedGas[group][entry] = e;
}

// Applies one line, or throws and changes nothing; a line with an unknown key is ignored.
void applyLine(const Fields& f, UserConfig& config) {
    AppSettings& s = config.settings;
    clsInstrument& d = config.defaults;
    // Keys match in any letter case. Keys that configText writes but that have no branch here
    // (IrCOMM Num, COMM Settings, Graph Color, Data Select) fall through unread.
    const QString key = f.text(0).toUpper();
    if (key == QLatin1String("FACTORY RECORD SUFFIX")) {
        s.recordSuffix = f.text(1);
    } else if (key == QLatin1String("EXECUTE COUNT")) {
        s.executeCount = f.int32(1, 0);
    } else if (key == QLatin1String("SERIAL LOG FILE")) {
        // Any other text, including an empty field, switches the serial log off.
        s.serialLog = f.text(1).toUpper() == QLatin1String("ON");
    } else if (key == QLatin1String("DELAY")) {
        // Unlike Timeout and Retry, Delay has no range check; a non-numeric field gives 100.
        s.delay = f.int16(1, 100);
    } else if (key == QLatin1String("TIMEOUT")) {
        s.timeout = f.int16(1, 3, MinLinkTimeout, MaxLinkTimeout);
    } else if (key == QLatin1String("RETRY")) {
        s.retry = f.int16(1, 3, MinLinkRetry, MaxLinkRetry);
    } else if (key == QLatin1String("AUTO LOAD MODE")) {
        s.autoLoad = f.isTrue(1);
        s.autoRemove = f.isTrue(2);
    } else if (key == QLatin1String("FONT")) {
        // The size is converted before the name is stored, so a failing size leaves the whole font
        // as it was.
        const float size = f.single(2, 9);
        s.font.name = f.text(1);
        s.font.size = size;
        s.font.bold = f.isTrue(3);
        s.font.italic = f.isTrue(4);
        s.font.underline = f.isTrue(5);
    } else if (key == QLatin1String("FLEET DATABASE")) {
        s.fleetDatabase = f.text(1);
    } else if (key == QLatin1String("LIMITDAYS")) {
        s.limitDays = f.int16(1, 0);
    } else if (key == QLatin1String("CALIB. RANGE")) {
        // The number passes through ToInt32 before becoming a float, so calibRange holds whatever
        // whole number that conversion gives; a non-numeric field gives 0.
        s.calibRange = float(f.isNumeric(1) ? ToInt32(*ParseNumber(f.text(1))) : 0);
    } else if (key == QLatin1String("DEFAULTVALUE1")) {
        // All six values are converted before the first setter runs, keeping the line
        // all-or-nothing; each missing field takes its own default.
        const qint16 v[6] = {f.int16(1, 90), f.int16(2, 30), f.int16(3, 1),
                             f.int16(4, 5),  f.int16(5, 0),  f.int16(6, 0)};
        d.setCalLimit(v[0]);
        d.setLcdBackLight(v[1]);
        d.setAlarmMode(v[2]);
        d.setIntervals(v[3]);
        d.setDispCalLimit(v[4]);
        d.setCalCheck(v[5]);
    } else if (key == QLatin1String("DEFAULTVALUE2")) {
        // Follows the same order of steps as DefaultValue1: convert all six values, then store.
        const qint16 v[6] = {f.int16(1, 1), f.int16(2, 128), f.int16(3, 1),
                             f.int16(4, 0), f.int16(5, 1),   f.int16(6, 0)};
        d.setLogOverWrite(v[0]);
        d.setFlowValue(v[1]);
        d.setAlarmO2(v[2]);
        d.setAutoZero(v[3]);
        d.setDemandZero(v[4]);
        d.setUseUserPassword(v[5]);
    } else if (key == QLatin1String("GAS INST")) {
        readGasInst(f, config);
    } else if (key == QLatin1String("CONV PARAM")) {
        // The conversion is never switched on from the file.
        s.convFactor = f.single(1, 0.2f);
        s.convEnabled = false;
        s.convUnits = {QStringLiteral("%LEL"), QStringLiteral("VOL%")};
    } else if (key == QLatin1String("CHGGAS")) {
        readChangedGas(f, config);
    } else if (key == QLatin1String("SIZE VALUES")) {
        const qint16 state = f.int16(1, 0);
        const qint32 width = f.int32(2, 7680);
        const qint32 height = f.int32(3, 5760);
        // Any state other than 2 is stored as 0 (normal), so "1" becomes 0. Width and height take
        // no range check.
        config.window = {qint16(state == 2 ? 2 : 0), width, height};
    } else if (key == QLatin1String("PRT WIDTH")) {
        // Both widths are converted before storing; ApplyPostLoadDefaults resets any width outside
        // 1 to 100.
        const float w1 = f.single(1, 1);
        const float w2 = f.single(2, 1);
        s.printWidth = {w1, w2};
    } else if (key == QLatin1String("KM-17")) {
        // Unscrambled twice, mirroring configText, which scrambles twice before writing.
        s.password = UnscramblePassword(UnscramblePassword(f.text(1)));
    } else if (key == QLatin1String("CALUNITONWAIT")) {
        s.calUnitOnWait = f.int16(1, 120);
    } else if (key == QLatin1String("CALSPANONWAIT")) {
        s.calSpanOnWait = f.int16(1, 120);
    } else if (key == QLatin1String("CALSPANOFFWAIT")) {
        s.calSpanOffWait = f.int16(1, 30);
    } else if (key == QLatin1String("COMPLETELY VIEW")) {
        s.completelyView = f.isTrue(1);
    } else if (key == QLatin1String("TREND SEARCH")) {
        const qint16 before = f.int16(1, 0);
        const qint16 after = f.int16(2, 0);
        s.trendBefore = before;
        s.trendAfter = after;
    }
}

// Lines are joined with CR LF; a data line is its key and each field after a TAB.
class Writer {
public:
    // Every line, blank ones included, ends in CR LF.
    void line(const QString& text = {}) { m_text += text + QStringLiteral("\r\n"); }
    void lines(std::initializer_list<const char*> texts) {
        for (const char* t : texts)
            line(QString::fromUtf8(t));
    }
    // For example, data("Retry", {"3"}) adds "Retry\t3\r\n". An empty field list gives the key
    // alone, which the reader skips as a line with under two fields.
    void data(const QString& key, const QStringList& fields) {
        QString l = key;
        for (const QString& field : fields)
            l += QLatin1Char('\t') + field;
        line(l);
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

QString num(qint64 v) {
    return QString::number(v);
}

QString configText(const UserConfig& config) {
    const AppSettings& s = config.settings;
    const clsInstrument& d = config.defaults;
    Writer w;
    w.lines({";", ";            KM-17 Data logger program"});
    // DateText is taken at each call, so the header changes on every rewrite even when no setting
    // did.
    w.line(QStringLiteral(";      Last update = ") + DateText());
    w.lines({";         Delimiter is tab,comma(,) character", ";           This file is changed set menu",
             ";", "; Settings of the 17-Series setup program; rewritten when the program closes.", ";", ""});
    // Held at the top of its range: one more would make the line unreadable at the next start.
    w.data(QStringLiteral("Execute Count"),
           {num(std::min<qint64>(qint64(s.executeCount) + 1, std::numeric_limits<qint32>::max()))});
    w.data(QStringLiteral("Serial Log File"), {s.serialLog ? QStringLiteral("ON") : QStringLiteral("OFF")});
    w.data(QStringLiteral("Factory Record Suffix"), {s.recordSuffix});
    // Written only when chosen, so files of users without fleet records keep their lines.
    if (!s.fleetDatabase.isEmpty()) w.data(QStringLiteral("Fleet Database"), {s.fleetDatabase});
    w.data(QStringLiteral("IrCOMM Num"), {num(s.irCommPort)});
    w.data(QStringLiteral("COMM Settings"), {s.commSettings});
    // A held 0 is written as the built-in value: 3 for Timeout and Retry, 300 for Delay. On
    // reading, Timeout and Retry must be at least 1.
    w.data(QStringLiteral("Timeout"), {num(s.timeout == 0 ? 3 : s.timeout)});
    w.data(QStringLiteral("Delay"), {num(s.delay == 0 ? 300 : s.delay)});
    w.data(QStringLiteral("Retry"), {num(s.retry == 0 ? 3 : s.retry)});
    w.lines({"", ";", "; Formats = Autoload enable, Auto remove data enable", ";"});
    w.data(QStringLiteral("Auto Load Mode"), {trueFalse(s.autoLoad), trueFalse(s.autoRemove)});
    w.lines({"", ";", "; Formats = Name , Size , Bold , Italic , Underline (Font setting)", ";"});
    // Rounded to four decimals before formatting: 9.50000012 becomes 9.5.
    const double size = std::round(s.font.size * 10000.0) / 10000.0;
    w.data(QStringLiteral("Font"),
           {quoted(s.font.name), FormatPattern(size, QString()), trueFalse(s.font.bold),
            trueFalse(s.font.italic), trueFalse(s.font.underline)});
    w.lines({"", ";", "; Formats = Scale , Back , Cursor (RGB) (Color datas), Gas1, Gas2, Gas3, Gas4", ";"});
    // These fields are fixed; the held graphColor goes out on the Gas Inst line instead.
    w.data(QStringLiteral("Graph Color"), {"0", "0", "0", "0", "1", "0", "0"});
    w.lines({"", ";", "; Formats = Gas1...Gas4 (Calibration Range ... Serial Value Format)", ";"});
    w.data(QStringLiteral("Calib. Range"), {FormatSingle(s.calibRange)});
    w.lines({"", ";", "; Gas Instrument Information.", ";",
             "; CalibLimit, BackLightTime, AlarmPattern, IntervalCycle, Cal Disp,  Cal Proc"});
    w.data(QStringLiteral("DefaultValue1"), {num(d.CalLimit()), num(d.LcdBackLight()), num(d.AlarmMode()),
                                             num(d.Intervals()), num(d.DispCalLimit()), num(d.CalCheck())});
    w.lines({"; Overwrite, FlowDA, Oxy alarm type, Auto Zero, Demand Zero, Enabled UserPassword"});
    w.data(QStringLiteral("DefaultValue2"),
           {num(d.LogOverWrite()), num(d.FlowValue()), num(d.AlarmO2()), num(d.AutoZero()),
            num(d.DemandZero()), num(d.UseUserPassword())});
    w.lines(
        {";", "; Gas Instrument Information.",
         "; Format = No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , Digit , "
         "FullSacle , AutoCal ,  Fact AutoCal. , GraphColor",
         ";"});
    // Only slot 0 is written, and its leading "1" is the only gas number readGasInst accepts. A
    // -101 marker goes out as -101 and is still -101 when read back.
    w.data(QStringLiteral("Gas Inst"),
           {"1", quoted(d.GasName(0)), upperTrueFalse(d.GasEnabled(0)), trueFalse(s.gasLocked[0]),
            num(d.GasPoint(0)), quoted(d.GasUnit(0)), FormatSingle(d.Warning(0)), FormatSingle(d.Alarm(0)),
            FormatSingle(d.Stel(0)), FormatSingle(d.Twa(0)), FormatSingle(d.GasDesit(0)),
            FormatSingle(d.GasFullScale(0)), FormatSingle(d.AutoCalib(0)), FormatSingle(s.factoryAutoCal),
            num(s.graphColor)});
    w.line();
    w.data(QStringLiteral("Conv Param"), {FormatSingle(s.convFactor), trueFalse(s.convEnabled)});
    w.lines(
        {"", ";", ";Changed Gas Lists",
         "; Format = GasNo , No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , "
         "Digit , FullSacle , AutoCal",
         ";"});
    // Group 5 and entry 17 exist in the table but are never written.
    for (int g = 0; g < ChangedGasGroups - 1; ++g) {
        w.line(QStringLiteral("; GasNo ") + num(g + 1));
        for (int n = 0; n < ChangedGasEntries - 1; ++n) {
            const ChangedGasEntry& e = s.changedGas[g][n];
            w.data(QStringLiteral("ChgGas"),
                   {num(g + 1), num(n + 1), quoted(e.name), upperTrueFalse(e.enabled), trueFalse(e.locked),
                    num(e.decimals), quoted(e.unit), FormatSingle(e.warning), FormatSingle(e.alarm),
                    FormatSingle(e.stel), FormatSingle(e.twa), FormatSingle(e.step),
                    FormatSingle(e.fullScale), FormatSingle(e.autoCal)});
        }
    }
    w.lines({";", "; Calibration Timer 1 : Cal.Unit On After Zero Calib, Bitween wait time."});
    w.data(QStringLiteral("CalUnitOnWait"), {num(s.calUnitOnWait)});
    w.lines({"; Calibration Timer 2 : Span Gas valve On To Span Calib, Bitween wait time."});
    w.data(QStringLiteral("CalSpanOnWait"), {num(s.calSpanOnWait)});
    w.lines({"; Calibration Timer 3 : Span valve Off After Cal.Unit Off, Bitween wait time."});
    w.data(QStringLiteral("CalSpanOffWait"), {num(s.calSpanOffWait)});
    w.lines({"", "; ", "; Format = SerialNo,StationID,UserID"});
    // These fields are fixed; no setting feeds them.
    w.data(QStringLiteral("Data Select"), {"False", "False", "False"});
    w.lines({"", ";", "; Formats = Form status , Form Width , Form Height (Twips value)", ";"});
    w.data(QStringLiteral("Size Values"),
           {num(config.window.state), num(config.window.width), num(config.window.height)});
    w.lines({"", ";", "; Formats = Printing Data Line Width, Printing Scale Line Width", ";"});
    w.data(QStringLiteral("Prt Width"), {FormatSingle(s.printWidth[0]), FormatSingle(s.printWidth[1])});
    w.lines({"", ";", "; Format = True or False", ";"});
    w.data(QStringLiteral("Completely View"), {trueFalse(s.completelyView)});
    w.lines({"", ";", "; ; Format = Before Event , After Event", ";"});
    w.data(QStringLiteral("Trend Search"), {num(s.trendBefore), num(s.trendAfter)});
    w.lines({"", ";"});
    // Each scramble doubles the length, so a 4-character password takes 16 characters in the file.
    w.data(QStringLiteral("KM-17"), {ScramblePassword(ScramblePassword(s.password))});
    return w.text();
}

} // namespace

UserConfig& AppConfig() {
    // A function-local static: it is built once, on the first call, and kept for the whole run, so
    // every caller gets the same object.
    static UserConfig config = [] {
        UserConfig c;
        InitUserConfig(c);
        return c;
    }();
    return config;
}

void FillChangedGasTable(ChangedGasTable& table) {
    // Resets every entry to the struct's defaults (disabled, empty name, zeros) before filling.
    // Entries not named below, and all of group 5, stay disabled.
    table = {};
    const auto entry = [](const char* name, qint16 decimals, const char* unit, float warning, float alarm,
                          float stel, float twa, float step, float fullScale, float autoCal) {
        ChangedGasEntry e;
        e.enabled = true;
        e.name = QString::fromLatin1(name);
        e.locked = false;
        e.decimals = decimals;
        e.unit = QString::fromLatin1(unit);
        e.warning = warning;
        e.alarm = alarm;
        e.stel = stel;
        e.twa = twa;
        e.step = step;
        e.fullScale = fullScale;
        e.autoCal = autoCal;
        return e;
    };
    // The -101 marker fills STEL and TWA for gases that have none.
    const float none = NoDataValue;
    // Columns are name, decimals, unit, warning, alarm, STEL, TWA, step, full scale and
    // calibration gas. Eight entries are filled: four in group 1, one each in groups 2 and 4, and
    // two in group 3.
    table[0][0] = entry("CH4", 0, "%LEL", 10, 50, none, none, 1, 100, 50);
    table[0][1] = entry("HC", 0, "%LEL", 10, 50, none, none, 1, 100, 50);
    table[0][2] = entry("H2", 0, "%LEL", 10, 50, none, none, 1, 100, 50);
    table[0][3] = entry("CH4", 2, "VOL%", 0.5f, 2.5f, none, none, 0.05f, 5, 2.5f);
    // For O2 the warning (19.5) is above the alarm (18), and the calibration gas is 0.
    table[1][0] = entry("O2", 1, "VOL%", 19.5f, 18, none, none, 0.1f, 40, 0);
    table[2][0] = entry("H2S", 1, "ppm", 10, 30, 15, 10, 0.5f, 100, 25);
    table[2][1] = entry("H2S", 1, "ppm", 1, 10, 5, 1, 0.1f, 30, 16);
    table[3][0] = entry("CO", 0, "ppm", 50, 150, 200, 150, 1, 500, 80);
}

// Order matters: everything is reset first, then the table is filled, and the post-load defaults
// run last so their fallbacks see the cleared values.
void InitUserConfig(UserConfig& config, const QString& language) {
    config.settings = AppSettings{};
    // Set to -101 here; it is replaced by 50 if the defaults record then has no full scale for
    // slot 0.
    config.settings.factoryAutoCal = NoDataValue;
    config.defaults.ClearDatas();
    config.window = WindowPlacement{};
    config.fileHadUnreadableLines = false;
    FillChangedGasTable(config.settings.changedGas);
    ApplyPostLoadDefaults(config, language);
}

// Has two kinds of steps: fallbacks that fill only a zero or empty value, and assignments that
// always overwrite (retry, timeout, trend window, font size, graph colour) whatever was read.
void ApplyPostLoadDefaults(UserConfig& config, const QString& language) {
    AppSettings& s = config.settings;
    clsInstrument& d = config.defaults;
    s.graphColor = 65535;
    s.font.size = 9;
    // A zero factor means none was set; 0.05 is filled in and the conversion is switched off.
    if (s.convFactor == 0) {
        s.convFactor = 0.05f;
        s.convEnabled = false;
        s.convUnits = {QStringLiteral("%LEL"), QStringLiteral("VOL%")};
    }
    if (s.calibRange == 0) s.calibRange = 50;
    // A fresh record marks its full scale with -101, not 0; either means there is no template yet.
    if (d.GasFullScale(0) == 0 || d.GasFullScale(0) == NoDataValue) {
        d.setGasName(0, QStringLiteral("CH4"));
        d.setGasEnabled(0, true);
        s.gasLocked[0] = false;
        d.setGasPoint(0, 0);
        d.setGasUnit(0, QStringLiteral("%LEL"));
        d.setWarning(0, 10);
        d.setAlarm(0, 50);
        // -1 is the user form of "no value" and is stored here as given.
        d.setStel(0, -1);
        d.setTwa(0, -1);
        d.setGasDesit(0, 1);
        d.setGasFullScale(0, 100);
        d.setAutoCalib(0, 50);
        s.factoryAutoCal = 50;
    }
    if (s.password.isEmpty()) {
        // An explicit language is upper-cased, so "en" counts as "EN"; any other language gets the
        // second default.
        const QString lang = language.isEmpty() ? TextLanguage() : language.toUpper();
        s.password = lang == QLatin1String("EN") ? QStringLiteral("tlv") : QStringLiteral("Talvo");
    }
    for (float& w : s.printWidth)
        if (w < 1 || w > 100) w = 1;
    if (s.calSpanOffWait == 0) s.calSpanOffWait = 45;
    if (s.calSpanOnWait == 0) s.calSpanOnWait = 90;
    if (s.calUnitOnWait == 0) s.calUnitOnWait = 45;
    // These four are always set, overriding what the file said.
    s.completelyView = true;
    s.trendBefore = -30;
    s.trendAfter = 45;
    s.retry = 3;
    s.timeout = 3;
}

// The slot is always enabled, whatever entry.enabled holds. Ratio and zeroSuppression come from
// the entry; the file does not carry them, and FillChangedGasTable leaves them at 0.
void ApplyChangedGas(const ChangedGasEntry& entry, clsInstrument& record, int slot) {
    // Each write stands alone: one the record refuses is skipped and the copy goes on.
    const auto attempt = [](auto&& write) {
        try {
            write();
        } catch (const std::exception&) {
        }
    };
    attempt([&] { record.setGasEnabled(slot, true); });
    attempt([&] { record.setGasName(slot, entry.name); });
    attempt([&] { record.setGasPoint(slot, entry.decimals); });
    attempt([&] { record.setGasUnit(slot, entry.unit); });
    attempt([&] { record.setGasDesit(slot, entry.step); });
    attempt([&] { record.setGasFullScale(slot, entry.fullScale); });
    attempt([&] { record.setRatio(slot, entry.ratio); });
    attempt([&] { record.setWarning(slot, entry.warning); });
    attempt([&] { record.setAlarm(slot, entry.alarm); });
    attempt([&] { record.setStel(slot, entry.stel); });
    attempt([&] { record.setTwa(slot, entry.twa); });
    attempt([&] { record.setAutoCalib(slot, entry.autoCal); });
    attempt([&] { record.setZero(slot, entry.zeroSuppression); });
}

QString UserConfigPath(const QString& folder) {
    return QDir(folder).filePath(QString::fromLatin1(UserConfigFileName));
}

QString UserConfigBackupPath(const QString& folder) {
    return UserConfigPath(folder) + QStringLiteral(".bak");
}

ConfigReadStatus ReadUserConfig(UserConfig& config, const QString& folder) {
    ConfigReadStatus status;
    QFile file(UserConfigPath(folder));
    // If the file is missing, found stays false and config is untouched.
    if (!file.exists()) return status;
    status.found = true;
    // If the file cannot be opened, the flag makes the next WriteUserConfig keep a backup before
    // replacing it.
    if (!file.open(QIODevice::ReadOnly)) {
        status.openError = file.errorString();
        config.fileHadUnreadableLines = true;
        return status;
    }
    QTextStream in(&file);
    // Uses the system encoding, the same one WriteUserConfig encodes with.
    in.setEncoding(QStringConverter::System);
    clsToken token;
    // The token is cleared first, then set to match the writer: TAB separates fields, single
    // quotes enclose texts, and ';' starts a comment.
    token.ClearComments();
    token.ClearDelimiters();
    token.ClearStrings();
    token.AddDelimiters(QStringLiteral("\t"));
    token.AddStrings(QStringLiteral("'"));
    token.AddComments(QStringLiteral(";"));
    int lineNo = 0;
    QString line;
    while (in.readLineInto(&line)) {
        // Counted before the try, so a skipped line carries its 1-based number even when setSource
        // throws.
        ++lineNo;
        try {
            token.setSource(line);
            const Fields fields(token);
            // Blank lines, comment lines and a key alone give fewer than two fields and are passed
            // over without a report.
            if (fields.count() < 2) continue;
            applyLine(fields, config);
        } catch (const std::exception& e) {
            // One bad value must not cost the settings of the lines after it.
            status.skipped.append({lineNo, line, QString::fromStdString(e.what())});
        }
    }
    // Only skipped lines set the flag here; a file read whole leaves the flag as it was.
    if (!status.skipped.isEmpty()) config.fileHadUnreadableLines = true;
    return status;
}

bool WriteUserConfig(const UserConfig& config, const QString& folder) {
    const QString path = UserConfigPath(folder);
    // The backup is taken only when the last read was incomplete and the file still exists.
    if (config.fileHadUnreadableLines && QFile::exists(path)) {
        // The rewrite drops what could not be read; the user's file is kept for a look first.
        QFile old(path);
        // Any failure reading the old file or writing the backup returns false before the main
        // file is touched.
        if (!old.open(QIODevice::ReadOnly)) return false;
        const QByteArray bytes = old.readAll();
        if (old.error() != QFileDevice::NoError) return false;
        if (!ReplaceFileContents(UserConfigBackupPath(folder), bytes)) return false;
    }
    // Uses the same system encoding that ReadUserConfig reads with.
    QStringEncoder encode(QStringConverter::System);
    return ReplaceFileContents(path, encode(configText(config)));
}

QString ScramblePassword(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each character's code gets its 0-based position added and is split into its low four
        // bits and the rest, each offset by 70. 'a' at position 0 gives 97, so 'G' (71) and 'L'
        // (76).
        const int v = int(i) + text.at(i).unicode();
        out += QChar(char16_t((v & 15) + 70));
        out += QChar(char16_t(v / 16 + 70));
    }
    return out;
}

QString UnscramblePassword(const QString& text) {
    QString out;
    // Reads the text in pairs; a trailing odd character is ignored.
    for (qsizetype p = 0; p + 1 < text.size(); p += 2) {
        const int a = text.at(p).unicode();
        const int b = text.at(p + 1).unicode();
        // Reverses the split: for "GL", (76-70)*16 | (71-70) is 97, minus position 0, which gives
        // 'a'.
        const int d = (((b - 70) * 16) | ((a - 70) & 15)) - int(p / 2);
        // A damaged file can give codes no character has; they are dropped.
        if (d > 0 && d <= 0xFFFF) out += QChar(char16_t(d));
    }
    return out;
}
