// The rows. Adding a setting that is one value of one command is one row here (and its caption
// in the text table when it is shown).
#include "model/setting_table.h"

#include "model/instrument.h"

#include <QHash>
#include <stdexcept>

namespace SettingTable {
namespace {

using R = ReadAs;
using W = WriteAs;
using C = ReplyCheck;
using F = FileReadAs;
using ValueChecks::SettingFormat;
using ValueChecks::SettingRule;

// Shorthands for the wire and file columns: Pad fills to a fixed width with spaces, Cut truncates
// to its width, and Whole relies on the default Field width, by which Encode cuts only when it is
// positive.
constexpr Field None{};
constexpr Field Dec{W::Dec};
constexpr Field Hex{W::Hex};
constexpr Field Hex2{W::Hex2};
constexpr Field Hex4{W::Hex4};
constexpr Field Flag{W::Flag};
constexpr Field Whole{W::Cut};
constexpr Field Pad(int width) {
    return {W::Padded, width};
}
constexpr Field Cut(int width) {
    return {W::Cut, width};
}

// Choice texts are '|'-separated items for the List rule.
constexpr const char* OffOn = "Off|On";
constexpr const char* ResetLatch = "Reset|Latch";
constexpr const char* CheckModes = "Confirm to use|Can't use|None";

// Check-rule shorthands: Range carries min, max and an optional caption number, List its item
// text, and Format a format with an optional read-only flag and caption.
constexpr SettingRule Unchecked{nullptr, SettingFormat::None};
constexpr SettingRule Range(int min, int max, int caption = 0) {
    return {nullptr, SettingFormat::Range, min, max, nullptr, nullptr, false, caption};
}
constexpr SettingRule List(const char* items) {
    return {nullptr, SettingFormat::List, 0, 0, items};
}
constexpr SettingRule Format(SettingFormat format, bool readOnly = false, int caption = 0) {
    return {nullptr, format, 0, 0, nullptr, nullptr, readOnly, caption};
}

constexpr int SpecNoCaption = 9209;       // "Spec No"
constexpr int CalTimeLimitCaption = 9210; // "Calibration Time Limit(1-365days)"

// Columns: code, property, read, wire write, reply check, read slot, write step, file field,
// file read, comparison caption, check rule, grid row, model, password follows.
const std::vector<Row>& rows() {
    // Built once on first call and never changed, so the Row addresses kept by index() stay valid
    // for the life of the process.
    static const std::vector<Row> table{
        {"IN", "SerialNo", R::Text, Pad(20), C::Echo, 3, 4, Pad(20), F::Trimmed, 5608, Unchecked},
        {"HN", "DummySerial", R::Text, Pad(20), C::Echo, 4, 5, None, F::Trimmed, 8003, Unchecked},
        {"XS", "StationID", R::Text, Pad(16), C::Ack, 2, 3, Pad(16), F::Trimmed, 5609, Unchecked},
        {"XZ", "UserID", R::Text, Pad(16), C::Echo, 1, 2, Pad(16), F::Trimmed, 5610, Unchecked},
        {"BS", "SpecNo", R::Text, Pad(10), C::Echo, 35, 1, Pad(10), F::Trimmed, 0,
         Format(SettingFormat::SpecNo, true, SpecNoCaption), 1},
        {"UJ", "SpecType", R::SpecChoice, Whole, C::Echo, 37, 32, Whole, F::Raw, 8015, Unchecked},
        {"JH", "JH", R::Raw, Cut(10), C::Echo, 50, 26, Whole, F::Raw, 8085, Format(SettingFormat::Awakening),
         5},
        {"PS", "SensorDate", R::HexText, Whole, C::Echo, 36, 37, Whole, F::Raw, 8059,
         Format(SettingFormat::SensorDate), 25},
        {"AP", "AlarmMode", R::Hex, Dec, C::Echo, 6, 7, Dec, F::Dec, 8004, List(ResetLatch), 2},
        {"AU", "AlarmMode2", R::Hex, Dec, C::Echo, 7, 8, Dec, F::Dec, 9101, List(ResetLatch), 3},
        {"AI", "AIdata", R::Hex, Hex2, C::Echo, 13, 15, Hex4, F::Hex, 9102, Unchecked},
        {"AJ", "AJdata", R::Hex, Hex2, C::Echo, 14, 16, Hex4, F::Hex, 9103, Unchecked},
        {"AB", "ABdata", R::Hex, Hex, C::Echo, 32, 17, Hex, F::Hex, 9104, List(OffOn), 7},
        {"SC", "CalLimit", R::Hex, Hex4, C::Echo, 12, 10, Hex4, F::Hex, 5655,
         Range(1, 365, CalTimeLimitCaption), 9},
        {"XP", "Intervals", R::Hex, Hex4, C::Echo, 8, 31, Hex4, F::Hex, 5223, Unchecked},
        {"BK", "BumpLimit", R::Hex, Hex4, C::Echo, 43, 20, Hex4, F::Hex, 8080, Range(0, 30), 13},
        {"SE", "SE", R::Hex, Hex2, C::Echo, 51, 27, Hex2, F::Hex, 8086, Range(0, 120), 6},
        {"RA", "RA", R::Hex, None, C::Action, 52, 0, None, F::None, 0, Unchecked},
        // Written in decimal and read in hexadecimal by the instrument; the file keeps hexadecimal
        // both ways so that 10 does not come back as 16.
        {"XB", "Confirmation", R::Hex, Dec, C::Echo, 31, 12, Hex, F::Hex, 8044, List(OffOn), 29},
        {"PN", "SpanAllowance", R::Hex, Dec, C::Echo, 33, 35, Hex, F::Hex, 8057, List(OffOn), 23},
        {"PM", "BumpFailBehavior", R::Hex, Dec, C::Echo, 34, 36, Hex, F::Hex, 8058, List("None|Can Not Use"),
         24},
        {"XT", "LcdBackLight", R::Hex, Hex4, C::Echo, 17, 14, Hex4, F::Hex, 8023, Range(1, 255), 16},
        {"SD", "DispCalLimit", R::Dec, Flag, C::EchoAsFlag, 10, 9, Flag, F::Dec, 8010, List(OffOn), 10},
        {"SM", "CalCheck", R::Dec, Dec, C::Echo, 11, 11, Dec, F::Dec, 8011, List(CheckModes), 11},
        {"BL", "BumpCheck", R::Dec, Dec, C::Echo, 44, 21, Dec, F::Dec, 8082, List(CheckModes), 15},
        {"BV", "BumpFunction", R::Dec, Dec, C::Echo, 47, 18, Flag, F::Dec, 8083, List(OffOn), 12},
        {"AK", "AK", R::Dec, Dec, C::Echo, 48, 24, Dec, F::Dec, 20013, List("TWA|A-1H"), 31, "KR"},
        {"JW", "JW", R::Dec, Dec, C::Echo, 49, 25, Dec, F::Dec, 8084, List(OffOn), 4},
        {"XW", "LogOverWrite", R::Dec, Dec, C::Echo, 16, 13, Dec, F::Dec, 8009, List(OffOn), 8},
        {"UQ", "autoBackLight", R::Dec, None, C::Echo, NoSlot, 0, None, F::None, 0, Unchecked},
        {"AT", "AlarmO2", R::Dec, Dec, C::Echo, 29, 23, Dec, F::Dec, 8022, List("L-H|L-LL|H-HH"), 30, "KN"},
        {"BJ", "DispBumpLimit", R::FlagChar, Dec, C::EchoAsFlag, 42, 19, Flag, F::Dec, 8081, List(OffOn), 14},
        {"PG", "PasswordProtect", R::HexFlagChar, Dec, C::EchoAsFlag, 30, 38, Hex, F::Hex, 8062, List(OffOn),
         26, nullptr, true},
        {"SJ", "AutoZero", R::FlagChar, Dec, C::EchoAsFlag, 39, 33, Dec, F::Dec, 8019, List(OffOn), 21},
        {"SG", "DemandZero", R::FlagChar, Dec, C::EchoAsFlag, 40, 34, Dec, F::Dec, 8020, List(OffOn), 22},
    };
    return table;
}

// Per-code places for commands that have no row above; NamedStep reads the write step from this
// list.
const std::vector<NamedPlace>& named() {
    static const std::vector<NamedPlace> places{
        {"VP", 0, 0},  {"HC", 5, 0},   {"RC", 9, 0},   {"SZ", 18, 0},  {"S1", 19, 0},
        {"GJ", 20, 6}, {"A1", 21, 28}, {"A2", 22, 28}, {"AS", 23, 29}, {"AW", 24, 30},
        {"HA", 25, 0}, {"VS", 26, 0},  {"SA", 28, 28}, {"MP", 41, 39}, {"BU", 46, 22},
    };
    return places;
}

// Lookups built once over rows(): by exact code, by lower-cased property name, and from each row's
// address to its property description.
struct Index {
    QHash<QString, const Row*> byCode;
    QHash<QString, const Row*> byProperty; // lower case
    QHash<const Row*, const PropertyInfo*> property;
};

const Index& index() {
    // Runs once under the thread-safe rules for function-local statics. A row whose property
    // FindProperty does not know, or that has no setChanged, throws std::logic_error from the
    // first lookup; since the initializer threw, the next call builds the index again.
    static const Index built = [] {
        Index i;
        for (const Row& row : rows()) {
            const PropertyInfo* p = clsInstrument::FindProperty(QLatin1String(row.property));
            if (!p || !p->setChanged) throw std::logic_error("setting row without a flagged property");
            // insert replaces an existing key, so a repeated code or property name would map to
            // the later row.
            i.byCode.insert(QLatin1String(row.code), &row);
            // Keys are lower-cased so FindProperty ignores case: "serialno" finds the SerialNo
            // row.
            i.byProperty.insert(QString::fromLatin1(row.property).toLower(), &row);
            i.property.insert(&row, p);
        }
        return i;
    }();
    return built;
}

} // namespace

const std::vector<Row>& Rows() {
    return rows();
}

// Code lookup is case-sensitive; an unknown code gives nullptr.
const Row* FindCode(const QString& code) {
    return index().byCode.value(code, nullptr);
}

const Row* FindProperty(const QString& name) {
    return index().byProperty.value(name.toLower(), nullptr);
}

const PropertyInfo& Property(const Row& row) {
    // The row must be an element of Rows() itself: the hash is keyed by address, so a copied Row
    // finds no property.
    return *index().property.value(&row);
}

QVariant Value(const Row& row, const clsInstrument& record) {
    return Property(row).get(record, 0);
}

bool Changed(const Row& row, const clsInstrument& record) {
    return Property(row).changed(record, 0);
}

void LowerFlag(const Row& row, clsInstrument& record) {
    Property(row).setChanged(record, 0, false);
}

bool AppliesTo(const Row& row, const clsInstrument& record) {
    // Rows without a model apply to every record; the AK row applies only when ModelTyp is exactly
    // "KR", and the AT row only for "KN".
    return !row.model || record.ModelTyp() == QLatin1String(row.model);
}

// Characters 0-31 and 127 become spaces, so stored text cannot put a line break or other control
// character into a command line.
QString Plain(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char(' ');
    return out;
}

QString Encode(const Field& field, const QVariant& value) {
    // Hex forms wrap the integer to 16 bits and print upper-case digits: -1 gives "FFFF" and 74565
    // (0x12345) gives "2345".
    const auto hex = [&value] { return QString::number(quint16(qint16(value.toInt())), 16).toUpper(); };
    switch (field.as) {
    case WriteAs::None:
        return {};
    case WriteAs::Padded:
        // Padded: width 4 turns "AB" into "AB  " and "ABCDEF" into "ABCD".
        return (Plain(value.toString().left(field.width)) + QString(field.width, QLatin1Char(' ')))
            .left(field.width);
    case WriteAs::Cut:
        return Plain(field.width > 0 ? value.toString().left(field.width) : value.toString());
    case WriteAs::Dec:
        // Dec also wraps to 16 bits, so 40000 is sent as -25536.
        return QString::number(qint16(value.toInt()));
    case WriteAs::Hex4:
        // Hex4 zero-fills to four digits, so 10 gives "000A"; Hex2 keeps only the last two, so 300
        // (0x12C) gives "2C".
        return hex().rightJustified(4, QLatin1Char('0')).right(4);
    case WriteAs::Hex2:
        return hex().rightJustified(2, QLatin1Char('0')).right(2);
    case WriteAs::Hex:
        return hex();
    case WriteAs::Flag:
        // Any non-zero value is sent as "1".
        return value.toInt() != 0 ? QStringLiteral("1") : QStringLiteral("0");
    }
    return {};
}

QString WriteFields(const Row& row, const Field& field, const clsInstrument& record) {
    QString out = Encode(field, Value(row, record));
    // Rows flagged withPassword, as the PG row is, get the record's second user password appended
    // after a comma.
    if (row.withPassword) out += QLatin1Char(',') + Plain(record.UserPassword2());
    return out;
}

const std::vector<NamedPlace>& NamedPlaces() {
    return named();
}

int NamedStep(const char* code) {
    // Codes compare by content; a code not in the named list throws std::logic_error rather than
    // returning a step.
    for (const NamedPlace& place : named())
        if (qstrcmp(place.code, code) == 0) return place.writeStep;
    throw std::logic_error("no write step for that command");
}

} // namespace SettingTable
