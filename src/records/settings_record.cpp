// Rows of the settings record and their appending to the CSV file.
#include "records/settings_record.h"

#include "model/datetime.h"
#include "model/instrument.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/text_table.h"
#include "records/number_text.h"
#include "records/spreadsheet_text.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// One header column: the text-table number to look up, and the English text used when that number
// is 0 or the lookup comes back empty.
struct HeaderText {
    int number; // 0 where the text table has no entry for the column
    const char* english;
};

// Listed in the same order as SettingsRecordRow appends its fields, and sized by
// SettingsRecordColumns, so a column added to the row needs its entry here at the same position.
constexpr HeaderText Headers[SettingsRecordColumns] = {
    {0, "Action"},
    {5210, "PC Date/Time"},
    {5211, "17-Series Date/Time"},
    {0, "Type"},
    {9209, "Spec No"},
    {5608, "Serial No."},
    {0, "ROM"},
    {0, "SUM"},
    {5609, "Station ID"},
    {5610, "User ID"},
    {8004, "Alarm pattern(1st)"},
    {9101, "Alarm pattern(2nd)"},
    {5655, "Cal.Interval(Days)"},
    {8010, "Cal.Limit Display"},
    {8011, "Cal.Limit Check"},
    {5223, "Interval Trend Time (Sec)"},
    {8009, "Logger Over Write"},
    {8022, "OXY Alarm type"},
    {8023, "LCD Backlight Time(1-255sec)"},
    {9102, "Auto Stop Time(sec)"},
    {9103, "Reset Time (sec)"},
    {9104, "Buzzer Volume Selection"},
    {8019, "Auto Zero Adjustment"},
    {8020, "Zero Adjustment on demand"},
    {8057, "Maximum Span"},
    {8058, "Bump Fail Behavior"},
    {8059, "Sensor use start day"},
    {8062, "Power Off Password Protection"},
    {8021, "Enable User Password"},
    {8024, "User Password"},
    {8083, "Bump Test Function"},
    {8080, "Bump Test Time Limit(0-30days)"},
    {8081, "Bump Test Limit Display"},
    {8082, "Bump Test Limit Check"},
    {8029, "Bump Test Time(5-90sec)"},
    {8030, "Bump Test Threshold(10-50%)"},
    {8032, "Calibration Time(60-120sec) after Bump Test Failed"},
    {8031, "Calibration after Bump Test Failed"},
    {5648, "Gas"},
    {5650, "Warning"},
    {5651, "Alarm"},
    {5652, "STEL"},
    {5653, "TWA"},
    {5654, "Auto Cal."},
    {0, "Last Calibration Date"},
    {0, "Before Last Calibration"},
    {0, "After Last Calibration"},
    {0, "Last Bump Test Date"},
    {0, "Last Bump Test Result"},
    {0, "Last Bump Test Concentration"},
    {0, "ZERO"},
    {0, "SPAN"},
    {8044, "Confirmation Lamp"},
    {20013, "TWA/A-1H"},
    {8084, "Auto Awakening"},
    {8085, "Awakening Date Time"},
    {8086, "One Touch Cal. Time(0-120sec)"},
};

