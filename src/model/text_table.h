// Every user-visible text is looked up by number, so the program speaks English or Japanese
// from one table (resources/texts.tsv) without any text written into the windows.
#pragma once

#include <QString>
#include <QStringList>
#include <concepts>
#include <type_traits>

// Expands the table's escapes: "~C"/"~c" gives CR LF, "~T"/"~t" a TAB, "~" + digit n the n-th
// argument counted from 1 ("~1" is args[0]; "~0" and missing arguments give nothing), and "~"
// with any other character, or alone at the end, is dropped. Arguments are inserted as they
// stand: escapes inside an argument are not expanded.
QString ExpandText(const QString& text, const QStringList& args = {});

// The text with the given number in the active language, escapes expanded; empty when the
// number is not in the table.
QString LoadText(int number, const QStringList& args = {});

// The raw table entry (escapes not expanded); empty when unknown.
QString RawText(int number);

// "EN" or "JP". Taken from KM17_LANG (EN or JP) when set, otherwise from the system's
// user-interface language: Japanese gives "JP", anything else "EN".
QString TextLanguage();
// Forces the language ("EN" or "JP", any letter case); any other value, including an empty
// one, returns to the automatic choice.
void SetTextLanguage(const QString& language);

namespace text_table_detail {
inline QString ToArg(const QString& value) {
    return value;
}
inline QString ToArg(const char* value) {
    return QString::fromUtf8(value);
}
inline QString ToArg(QChar value) {
    return QString(value);
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) QString ToArg(T value) {
    return QString::number(value);
}
// Shown numbers use the system's decimal separator.
QString ToArg(double value);
template <typename T>
concept TextArg = requires(const T& value) {
    { ToArg(value) } -> std::same_as<QString>;
};
} // namespace text_table_detail

// LoadText(5412, count), LoadText(5570, date, elapsed): each argument a text or a number.
template <text_table_detail::TextArg... Args>
requires(sizeof...(Args) > 0) QString LoadText(int number, const Args&... args) {
    return LoadText(number, QStringList{text_table_detail::ToArg(args)...});
}
