#include "factory/station_file.h"

#include "model/token.h"
#include "model/validators.h"
#include "records/file_replace.h"
#include "records/spreadsheet_text.h"

#include <QFile>
#include <QLocale>
#include <stdexcept>

namespace {
// Far beyond any station line; a longer line is not a station file.
constexpr qint64 MaxLineBytes = 4096;
} // namespace

QChar StationListSeparator() {
    return QLocale().decimalPoint() == QLatin1String(".") ? QLatin1Char(',') : QLatin1Char(';');
}

bool IsStationText(const QString& text) {
    return text.size() <= 16 && IsNameText(text);
}

bool WriteStationFile(const QString& path, const QStringList& names, QString* error) {
    const QString separator = StationListSeparator();
    QByteArray bytes;
    for (int i = 0; i < names.size(); ++i)
        bytes += (QString::number(i + 1) + separator + SpreadsheetText(names.at(i)) + QLatin1String("\r\n"))
                     .toLocal8Bit();
    return ReplaceFileContents(path, bytes, error);
}

QStringList ReadStationFile(const QString& path) {
    // A FIFO or device would block the reading or never end.
    if (!NotARegularFile(path).isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ReadStationLines(file);
}

QStringList ReadStationLines(QIODevice& file) {
    QStringList names;

    const QString separator = StationListSeparator();
    clsToken token;
    token.ClearComments();
    token.ClearDelimiters();
    token.ClearStrings();
    token.AddDelimiters(separator);
    token.AddDelimiters(QStringLiteral("\t"));

    while (names.size() < StationFileLines && !file.atEnd()) {
        QByteArray line = file.readLine(MaxLineBytes + 1);
        if (line.isEmpty()) break;                        // nothing more could be read
        if (!line.endsWith('\n') && !file.atEnd()) break; // over-long line
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        try {
            token.setSource(QString::fromLocal8Bit(line));
        } catch (const std::out_of_range&) {
            break; // more fields than the splitter holds
        }
        // Tokens above TokenCount still hold an earlier line's fields; never read them.
        QString name;
        for (int i = 1; i < token.TokenCount(); ++i)
            name += (i > 1 ? separator : QString()) + token.Tokens(qint16(i));
        names.append(FromSpreadsheetText(name));
    }
    return names;
}
