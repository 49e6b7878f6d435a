// Every setting that travels as one value of one command, described once: its code and record
// property, how it is read, written and checked on the wire, where it stands in the read list and
// the write order, how a settings file carries it, its limits, caption and models. The parser,
// the sequences, the settings files, the comparisons, the value checks and km17ctl are all made
// from these rows, so they cannot disagree. Commands with several fields stay named handlers
// beside it.
#pragma once

#include <QString>
#include <QVariant>
#include <vector>

class clsInstrument;
struct PropertyInfo;

namespace ValueChecks {

// How an edited setting is checked.
enum class SettingFormat { None, Range, List, SpecNo, Awakening, SensorDate, Password };
struct SettingRule {
    const char* property;
    SettingFormat format;
    int min = 0; // Range rows: inclusive limits
    int max = 0;
    const char* items = nullptr; // List rows: the English items, "|"-separated; position = value
    const char* model = nullptr; // only instruments of this model have the setting
    bool readOnly = false;
    int caption = 0; // text number of the factory grid's row caption
};

} // namespace ValueChecks

namespace SettingTable {

// A reply field: the test it must pass and the value it gives.
enum class ReadAs {
    Text,        // blanks trimmed
    Raw,         // as it stands
    SpecChoice,  // "0", "1" or "2", as it stands
    HexText,     // must be hexadecimal; kept as text
    Hex,         // 16-bit hexadecimal, 8000 to FFFF negative
    Dec,         // 16-bit decimal
    FlagChar,    // first character a digit; 1 when it is "1"
    HexFlagChar, // FlagChar after the hexadecimal test
};

// A written field, on the wire or in a settings file.
enum class WriteAs {
    None,   // not written
    Padded, // cut or filled with blanks to exactly width characters
    Cut,    // the first width characters (all when width is 0), not filled
    Dec,    // decimal digits
    Hex4,   // four hex digits, two's complement
    Hex2,   // the two lowest hex digits
    Hex,    // hex digits without padding
    Flag,   // "1" for non-zero, "0" for zero
};
struct Field {
    WriteAs as = WriteAs::None;
    int width = 0;
};

// What the reply to a write must show.
enum class ReplyCheck {
    Echo,       // the value written, compared in the read encoding
    EchoAsFlag, // the value written as "1" or "0"
    Ack,        // ACK, or the written fields echoed
    Action,     // the write sets something off; any reply but a refusal
};

// How a settings-file line's value is read back.
enum class FileReadAs { None, Trimmed, Raw, Dec, Hex };

inline constexpr int NoSlot = -1;

struct Row {
    const char* code;
    const char* property; // name in clsInstrument::Properties()
    ReadAs read;
    Field write;
    ReplyCheck reply;
    int readSlot;  // place in the read list, NoSlot when not read
    int writeStep; // place in the write order, 0 when never written
    Field file;    // settings-file field, WriteAs::None when not exported
    FileReadAs fileRead;
    int caption;                   // comparison caption, 0 when not compared
    ValueChecks::SettingRule rule; // format None: not edited
    int gridRow = 0;               // factory grid row, 0 when not shown
    const char* model = nullptr;   // only instruments of this model have the setting
    bool withPassword = false;     // the write names UserPassword2 after the value
};

const std::vector<Row>& Rows();
const Row* FindCode(const QString& code);
const Row* FindProperty(const QString& name);

// The record property of a row.
const PropertyInfo& Property(const Row& row);
QVariant Value(const Row& row, const clsInstrument& record);
bool Changed(const Row& row, const clsInstrument& record);
void LowerFlag(const Row& row, clsInstrument& record);
// False when the record's model does not have the setting.
bool AppliesTo(const Row& row, const clsInstrument& record);

// A text sent as it stands, with control characters blanked: they would break the frame or line.
QString Plain(const QString& text);
// One field of a row's value in the given form.
QString Encode(const Field& field, const QVariant& value);
// The fields a row writes: the value, and the password where the row names it.
QString WriteFields(const Row& row, const Field& field, const clsInstrument& record);

// Read-list entries of the commands with several fields, and their write steps' places.
struct NamedPlace {
    const char* code;
    int readSlot;
    int writeStep;
};
const std::vector<NamedPlace>& NamedPlaces();
// The write step of a named command; std::logic_error for a code that has none.
int NamedStep(const char* code);

} // namespace SettingTable