// Only 1 reads as ON; 0 and every other code, negative ones included, read as OFF.
QString onOff(qint16 v) {
    return v == 1 ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// 1 and 2 have their own texts; 0 and any other code fall through to Reset.
QString alarmPattern(qint16 v) {
    if (v == 1) return QStringLiteral("Latch");
    if (v == 2) return QStringLiteral("Latch + Reset");
    return QStringLiteral("Reset");
}

// Codes without a text are written as their number, so the row keeps its columns.
QString limitCheck(qint16 v) {
    switch (v) {
    case 0:
        return QStringLiteral("Confirm to use");
    case 1:
        return QStringLiteral("Can't use");
    case 2:
        return QStringLiteral("None");
    default:
        return QString::number(v);
    }
}

QString oxygenAlarm(qint16 v) {
    switch (v) {
    case 0:
        return QStringLiteral("L-H");
    case 1:
        return QStringLiteral("L-LL");
    case 2:
        return QStringLiteral("H-HH");
    default:
        return QString::number(v);
    }
}

QString actionText(qint16 action) {
    switch (action) {
    case 0:
        return QStringLiteral("Read");
    case 1:
        return QStringLiteral("Write");
    case 2:
        return QStringLiteral("WriteID");
    default:
        return QString::number(action);
    }
}

// Texts go in as they are; only one that holds the separator, a quote or a line break is quoted,
// so that a stray character in an instrument text cannot shift the columns of its row.
QString csvField(const QString& text, const QString& separator) {
    // Example: with the separator "," the text 5,0 is written as "5,0", and a"b becomes "a""b",
    // with the inner quote doubled.
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) {
    // The separator is taken once for the line, so every field is quoted against the same
    // separator it is joined with.
    const QString sep = SettingsRecordSeparator();
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << csvField(f, sep);
    // Each line ends in a single line feed, with no carriage return.
    return out.join(sep) + QLatin1Char('\n');
}

// Shows the error in a critical message box and returns false, so a caller can report and fail in
// one return statement.
bool reportError(const QString& error) {
    Messages().Message(error, LoadText(5011), MsgButtons::Ok, MsgIcon::Critical);
    return false;
}

// Appends the bytes whole or not at all: after a failed or short write (a full disk) the file is
// cut back to its former end, so no half row stays behind.
bool appendWhole(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Unbuffered mode passes each write straight to the file rather than through QFile's own
    // buffer, so a full disk shows in the result of write() inside this loop.
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered)) return reportError(file.errorString());
    // The size before writing is the point the file is cut back to; with Append, every write lands
    // after it.
    const qint64 before = file.size();
    qint64 written = 0;
    // write() may take fewer bytes than asked, so the loop carries on from where it stopped until
    // all the bytes are in.
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString error = file.errorString();
            // The error text is taken before resize(), which may set an error of its own.
            file.resize(before);
            return reportError(error);
        }
        written += n;
    }
    return true;
}

} // namespace

QString SettingsRecordPath(const QString& suffix, const QString& folder) {
    // The suffix names a file, never a folder.
    QString s = suffix;
    // Example: the suffix "a/b" gives KM17_Settingab.csv in the folder, and "..\x" gives
    // KM17_Setting..x.csv, never a path into another folder.
    s.remove(QLatin1Char('/'));
    s.remove(QLatin1Char('\\'));
    return QDir(folder).filePath(QStringLiteral("KM17_Setting") + s + QStringLiteral(".csv"));
}

QString SettingsRecordSeparator() {
    // Formatting 1.5 in the current locale reveals the decimal mark: "1.5" gives ",", while "1,5"
    // gives ";", so the separator is never the locale's decimal mark.
    return QLocale().toString(1.5).contains(QLatin1Char('.')) ? QStringLiteral(",") : QStringLiteral(";");
}

QStringList SettingsRecordHeader() {
    QStringList header;
    for (const HeaderText& h : Headers) {
        // Number 0 skips the lookup, and an empty lookup result also falls back to the English
        // text.
        const QString text = h.number != 0 ? LoadText(h.number) : QString();
        header << (text.isEmpty() ? QString::fromUtf8(h.english) : text);
    }
    return header;
}

