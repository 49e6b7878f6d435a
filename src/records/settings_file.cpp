// Export and import of settings files.
#include "records/settings_file.h"

#include "model/instrument.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "model/token.h"
#include "records/file_replace.h"
#include "records/number_text.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QStringList>
#include <exception>
#include <functional>
#include <stdexcept>

namespace {

QString pad(const QString& text, int width) {
    return text.leftJustified(width, QLatin1Char(' '), true);
}
QString dec(qint64 v) {
    return QString::number(v);
}
QString flag(qint16 v) {
    return v != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

QString exportText(const clsInstrument& r) {
    const qint16 points = r.GasPoint(0);
    const auto num5 = [points](float v) { return FormatField5(v, points); };
    QString out;
    const auto line = [&out](const char* code, const QStringList& fields) {
        out += QString::fromLatin1(code) + QStringLiteral(",W,");
        for (const QString& f : fields)
            out += f + QLatin1Char(',');
        out += QStringLiteral("\r\n");
    };
    line("BS", {pad(r.SpecNo(), 10)});
    line("XZ", {pad(r.UserID(), 16)});
    line("XS", {pad(r.StationID(), 16)});
    line("IN", {pad(r.SerialNo(), 20)});
    line("GJ", {r.GasEnabled(0) ? pad(r.GasName(0), 4) + num5(r.GasFullScale(0)) + num5(r.GasDesit(0)) +
                                      pad(r.GasUnit(0), 4)
                                : QString(18, QLatin1Char('*'))});
    line("AP", {dec(r.AlarmMode())});
    line("AU", {dec(r.AlarmMode2())});
    line("SD", {flag(r.DispCalLimit())});
    line("SC", {Hex16(r.CalLimit(), 4)});
    line("SM", {dec(r.CalCheck())});
    // XB, PN, PM and PG are read back as hexadecimal, as the instrument takes them; writing them
    // in decimal would turn 10 into 16 on the way back.
    line("XB", {Hex16(r.Confirmation())});
    line("XW", {dec(r.LogOverWrite())});
    line("XT", {Hex16(r.LcdBackLight(), 4)});
    line("AI", {Hex16(r.AIdata(), 4)});
    line("AJ", {Hex16(r.AJdata(), 4)});
    line("AB", {Hex16(r.ABdata())});
    line("BV", {flag(r.BumpFunction())});
    line("BJ", {flag(r.DispBumpLimit())});
    line("BK", {Hex16(r.BumpLimit(), 4)});
    line("BL", {dec(r.BumpCheck())});
    line("BU", {Hex16(r.BumpTime(), 2), Hex16(r.BumpThreshold(), 2), Hex16(r.BumpFailCalTime(), 2),
                dec(r.BumpFailAfter())});
    if (r.ModelTyp() == QLatin1String("KN")) line("AT", {dec(r.AlarmO2())});
    if (r.ModelTyp() == QLatin1String("KR")) line("AK", {dec(r.AK())});
    line("JW", {dec(r.JW())});
    line("JH", {r.JH()});
    line("SE", {Hex16(r.SE(), 2)});
    line("A1", {num5(r.Warning(0))});
    line("A2", {num5(r.Alarm(0))});
    line("AS", {num5(r.Stel(0))});
    line("AW", {num5(r.Twa(0))});
    line("SA", {num5(r.AutoCalib(0))});
    line("XP", {Hex16(r.Intervals(), 4)});
    line("UJ", {r.SpecType()});
    line("SJ", {dec(r.AutoZero())});
    line("SG", {dec(r.DemandZero())});
    line("PN", {Hex16(r.SpanAllowance())});
    line("PM", {Hex16(r.BumpFailBehavior())});
    line("PS", {r.SensorDate()});
    line("PG", {Hex16(r.PasswordProtect()), r.UserPassword2()});
    line("MP", {dec(r.UseUserPassword()), r.UserPassword2()});
    return out;
}

// Fields of one settings line, bounded by what the line holds.
class Line {
public:
    explicit Line(const clsToken& token)
        : m_token(token) {}
    int count() const { return m_token.TokenCount(); }
    // A text field the line does not have is empty.
    QString text(int i) const { return i < count() ? m_token.Tokens(qint16(i)) : QString(); }
    // A numeric field the line does not have is an error, like one that is not a number.
    QString value(int i) const {
        if (i >= count()) throw std::invalid_argument("missing value field");
        return m_token.Tokens(qint16(i));
    }
    qint16 dec(int i) const { return ParseDec16(value(i)); }
    qint16 hex(int i) const { return ParseHex16(value(i)); }
    float reading(int i) const { return ParseReading(value(i)); }

private:
    const clsToken& m_token;
};

// Where the warnings of the file being read go: a box each, or a list when the caller collects.
QStringList* collectedWarnings = nullptr;

void warn(const QString& text) {
    if (collectedWarnings)
        collectedWarnings->append(text);
    else
        Messages().Message(text, LoadText(5011), MsgButtons::Ok, MsgIcon::None);
}

using Handler = std::function<void(const Line&, clsInstrument&)>;

void importBU(const Line& l, clsInstrument& r) {
    qint16 time, threshold, failCalTime;
    if (l.value(4).size() == 3) {
        warn(QStringLiteral("obsolute BU format"));
        time = l.dec(2);
        threshold = l.dec(3);
        failCalTime = l.dec(4);
    } else {
        time = l.hex(2);
        threshold = l.hex(3);
        failCalTime = l.hex(4);
    }
    const qint16 failAfter = l.dec(5);
    r.setBumpTime(time);
    r.setBumpThreshold(threshold);
    r.setBumpFailCalTime(failCalTime);
    r.setBumpFailAfter(failAfter);
}

void importGJ(const Line& l, clsInstrument& r) {
    ParseGasDescriptor(l.value(2), r, 0);
    const QString gas = r.GasName(0);
    if (gas == QLatin1String("O2"))
        r.setModelTyp(QStringLiteral("KN"));
    else if (gas == QLatin1String("H2S") || gas == QLatin1String("CO"))
        r.setModelTyp(QStringLiteral("KR"));
    else
        r.setModelTyp(QStringLiteral("KM"));
}

const QHash<QString, Handler>& handlers() {
    using R = clsInstrument;
    static const QHash<QString, Handler> table = {
        {"BS", [](const Line& l, R& r) { r.setSpecNo(l.text(2).trimmed()); }},
        {"XZ", [](const Line& l, R& r) { r.setUserID(l.text(2).trimmed()); }},
        {"XS", [](const Line& l, R& r) { r.setStationID(l.text(2).trimmed()); }},
        {"IN", [](const Line& l, R& r) { r.setSerialNo(l.text(2).trimmed()); }},
        {"HN", [](const Line& l, R& r) { r.setDummySerial(l.text(2).trimmed()); }},
        {"GJ", importGJ},
        {"AP", [](const Line& l, R& r) { r.setAlarmMode(l.dec(2)); }},
        {"AU", [](const Line& l, R& r) { r.setAlarmMode2(l.dec(2)); }},
        {"SD", [](const Line& l, R& r) { r.setDispCalLimit(l.dec(2)); }},
        {"SM", [](const Line& l, R& r) { r.setCalCheck(l.dec(2)); }},
        {"XB", [](const Line& l, R& r) { r.setConfirmation(l.hex(2)); }},
        {"XW", [](const Line& l, R& r) { r.setLogOverWrite(l.dec(2)); }},
        {"XT", [](const Line& l, R& r) { r.setLcdBackLight(l.hex(2)); }},
        {"AI", [](const Line& l, R& r) { r.setAIdata(l.hex(2)); }},
        {"AJ", [](const Line& l, R& r) { r.setAJdata(l.hex(2)); }},
        {"AB", [](const Line& l, R& r) { r.setABdata(l.hex(2)); }},
        {"PN", [](const Line& l, R& r) { r.setSpanAllowance(l.hex(2)); }},
        {"PM", [](const Line& l, R& r) { r.setBumpFailBehavior(l.hex(2)); }},
        {"PS", [](const Line& l, R& r) { r.setSensorDate(l.text(2)); }},
        {"PG", [](const Line& l, R& r) { r.setPasswordProtect(l.hex(2)); }},
        {"BV", [](const Line& l, R& r) { r.setBumpFunction(l.dec(2)); }},
        {"BJ", [](const Line& l, R& r) { r.setDispBumpLimit(l.dec(2)); }},
        {"BK", [](const Line& l, R& r) { r.setBumpLimit(l.hex(2)); }},
        {"BL", [](const Line& l, R& r) { r.setBumpCheck(l.dec(2)); }},
        {"BU", importBU},
        {"AT", [](const Line& l, R& r) { r.setAlarmO2(l.dec(2)); }},
        {"AK", [](const Line& l, R& r) { r.setAK(l.dec(2)); }},
        {"A1", [](const Line& l, R& r) { r.setWarning(0, l.reading(2)); }},
        {"A2", [](const Line& l, R& r) { r.setAlarm(0, l.reading(2)); }},
        {"AS", [](const Line& l, R& r) { r.setStel(0, l.reading(2)); }},
        {"AW", [](const Line& l, R& r) { r.setTwa(0, l.reading(2)); }},
        {"SA", [](const Line& l, R& r) { r.setAutoCalib(0, l.reading(2)); }},
        {"SC", [](const Line& l, R& r) { r.setCalLimit(l.hex(2)); }},
        {"XP", [](const Line& l, R& r) { r.setIntervals(l.hex(2)); }},
        {"UJ", [](const Line& l, R& r) { r.setSpecType(l.text(2)); }},
        {"SJ", [](const Line& l, R& r) { r.setAutoZero(l.dec(2)); }},
        {"SG", [](const Line& l, R& r) { r.setDemandZero(l.dec(2)); }},
        {"MP",
         [](const Line& l, R& r) {
             if (l.count() < 4) return;
             const qint16 use = l.dec(2);
             r.setUseUserPassword(use);
             r.setUserPassword2(l.text(3));
         }},
        {"JW", [](const Line& l, R& r) { r.setJW(l.dec(2)); }},
        {"JH", [](const Line& l, R& r) { r.setJH(l.text(2)); }},
        {"SE", [](const Line& l, R& r) { r.setSE(l.hex(2)); }},
    };
    return table;
}

} // namespace

bool ExportSettingsFile(const clsInstrument& record, const QString& path, QString* error) {
    return ReplaceFileContents(path, exportText(record).toUtf8(), error);
}

bool ImportSettingsFile(clsInstrument& record, const QString& path, QStringList* warnings) {
    // A FIFO or device would block the reading or never end.
    if (!NotARegularFile(path).isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (file.size() > MaxSettingsFileSize) return false;
    const QByteArray bytes = file.readAll();
    // A NUL byte never occurs in a text file: this is not a settings file, and reading it line by
    // line would only raise one unknown-key message after another.
    if (bytes.contains('\0')) return false;

    clsToken token;
    token.ClearComments();
    token.ClearDelimiters();
    token.ClearStrings();
    token.AddDelimiters(QStringLiteral(","));
    token.AddComments(QStringLiteral(";"));
    const auto& table = handlers();
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    collectedWarnings = warnings;
    const auto restore = qScopeGuard([] { collectedWarnings = nullptr; });
    try {
        for (QString text : lines) {
            if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
            token.setSource(text);
            const Line line(token);
            // Empty and comment-only lines carry no key.
            if (line.count() == 0) continue;
            const QString key = line.text(0).toUpper();
            const auto it = table.find(key);
            if (it == table.end()) {
                warn(QStringLiteral("unknown ") + key);
                continue;
            }
            it.value()(line, record);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool LoadMasterRecord(clsInstrument& master, const QString& path, QStringList* warnings) {
    master.ClearDatas();
    master.setImportFlag(0);
    if (!ImportSettingsFile(master, path, warnings)) return false;
    master.setImportFlag(-1);
    return true;
}
