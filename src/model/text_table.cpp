// Loads the numbered text table once from the resource and expands its escapes.
#include "model/text_table.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QtGlobal>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void InitTextResource() {
    // Registers the compiled resource that holds texts.tsv, so the ":/texts" path opens. ReadTable
    // calls it before every read.
    Q_INIT_RESOURCE(texts);
}

namespace {

enum class Language { Automatic, English, Japanese };

struct Entry {
    QString english;
    QString japanese;
};

// Set only by SetTextLanguage. Any value other than Automatic overrides the system choice.
Language g_forced = Language::Automatic;
// Caches SystemLanguage's answer. SetTextLanguage puts it back to Automatic, so the next lookup
// reads KM17_LANG and the locale again.
Language g_system = Language::Automatic; // resolved on first use

using Table = QHash<int, Entry>;

// Each line must have exactly three tab-separated fields: number, English, Japanese. A missing
// resource gives an empty table, so every lookup returns empty text.
Table ReadTable() {
    InitTextResource();
    Table table;
    QFile file(QStringLiteral(":/texts/texts.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("text table resource is missing");
        return table;
    }
    const QString content = QString::fromUtf8(file.readAll());
    const QStringList lines = content.split(QLatin1Char('\n'));
    // Splitting on LF and then chopping a trailing CR lets both LF and CR LF files load the same.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok = false;
        const int number = fields.value(0).toInt(&ok);
        // The header line and blank lines carry no number.
        if (!ok || fields.size() != 3) continue;
        // The first line with a given number wins, and later duplicates are ignored.
        if (!table.contains(number)) table.insert(number, Entry{fields[1], fields[2]});
    }
    return table;
}

const Table& TheTable() {
    // A function-local static, so the file is read only once, on the first lookup.
    static const Table table = ReadTable();
    return table;
}

// KM17_LANG is trimmed and upper-cased, so " jp" also counts. Only the first UI language is
// tested: {"en-US", "ja-JP"} gives English.
Language SystemLanguage() {
    const QString forced = qEnvironmentVariable("KM17_LANG").trimmed().toUpper();
    if (forced == QLatin1String("EN")) return Language::English;
    if (forced == QLatin1String("JP")) return Language::Japanese;
    const QStringList ui = QLocale::system().uiLanguages();
    if (!ui.isEmpty() && ui.first().startsWith(QLatin1String("ja"), Qt::CaseInsensitive))
        return Language::Japanese;
    return Language::English;
}

Language ActiveLanguage() {
    if (g_forced != Language::Automatic) return g_forced;
    if (g_system == Language::Automatic) g_system = SystemLanguage();
    return g_system;
}

} // namespace

namespace text_table_detail {
// Shortest form with the default locale's separator: 2.5 gives "2.5", or "2,5" where the separator
// is a comma.
QString ToArg(double value) {
    return QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}
} // namespace text_table_detail

// "~1 of ~2~C" with {"3", "5"} gives "3 of 5\r\n". For an unknown code such as "~x", both
// characters are left out.
QString ExpandText(const QString& text, const QStringList& args) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('~')) {
            out += c;
            continue;
        }
        // A "~" that is the last character ends the text without output.
        if (++i >= text.size()) break;
        const QChar code = text.at(i);
        if (code == QLatin1Char('C') || code == QLatin1Char('c')) {
            out += QLatin1String("\r\n");
        } else if (code == QLatin1Char('T') || code == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (code >= QLatin1Char('0') && code <= QLatin1Char('9')) {
            const int n = code.unicode() - '0';
            // QStringList::value gives empty text for a missing argument. "~0" is skipped by the n
            // >= 1 test.
            if (n >= 1) out += args.value(n - 1);
        }
    }
    return out;
}

QString RawText(int number) {
    const Table& table = TheTable();
    const auto it = table.constFind(number);
    if (it == table.constEnd()) return {};
    // The language is chosen on each call, so a SetTextLanguage call affects the very next lookup.
    return ActiveLanguage() == Language::Japanese ? it->japanese : it->english;
}

QString LoadText(int number, const QStringList& args) {
    return ExpandText(RawText(number), args);
}

QString TextLanguage() {
    return ActiveLanguage() == Language::Japanese ? QStringLiteral("JP") : QStringLiteral("EN");
}

void SetTextLanguage(const QString& language) {
    const QString code = language.trimmed().toUpper();
    if (code == QLatin1String("EN"))
        g_forced = Language::English;
    else if (code == QLatin1String("JP"))
        g_forced = Language::Japanese;
    else
        g_forced = Language::Automatic;
    // Resetting the cache makes a later return to Automatic re-read the environment and the
    // locale.
    g_system = Language::Automatic;
}