QStringList SettingsRecordRow(const clsInstrument& r, qint16 action) {
    // One time is taken for the whole row, so both date columns come from the same moment.
    const DateTime now = Now();
    const QString model = r.ModelTyp();
    // Texts from the instrument or the user must not run as formulas in a spreadsheet.
    const auto text = [](const QString& t) { return SpreadsheetText(t); };
    QStringList row;
    // The instrument's date is the PC time minus the record's SysDateOffset. The ROM number is
    // padded and then cut to its last five characters: 42 gives "0000042" and then "00042". The
    // oxygen alarm column is filled only for model KN and holds "-" for any other model.
    row << actionText(action) << FormatFileDate(now) << FormatFileDate(now - r.SysDateOffset()) << text(model)
        << text(r.SpecNo()) << text(r.SerialNo())
        << (QStringLiteral("00000") + QString::number(r.RomNumber())).right(5) << text(r.SUM())
        << text(r.StationID()) << text(r.UserID()) << alarmPattern(r.AlarmMode())
        << alarmPattern(r.AlarmMode2()) << QString::number(r.CalLimit()) << onOff(r.DispCalLimit())
        << limitCheck(r.CalCheck()) << QString::number(r.Intervals()) << onOff(r.LogOverWrite())
        << (model == QLatin1String("KN") ? oxygenAlarm(r.AlarmO2()) : QStringLiteral("-"))
        << QString::number(r.LcdBackLight()) << QString::number(r.AIdata()) << QString::number(r.AJdata())
        << onOff(r.ABdata()) << onOff(r.AutoZero()) << onOff(r.DemandZero()) << onOff(r.SpanAllowance())
        << (r.BumpFailBehavior() == 1 ? QStringLiteral("Can Not Use") : QStringLiteral("None"))
        << text(r.SensorDate()) << onOff(r.PasswordProtect()) << onOff(r.UseUserPassword())
        << text(r.UserPassword2()) << onOff(r.BumpFunction()) << QString::number(r.BumpLimit())
        << onOff(r.DispBumpLimit()) << limitCheck(r.BumpCheck()) << QString::number(r.BumpTime())
        << QString::number(r.BumpThreshold()) << QString::number(r.BumpFailCalTime())
        << onOff(r.BumpFailAfter());
    // The gas columns describe gas 0 only.
    if (r.GasEnabled(0)) {
        const qint16 points = r.GasPoint(0);
        // Each value is formatted with the number of decimals that GasPoint(0) gives for the gas.
        const auto num5 = [points](float v) { return FormatField5(v, points); };
        row << text(r.GasName(0)) << num5(r.Warning(0)) << num5(r.Alarm(0)) << num5(r.Stel(0))
            << num5(r.Twa(0)) << num5(r.AutoCalib(0)) << FormatFileDate(r.CalibDate(0))
            << num5(r.CalibBefore(0)) << num5(r.CalibAfter(0)) << FormatFileDate(r.BumpDates(0))
            << num5(r.BumpResult(0)) << num5(r.BumpConcentration(0)) << FormatSingle(r.SZ(0))
            << FormatSingle(r.S1(0));
    } else {
        // Fourteen dash fields match the fourteen gas fields above, so a row without an enabled
        // gas stays aligned with the header.
        for (int i = 0; i < 14; ++i)
            row << QStringLiteral("-----");
    }
    // The TWA/A-1H column is filled only for model KR, from AK: 1 gives A-1H and any other value
    // gives TWA.
    row << onOff(r.Confirmation())
        << (model == QLatin1String("KR") ? (r.AK() == 1 ? QStringLiteral("A-1H") : QStringLiteral("TWA"))
                                         : QStringLiteral("-"))
        << onOff(r.JW()) << text(r.JH()) << QString::number(r.SE());
    // Counted field by field, the row has 57 entries, matching SettingsRecordColumns and the
    // header.
    return row;
}

bool WriteSettingsRecord(const clsInstrument& record, qint16 action, const QString& suffix,
                         const QString& folder) {
    // The row is built before the file is touched, so its date columns hold the moment of the
    // call.
    const QString path = SettingsRecordPath(suffix, folder);
    const QByteArray row = csvLine(SettingsRecordRow(record, action)).toUtf8();
    // The header is written only when the file does not exist yet; an existing file, even an empty
    // one, is appended to as it is.
    if (!QFile::exists(path) && !appendWhole(path, csvLine(SettingsRecordHeader()).toUtf8())) {
        // An empty file left by a failed header would never get one.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) QFile::remove(path);
        return false;
    }
    // If this append fails after a header was just written, the file keeps the header with no row
    // under it.
    return appendWhole(path, row);
}
