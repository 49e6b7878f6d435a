// Texts from the instrument or the user go into CSV files that people open in spreadsheets. A text
// that begins like a formula would be run there; written with a leading apostrophe it shows as the
// text it is, and reading our own files back takes the apostrophe off again.
#pragma once

#include <QString>

// The text as a CSV field should hold it: "=1+1" becomes "'=1+1"; other texts stay as they are.
QString SpreadsheetText(const QString& text);
// The reverse, for reading our own files: "'=1+1" gives "=1+1"; other texts stay as they are.
QString FromSpreadsheetText(const QString& field);
