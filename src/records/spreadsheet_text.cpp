#include "records/spreadsheet_text.h"

namespace {
// A formula character, after any apostrophes: such a text gets one more apostrophe in front, so
// that a text that really begins with an apostrophe comes back unchanged too.
bool NeedsMark(QStringView text) {
    while (text.startsWith(u'\''))
        text = text.mid(1);
    return !text.isEmpty() && QStringView(u"=+-@").contains(text.front());
}
} // namespace

QString SpreadsheetText(const QString& text) {
    return NeedsMark(text) ? QLatin1Char('\'') + text : text;
}

QString FromSpreadsheetText(const QString& field) {
    return field.startsWith(QLatin1Char('\'')) && NeedsMark(QStringView(field).mid(1)) ? field.mid(1) : field;
}
