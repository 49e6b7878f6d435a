/*
 * Turns a text number into display text. The text table wins whenever it holds a non-empty entry
 * for the number; otherwise the English wording kept here is used. The dialog's labels, buttons
 * and messages all get their wording through FsText, and the arguments go to the same expansion
 * either way.
 */
#include "factory/factory_texts.h"

#include "model/text_table.h"

#include <QHash>

namespace {
// Built once on first use and shared afterwards, keyed by the fs_text numbers.
const QHash<int, QString>& fallbacks() {
    static const QHash<int, QString> table{
        {fs_text::Ok, QStringLiteral("OK")},
        {fs_text::Cancel, QStringLiteral("Cancel")},
        {fs_text::Caption, QStringLiteral("17-Series Factory Setting")},
        {fs_text::ExportButton, QStringLiteral("Export     csv file")},
        {fs_text::ImportButton, QStringLiteral("Import    csv file")},
        {fs_text::StationList, QStringLiteral("Station List")},
        {fs_text::GasTable, QStringLiteral("HC Gas Table")},
        {fs_text::ImproperData, QStringLiteral("Improper data found  ( ~1 )")},
        {fs_text::ProgramTitle, QStringLiteral("17-Series - Setup Program")},
        {fs_text::ExportComplete, QStringLiteral("Export Complete")},
        {fs_text::SpecNo, QStringLiteral("Spec No")},
        {fs_text::CalTimeLimit, QStringLiteral("Calibration Time Limit(1-365days)")},
        {fs_text::Reset, QStringLiteral("Reset")},
        {fs_text::Latch, QStringLiteral("Latch")},
        {fs_text::ConfirmToUse, QStringLiteral("Confirm to use")},
        {fs_text::CantUse, QStringLiteral("Can't use")},
        {fs_text::None, QStringLiteral("None")},
        {fs_text::CanNotUse, QStringLiteral("Can Not Use")},
        {fs_text::LeftSpace, QStringLiteral("(Left space ~1)")},
        {fs_text::StationNote,
         QStringLiteral("The station list is kept in this program's files and in the CSV export. No command "
                        "writes it to the 17-Series: Update does not send it.")},
        {fs_text::WriteFailed, QStringLiteral("The file could not be written: ~1")},
        {fs_text::Twa, QStringLiteral("TWA")},
        {fs_text::A1H, QStringLiteral("A-1H")},
    };
    return table;
}
} // namespace

// A number with neither a table entry nor a fallback gives an empty string, not an error.
QString FsText(int number, const QStringList& args) {
    // An entry that exists but is empty counts as missing, so the English fallback is used for it.
    if (!RawText(number).isEmpty()) return LoadText(number, args);
    const auto it = fallbacks().constFind(number);
    return it == fallbacks().constEnd() ? QString() : ExpandText(*it, args);
}
