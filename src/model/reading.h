// Value rules shared by the link, the grids, the files and the screens: how a reading becomes
// text (status codes included), how instrument texts become values, the five-character numeric
// field of commands and files, gas captions and the 18-character gas descriptor.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class clsInstrument;

// The no-data marker of the record: a gas value that has not been read.
inline constexpr float NoDataValue = -101.0f;

// True when the value is one of the status codes (exact comparison, never a range).
bool IsStatusCode(float value);

// Display text of a reading: the status text for a status code, else the number with 1, 2 or 3
// decimals (any other count gives none) and the default locale's decimal separator.
QString FormatReading(float value, qint16 decimals);

// A reply field as a reading: a number ('.' as decimal point under any locale), else a status
// word by its first three letters ("OVE", "WAR", "ALR", "STE", "TWA", "NOR"), else -101.
float ParseReading(const QString& text);

// A live-reading field: a number, else the status code whose text it is exactly ("OVER",
// "*****", "Fail(Sen.)"; the negative code where two share a text), else ParseReading's word
// rule. Text never becomes a number, so an over-range gas is not shown as the last value or 0.
float ParseLiveReading(const QString& text);

// The value rounded to a multiple of step (quotient ties to even). A negative value or a zero
// step gives 0. Throws std::overflow_error when the quotient falls outside -32768..32767.
float RoundToDigit(float value, float step);

// The five-character numeric field of command lines and files: right-aligned, '.' as decimal
// point whatever the locale, "*****" for a negative value and for one that does not fit.
QString FormatField5(float value, qint16 decimals);

// "#0" for 0 decimals, "#0.0" .. "#0.000000000" for 1..9, empty (general form) otherwise.
QString DecimalPattern(qint16 decimals);

// Formats with a DecimalPattern text under the default locale: at least one digit before the
// separator, exactly the pattern's decimals after it, rounded half away from zero. An empty or
// unknown pattern gives the shortest text that reads back as the same value.
QString FormatPattern(double value, const QString& pattern);
QString FormatPattern(float value, const QString& pattern);

// Characters after the first '.', 0 without one.
qint16 CountDecimals(const QString& text);

// Gas caption such as "CH4(100%LEL)" or "H2S(ppm)"; "----(---)" for a gas without a name.
QString GasLabel(const clsInstrument& record, qint16 gasIndex);
QString GasLabelText(const QString& name, const QString& unit, float fullScale, qint16 decimals);

// Fills the gas fields of one slot from an 18-character descriptor (18 '*' for no gas). Throws
// std::invalid_argument, changing nothing, when the full-scale or resolution column is not a number.
void ParseGasDescriptor(const QString& descriptor, clsInstrument& record, qint16 gasIndex);

// Eight hex digits, most significant byte first, as an IEEE single. Throws std::invalid_argument
// for fewer than eight characters or a non-hex digit among the first eight.
float HexToSingle(const QString& text);

// Position of a data-log interval in the main window's list 10, 20, 30, 60, 180, 300, 600;
// any interval not in the list shows as 300.
qint16 IntervalListIndex(qint16 seconds);

// 0 for KM, 1 for KN, 2 for a KR with an H2S sensor, 3 for any other KR, -1 otherwise.
qint16 SensorType(const clsInstrument& record);

// Writes count bytes of 0xFF from the start of the file, creating it if missing and keeping any
// longer tail. False when the file cannot be opened or written.
bool CreateBlankImage(const QString& path, qint32 count);

// The number rule of the program: the trimmed text must parse completely as an optionally signed
// decimal number with an optional exponent; '.' or the locale's decimal separator is the point,
// group separators are refused. Empty text, infinities, NaN and values beyond the float range
// give nothing.
std::optional<double> ParseDecimal(const QString& text);
