// Export and import of settings files.
#include "records/settings_file.h"

#include "model/instrument.h"
#include "model/messages.h"
#include "model/reading.h"
#include "model/setting_table.h"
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
#include <map>
#include <stdexcept>

namespace {

using SettingTable::Encode;
using SettingTable::Field;
using SettingTable::WriteAs;

// Numeric fields go through FormatField5 with the record's channel-0 GasPoint.
QString num5(const clsInstrument& r, float v) {
    return FormatField5(v, r.GasPoint(0));
}

// Each field, the last included, is followed by a comma, and the line ends in CR LF. For example,
// line("A1", {"x"}) gives "A1,W,x," then CR LF.
QString line(const char* code, const QStringList& fields) {
    QString out = QString::fromLatin1(code) + QStringLiteral(",W,");
    for (const QString& f : fields)
        out += f + QLatin1Char(',');
    return out + QStringLiteral("\r\n");
}

// Lines in the write order; the alarm points and the calibration gas stand together.
QString exportText(const clsInstrument& r) {
    // Keyed by write step, with equal steps kept in insertion order. The A1 entry holds five
    // lines, so A2, AS, AW and SA are written right after A1, whatever their own steps.
    std::multimap<int, QString> lines;
    // A disabled gas is written as 18 '*' in place of the descriptor.
    lines.emplace(SettingTable::NamedStep("GJ"),
                  line("GJ", {r.GasEnabled(0)
                                  ? Encode({WriteAs::Padded, 4}, r.GasName(0)) + num5(r, r.GasFullScale(0)) +
                                        num5(r, r.GasDesit(0)) + Encode({WriteAs::Padded, 4}, r.GasUnit(0))
                                  : QString(18, QLatin1Char('*'))}));
    const auto hex2 = [](qint16 v) { return Encode({WriteAs::Hex2}, QVariant::fromValue(v)); };
    // Fields 2 to 4 are hexadecimal and field 5 is decimal, the layout importBU reads in its newer
    // form.
    lines.emplace(SettingTable::NamedStep("BU"),
                  line("BU", {hex2(r.BumpTime()), hex2(r.BumpThreshold()), hex2(r.BumpFailCalTime()),
                              QString::number(r.BumpFailAfter())}));
    lines.emplace(SettingTable::NamedStep("A1"),
                  line("A1", {num5(r, r.Warning(0))}) + line("A2", {num5(r, r.Alarm(0))}) +
                      line("AS", {num5(r, r.Stel(0))}) + line("AW", {num5(r, r.Twa(0))}) +
                      line("SA", {num5(r, r.AutoCalib(0))}));
    lines.emplace(SettingTable::NamedStep("MP"),
                  line("MP", {QString::number(r.UseUserPassword()), SettingTable::Plain(r.UserPassword2())}));
    // Table rows without a file form, or not applying to this record, are left out. WriteFields
    // returns comma-joined text, which is split back into fields for line().
    for (const SettingTable::Row& row : SettingTable::Rows()) {
        if (row.file.as == WriteAs::None || !SettingTable::AppliesTo(row, r)) continue;
        lines.emplace(row.writeStep,
                      line(row.code, SettingTable::WriteFields(row, row.file, r).split(QLatin1Char(','))));
    }
    QString out;
    for (const auto& [step, text] : lines)
        out += text;
    return out;
}

// Fields of one settings line, bounded by what the line holds.
class Line {
public:
    // Holds a reference to the token, so a Line is valid only while the token keeps the same
    // source. Field 0 is the key and field 1 is not read, so values start at field 2.
    explicit Line(const clsToken& token)
        : m_token(token) {}
    int count() const { return m_token.TokenCount(); }
    // A text field the line does not have is empty.
    QString text(int i) const { return i < count() ? m_token.Tokens(qint16(i)) : QString(); }
    // A numeric field the line does not have is an error, like one that is not a number.
    QString value(int i) const {
        // This exception, like those of the parsers, makes ImportSettingsFile return false.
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

// While ImportSettingsFile has set a list, warnings are appended to it. Otherwise each warning
// opens its own message box at once.
void warn(const QString& text) {
    if (collectedWarnings)
        collectedWarnings->append(text);
    else
        Messages().Message(text, LoadText(5011), MsgButtons::Ok, MsgIcon::None);
}

using Handler = std::function<void(const Line&, clsInstrument&)>;

void importBU(const Line& l, clsInstrument& r) {
    qint16 time, threshold, failCalTime;
    // A field 4 of exactly three characters selects the older form, in which fields 2 to 4 are
    // decimal. For example, "BU,W,030,050,010,3," is read as decimal.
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
    // Every field is parsed before any setter runs, so a bad field leaves all four bump values as
    // they were.
    r.setBumpTime(time);
    r.setBumpThreshold(threshold);
    r.setBumpFailCalTime(failCalTime);
    r.setBumpFailAfter(failAfter);
}

void importGJ(const Line& l, clsInstrument& r) {
    ParseGasDescriptor(l.value(2), r, 0);
    const QString gas = r.GasName(0);
    // The gas decides the model type: O2 gives KN, H2S and CO give KR, and any other gas gives KM.
    if (gas == QLatin1String("O2"))
        r.setModelTyp(QStringLiteral("KN"));
    else if (gas == QLatin1String("H2S") || gas == QLatin1String("CO"))
        r.setModelTyp(QStringLiteral("KR"));
    else
        r.setModelTyp(QStringLiteral("KM"));
}

void importSettingRow(const SettingTable::Row& row, const Line& l, clsInstrument& r) {
    QVariant value;
    // The value is always field 2. A missing text field reads as empty, while a missing Dec or Hex
    // field throws.
    switch (row.fileRead) {
    case SettingTable::FileReadAs::None:
        return;
    case SettingTable::FileReadAs::Trimmed:
        value = l.text(2).trimmed();
        break;
    case SettingTable::FileReadAs::Raw:
        value = l.text(2);
        break;
    // Chooses the folder the programs work in. ChooseProgramFolder decides only from the places it
    // is handed. ProgramFolder fills those places from the running process and creates the chosen
    // data folder.
    case SettingTable::FileReadAs::Dec:
        value = QVariant::fromValue(l.dec(2));
        break;
    case SettingTable::FileReadAs::Hex:
        value = QVariant::fromValue(l.hex(2));
        break;
    }
    SettingTable::Property(row).set(r, 0, value);
}

const QHash<QString, Handler>& handlers() {
    using R = clsInstrument;
    // Built once, on first use. Table rows are inserted after the named keys and QHash::insert
    // replaces, so a row whose code equals a named key takes that key's place. The lambdas hold a
    // reference to the row, so the rows must outlive the table.
    static const QHash<QString, Handler> table = [] {
        QHash<QString, Handler> t{
            {"GJ", importGJ},
            {"BU", importBU},
            {"A1", [](const Line& l, R& r) { r.setWarning(0, l.reading(2)); }},
            {"A2", [](const Line& l, R& r) { r.setAlarm(0, l.reading(2)); }},
            {"AS", [](const Line& l, R& r) { r.setStel(0, l.reading(2)); }},
            {"AW", [](const Line& l, R& r) { r.setTwa(0, l.reading(2)); }},
            {"SA", [](const Line& l, R& r) { r.setAutoCalib(0, l.reading(2)); }},
            {"MP",
             [](const Line& l, R& r) {
                 // An MP line with fewer than four fields is skipped without a warning rather than
                 // treated as an error.
                 if (l.count() < 4) return;
                 const qint16 use = l.dec(2);
                 r.setUseUserPassword(use);
                 r.setUserPassword2(l.text(3));
             }},
        };
        for (const SettingTable::Row& row : SettingTable::Rows())
            if (row.fileRead != SettingTable::FileReadAs::None)
                t.insert(QLatin1String(row.code),
                         [&row](const Line& l, R& r) { importSettingRow(row, l, r); });
        return t;
    }();
    return table;
}

} // namespace

bool ExportSettingsFile(const clsInstrument& record, const QString& path, QString* error) {
    // The text is written as UTF-8, with the CR LF line ends that line() gives.
    return ReplaceFileContents(path, exportText(record).toUtf8(), error);
}

bool ImportSettingsFile(clsInstrument& record, const QString& path, QStringList* warnings) {
    // A FIFO or device would block the reading or never end.
    if (!NotARegularFile(path).isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Anything over MaxSettingsFileSize is refused before it is read.
    if (file.size() > MaxSettingsFileSize) return false;
    const QByteArray bytes = file.readAll();
    // A NUL byte never occurs in a text file: this is not a settings file, and reading it line by
    // line would only raise one unknown-key message after another.
    if (bytes.contains('\0')) return false;

    // The tokenizer is cleared, then set to split on commas only, with ';' starting a comment.
    clsToken token;
    token.ClearComments();
    token.ClearDelimiters();
    token.ClearStrings();
    token.AddDelimiters(QStringLiteral(","));
    token.AddComments(QStringLiteral(";"));
    const auto& table = handlers();
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Warnings of this import go to the caller's list. The scope guard puts the null back on every
    // exit, the exception path included, so later warnings open boxes again.
    collectedWarnings = warnings;
    const auto restore = qScopeGuard([] { collectedWarnings = nullptr; });
    try {
        for (QString text : lines) {
            // Lines are split at LF. Dropping a trailing CR lets CR LF files, as
            // ExportSettingsFile writes them, read the same way.
            if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
            token.setSource(text);
            const Line line(token);
            // Empty and comment-only lines carry no key.
            if (line.count() == 0) continue;
            // Keys match regardless of case, because the table keys are upper case.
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
    // Clearing first leaves raised only the change flags the file sets, and CompareMaster uses
    // those flags as its defined test. ImportFlag stays 0 when the load fails, so a failed load
    // reads as no master.
    master.ClearDatas();
    master.setImportFlag(0);
    if (!ImportSettingsFile(master, path, warnings)) return false;
    master.setImportFlag(-1);
    return true;
}
