// Text numbers of the factory settings dialog, in one place, with the English wording kept as a
// fallback so the dialog stays usable while the text table lacks an entry.
#pragma once

#include <QString>
#include <QStringList>

namespace fs_text {
inline constexpr int Ok = 7010;
inline constexpr int Cancel = 7011;
inline constexpr int Caption = 9201;        // "17-Series Factory Setting"
inline constexpr int ExportButton = 9202;   // "Export     csv file"
inline constexpr int ImportButton = 9203;   // "Import    csv file"
inline constexpr int StationList = 9204;    // "Station List"
inline constexpr int GasTable = 9205;       // "HC Gas Table"
inline constexpr int ImproperData = 9206;   // "Improper data found  ( ~1 )"
inline constexpr int ProgramTitle = 9207;   // "17-Series - Setup Program"
inline constexpr int ExportComplete = 9208; // "Export Complete"
inline constexpr int SpecNo = 9209;         // "Spec No"
inline constexpr int CalTimeLimit = 9210;   // "Calibration Time Limit(1-365days)"
inline constexpr int Reset = 9211;          // "Reset"
inline constexpr int Latch = 9212;          // "Latch"
inline constexpr int ConfirmToUse = 9213;   // "Confirm to use"
inline constexpr int CantUse = 9214;        // "Can't use"
inline constexpr int None = 9215;           // "None"
inline constexpr int CanNotUse = 9216;      // "Can Not Use"
inline constexpr int LeftSpace = 9217;      // "(Left space ~1)"
inline constexpr int StationNote = 9218;    // "The station list is kept in this program's files ..."
inline constexpr int WriteFailed = 5234;    // "The file could not be written: ~1"
inline constexpr int Twa = 5653;            // "TWA"
inline constexpr int A1H = 20012;           // "A-1H"
} // namespace fs_text

// LoadText, or the English fallback when the table has no such number.
QString FsText(int number, const QStringList& args = {});
