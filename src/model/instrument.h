// The in-memory image of one instrument: settings, identity and last readings, each setting with
// a change flag that the write-all sequence follows. The properties are declared once in the
// tables below; clearing, flag setting, copying and the by-name table are generated from them.
#pragma once

#include "model/datetime.h"

#include <QString>
#include <QVariant>
#include <array>
#include <stdexcept>
#include <vector>

// Marks a property that ClearDatas leaves as it is.
struct KeptValue {};
// Passed as a Default in the tables below. ClearDatas hands it to an assignDefault overload that
// does nothing, so the field keeps its previous value. In a new record that is the member's
// value-initialized state, such as an empty string or zero.
inline constexpr KeptValue KEPT{};

// Scalar properties with a change flag: X(type, Name, Flag, Default)
#define KM17_FLAGGED_SCALARS(X)                                                                              \
    X(QString, SpecNo, Change_SpecNo, KEPT)                                                                  \
    X(QString, SpecType, Change_SpecType, QStringLiteral("0"))                                               \
    X(qint16, HcMode, Change_HCMode, 0)                                                                      \
    X(qint16, AlarmMode, Change_AlarmMode, 0)                                                                \
    X(qint16, AlarmMode2, Change_AlarmMode2, 0)                                                              \
    X(qint16, AlarmO2, Change_AlarmO2, 1)                                                                    \
    X(qint16, AlarmOnOff, Change_AlarmOnOff, 1)                                                              \
    X(qint16, StelTwaOnOff, Change_StelTwaOnOff, 1)                                                          \
    X(qint16, AIdata, Change_AIdata, 0)                                                                      \
    X(qint16, AJdata, Change_AJdata, 0)                                                                      \
    X(qint16, ABdata, Change_ABdata, 0)                                                                      \
    X(qint16, CalLimit, Change_CalLimit, 1)                                                                  \
    X(qint16, DispCalLimit, Change_DispCalLimit, 0)                                                          \
    X(qint16, CalCheck, Change_CalCheck, 0)                                                                  \
    X(qint16, SpanAllowance, Change_SpanAllowance, 0)                                                        \
    X(qint16, AutoZero, Change_AutoZero, 0)                                                                  \
    X(qint16, DemandZero, Change_DemandZero, 0)                                                              \
    X(QString, SensorDate, Change_SensorDate, QStringLiteral("000101"))                                      \
    X(qint16, BumpFunction, Change_BumpFunction, KEPT)                                                       \
    X(qint16, BumpLimit, Change_BumpLimit, 1)                                                                \
    X(qint16, DispBumpLimit, Change_DispBumpLimit, KEPT)                                                     \
    X(qint16, BumpCheck, Change_BumpCheck, KEPT)                                                             \
    X(qint16, BumpTime, Change_BumpTime, 60)                                                                 \
    X(qint16, BumpThreshold, Change_BumpThreshold, 20)                                                       \
    X(qint16, BumpFailCalTime, Change_BumpFailCalTime, 90)                                                   \
    X(qint16, BumpFailAfter, Change_BumpFailAfter, 1)                                                        \
    X(qint16, BumpFailBehavior, Change_BumpFailBehavior, 0)                                                  \
    X(qint16, Intervals, Change_Interval, 0)                                                                 \
    X(qint16, LogOverWrite, Change_LogOverWrite, 0)                                                          \
    X(qint16, Confirmation, Change_Confirmation, KEPT)                                                       \
    X(qint16, LcdBackLight, Change_LcdBackLight, 1)                                                          \
    X(qint16, autoBackLight, Change_autoBackLight, 1)                                                        \
    X(qint16, LcBhMode, Change_LcBhMode, 0)                                                                  \
    X(qint16, BhTime, Change_BhTime, 0)                                                                      \
    X(qint16, LcBuzzer, Change_LcBuzzer, 0)                                                                  \
    X(qint16, JW, Change_JW, 0)                                                                              \
    X(QString, JH, Change_JH, QStringLiteral("0000000000"))                                                  \
    X(qint16, SE, Change_SE, 0)                                                                              \
    X(qint16, RA, Change_RA, 0)                                                                              \
    X(qint16, AK, Change_AK, 0)                                                                              \
    X(qint32, FlowLevel, Change_FlowLevel, KEPT)                                                             \
    X(qint16, pressOffset, Change_pressOffset, KEPT)                                                         \
    X(qint16, PasswordProtect, Change_PasswordProtect, 0)                                                    \
    X(qint16, UseUserPassword, Change_UseUserPassword, 0)                                                    \
    X(QString, UserPassword2, Change_UserPassword2, QStringLiteral("7391"))

// Scalar properties without a change flag: X(type, Name, Default)
#define KM17_PLAIN_SCALARS(X)                                                                                \
    X(QString, ModelTyp, KEPT)                                                                               \
    X(qint32, RomNumber, 0)                                                                                  \
    X(QString, SUM, KEPT)                                                                                    \
    X(DateTime, SysDate, 0.0)                                                                                \
    X(DateTime, SysDateOffset, 0.0)                                                                          \
    X(QString, FailLine, KEPT)                                                                               \
    X(QString, MessageString, QString())                                                                     \
    X(QString, Key, QString())                                                                               \
    X(qint16, CommFlags, 0)                                                                                  \
    X(qint16, ImportFlag, KEPT)                                                                              \
    X(qint16, FlowValue, KEPT)                                                                               \
    X(float, AdrealValue, KEPT)

// Identity texts: trimmed on write, an empty result becomes a run of '-'. X(Name, Flag, Width)
#define KM17_IDENTITY_TEXTS(X)                                                                               \
    X(SerialNo, Change_SerialNo, 20)                                                                         \
    X(DummySerial, Change_DummySerial, 20)                                                                   \
    X(StationID, Change_StationID, 16)                                                                       \
    X(UserID, Change_UserID, 16)

// Gas slot values with a change flag: X(type, Name, Flag, Default, Guarded).
// Guarded accessors reach slot 0 only and ignore other indices; unguarded ones accept slots 0
// and 1 and throw std::out_of_range for any other. The flags are always guarded.
#define KM17_FLAGGED_GAS(X)                                                                                  \
    X(qint16, GasPoint, Change_GasPoint, qint16(-101), true)                                                 \
    X(bool, GasEnabled, Change_GasEnable, false, true)                                                       \
    X(float, Ratio, Change_Ratio, -101.0f, true)                                                             \
    X(qint16, Zero, Change_Zero, 0, true)                                                                    \
    X(qint16, OverScale, Change_OverScale, 0, true)                                                          \
    X(float, AutoCalib, Change_AutoCal, -101.0f, true)                                                       \
    X(float, Warning, Change_Warn, -101.0f, false)                                                           \
    X(float, Alarm, Change_Alarm, -101.0f, false)                                                            \
    X(float, Stel, Change_Stel, -101.0f, false)                                                              \
    X(float, Twa, Change_Twa, -101.0f, false)

// Gas slot values without a change flag: X(type, Name, Default, Guarded)
#define KM17_PLAIN_GAS(X)                                                                                    \
    X(QString, GasName, QString(), true)                                                                     \
    X(QString, GasUnit, QString(), true)                                                                     \
    X(float, GasFullScale, -101.0f, true)                                                                    \
    X(float, GasDesit, 0.0f, true)                                                                           \
    X(float, S1, KEPT, false)                                                                                \
    X(float, SZ, KEPT, false)                                                                                \
    X(float, LogMax, KEPT, true)                                                                             \
    X(float, LogMin, KEPT, true)                                                                             \
    X(float, LogAvr, KEPT, true)                                                                             \
    X(DateTime, LogMaxDate, KEPT, true)                                                                      \
    X(DateTime, LogMinDate, KEPT, true)                                                                      \
    X(DateTime, CalibDate, -101.0, true)                                                                     \
    X(float, CalibBefore, -101.0f, true)                                                                     \
    X(float, CalibAfter, -101.0f, true)                                                                      \
    X(DateTime, BumpDates, KEPT, true)                                                                       \
    X(float, BumpResult, KEPT, true)                                                                         \
    X(float, BumpConcentration, KEPT, true)

// Fields of one gas-table entry: X(LS type, LI type, Field)
#define KM17_GAS_TABLE_FIELDS(X)                                                                             \
    X(QString, QString, Name)                                                                                \
    X(float, float, FullScale)                                                                               \
    X(float, float, Digit)                                                                                   \
    X(qint16, qint16, Point)                                                                                 \
    X(QString, QString, Unit)                                                                                \
    X(qint32, qint16, elem_vol)                                                                              \
    X(float, float, Ratio)                                                                                   \
    X(double, double, Linear1_a)                                                                             \
    X(double, double, Linear1_b)                                                                             \
    X(double, double, Linear1_c)                                                                             \
    X(double, double, Linear1_d)                                                                             \
    X(double, double, Linear2_a)                                                                             \
    X(double, double, Linear2_b)                                                                             \
    X(double, double, Linear2_c)                                                                             \
    X(double, double, Linear2_d)

// One gas-table entry, generated from KM17_GAS_TABLE_FIELDS with each field of its LS type and
// value-initialized. The defaulted equality compares every field with ==, so a NaN in any float or
// double field makes two otherwise identical entries unequal.
struct GasTableEntry {
// LI values share this storage, so LI's elem_vol is kept here as qint32 and narrowed to qint16
// only by its accessor.
#define KM17_X(ls, li, f) ls f{};
    KM17_GAS_TABLE_FIELDS(KM17_X)
#undef KM17_X
    bool operator==(const GasTableEntry&) const = default;
};

// Declared ahead because PropertyInfo's function pointers take a clsInstrument before the class is
// defined.
class clsInstrument;

// One entry of the by-name property table: used by copying, comparing, the command-line tool
// and JSON output. Values travel as QVariant of the property's own type.
struct PropertyInfo {
    // typeOf maps each C++ type to one of these. Date is never produced that way; Properties sets
    // it afterwards by name. Flag covers bool, which GasEnabled alone uses among the tables.
    enum class Type { Text, Int16, Int32, Float, Double, Date, Flag };
    // The property's own name, e.g. "HcMode", or a prefixed one such as "LS_Name" or "LI_Name";
    // FindProperty matches it ignoring case.
    const char* name;
    Type type;
    // Guarded gas values have 1 here and unguarded ones 2, so Warning reports two indices while
    // GasPoint reports one.
    int count;        // 0 for a scalar, else the number of reachable indices
    const char* flag; // name of the change flag, or nullptr
    // Scalars receive the index too, and their lambdas ignore it; an index outside the accessor's
    // range returns a default or throws, as that accessor does.
    QVariant (*get)(const clsInstrument&, int index);
    // Stores through the public setter, so a flagged property raises its change flag and an
    // identity text is trimmed and dash-filled.
    void (*set)(clsInstrument&, int index, const QVariant& value);
    bool (*changed)(const clsInstrument&, int index);           // nullptr when there is no flag
    void (*setChanged)(clsInstrument&, int index, bool raised); // likewise
};

// From outside, the record is reached only through generated accessors, and their index rules
// differ by family. Guarded gas and station accessors quietly ignore a bad index. Unguarded gas,
// gas-table, analog and limit accessors throw std::out_of_range. Gas values are stored as two-slot
// arrays whatever their guard.
class clsInstrument {
public:
    // Storage per gas value: every gas array has two slots, even where the accessors reach only
    // the first.
    static constexpr int GasSlots = 2;
    // The slots that guarded accessors and all gas change flags reach; with 1, only slot 0 can
    // carry a raised gas flag.
    static constexpr int GuardedGasSlots = 1;
    // The station indices the accessors accept, 0 to 255, and the number of station change flags.
    static constexpr int StationCount = 256;
    // Entries of the LS gas table, each with one change flag shared by all its fields.
    static constexpr int LsCount = 2;
    // Entries of the LI library table, which has no change flags.
    static constexpr int LiCount = 31;
    // Analog values reach indices 0 to 8; a wider index throws.
    static constexpr int AnalogCount = 9;

    // Members start value-initialized, so after this call the KEPT fields are empty strings and
    // zeros and no flag is raised.
    clsInstrument() { ClearDatas(); }

    // Resets properties to their table defaults without raising flags, then lowers the change
    // flags. On a used record it leaves the KEPT fields, slot 1 of each gas value, the LS and LI
    // tables, and the analog and limit values as they are.
    void ClearDatas();
    // pFlag sets every settings flag, both LS flags and the slot-0 gas flags; pIDflag sets the
    // serial, user, station and station-list flags. DummySerial's flag is lowered whatever the
    // arguments, and FlowLevel's and pressOffset's flags keep their values.
    void SetChangeFlags(bool pFlag, bool pIDflag);
    // Because SetChangeFlags preserves them, FlowLevel's and pressOffset's flags survive this
    // call; only their own flag setters lower them.
    void ClearChangeFlags() { SetChangeFlags(false, false); }

    // Copies every field into target, or only those whose change flag is raised here (the
    // library gas entries always). Each field goes through the target's setter, raising its flag.
    void CopyTo(clsInstrument& target, bool changedOnly) const;

    // Built once on the first call and kept for the program's life, so the returned reference and
    // pointers into it stay valid. Entries follow the table order, then StationList, an LS_/LI_
    // pair per gas-table field, AnalogValue and LimitValue.
    static const std::vector<PropertyInfo>& Properties();
    // Returns the first entry whose name matches, e.g. "gaspoint" finds GasPoint, or nullptr when
    // none does.
    static const PropertyInfo* FindProperty(const QString& name); // case-insensitive

// For each flagged scalar: a getter returning a copy, and a setter that stores the value and
// raises the flag even when the value is unchanged. The flag has its own getter and setter, which
// touch no value.
#define KM17_X(T, N, F, D)                                                                                   \
    T N() const {                                                                                            \
        return m_##N;                                                                                        \
    }                                                                                                        \
    void set##N(const T& v) {                                                                                \
        m_##N = v;                                                                                           \
        m_##F = true;                                                                                        \
    }                                                                                                        \
    bool F() const {                                                                                         \
        return m_##F;                                                                                        \
    }                                                                                                        \
    void set##F(bool v) {                                                                                    \
        m_##F = v;                                                                                           \
    }
    // The flag name comes from the table, not from the property name: Intervals pairs with
    // Change_Interval and HcMode with Change_HCMode.
    KM17_FLAGGED_SCALARS(KM17_X)
#undef KM17_X

#define KM17_X(T, N, D)                                                                                      \
    T N() const {                                                                                            \
        return m_##N;                                                                                        \
    }                                                                                                        \
    void set##N(const T& v) {                                                                                \
        m_##N = v;                                                                                           \
    }
    KM17_PLAIN_SCALARS(KM17_X)
#undef KM17_X

#define KM17_X(N, F, W)                                                                                      \
    QString N() const {                                                                                      \
        return m_##N;                                                                                        \
    }                                                                                                        \
    void set##N(const QString& v) {                                                                          \
        m_##N = identityText(v, W);                                                                          \
        m_##F = true;                                                                                        \
    }                                                                                                        \
    bool F() const {                                                                                         \
        return m_##F;                                                                                        \
    }                                                                                                        \
    void set##F(bool v) {                                                                                    \
        m_##F = v;                                                                                           \
    }
    KM17_IDENTITY_TEXTS(KM17_X)
#undef KM17_X

#define KM17_X(T, N, F, D, G)                                                                                \
    T N(int i) const {                                                                                       \
        return reachable(i, G) ? m_##N[i] : T{};                                                             \
    }                                                                                                        \
    void set##N(int i, const T& v) {                                                                         \
        if (!reachable(i, G)) return;                                                                        \
        m_##N[i] = v;                                                                                        \
        if (i < GuardedGasSlots) m_##F[i] = true;                                                            \
    }                                                                                                        \
    bool F(int i) const {                                                                                    \
        return i >= 0 && i < GuardedGasSlots && m_##F[i];                                                    \
    }                                                                                                        \
    void set##F(int i, bool v) {                                                                             \
        if (i >= 0 && i < GuardedGasSlots) m_##F[i] = v;                                                     \
    }
    KM17_FLAGGED_GAS(KM17_X)
#undef KM17_X

#define KM17_X(T, N, D, G)                                                                                   \
    T N(int i) const {                                                                                       \
        return reachable(i, G) ? m_##N[i] : T{};                                                             \
    }                                                                                                        \
    void set##N(int i, const T& v) {                                                                         \
        if (reachable(i, G)) m_##N[i] = v;                                                                   \
    }
    KM17_PLAIN_GAS(KM17_X)
#undef KM17_X

#define KM17_X(ls, li, f)                                                                                    \
    ls LS_##f(int i) const {                                                                                 \
        return m_LS[checked(i, LsCount)].f;                                                                  \
    }                                                                                                        \
    void setLS_##f(int i, const ls& v) {                                                                     \
        m_LS[checked(i, LsCount)].f = v;                                                                     \
        m_Change_LSData[i] = true;                                                                           \
    }                                                                                                        \
    li LI_##f(int i) const {                                                                                 \
        return static_cast<li>(m_LI[checked(i, LiCount)].f);                                                 \
    }                                                                                                        \
    void setLI_##f(int i, const li& v) {                                                                     \
        m_LI[checked(i, LiCount)].f = v;                                                                     \
    }
    KM17_GAS_TABLE_FIELDS(KM17_X)
#undef KM17_X

    const GasTableEntry& LS(int i) const {
        // Returns the whole LS entry by reference, valid while this record lives; an index outside
        // 0 to 1 throws std::out_of_range.
        return m_LS[checked(i, LsCount)];
    }
    // The LI entry has no flag, and an index outside 0 to 30 throws. The LI_ accessors read the
    // same entries through their own types.
    const GasTableEntry& LI(int i) const {
        return m_LI[checked(i, LiCount)];
    }
    // One flag covers a whole LS entry. Any setLS_ call on entry i raises it: setLS_Unit(1, ...)
    // marks all of entry 1 as changed, and CopyTo with changedOnly then copies every LS_ field of
    // that entry.
    bool Change_LSData(int i) const {
        return m_Change_LSData[checked(i, LsCount)];
    }
    // Unlike the station flag setter, an index outside 0 to 1 throws here instead of being
    // ignored.
    void setChange_LSData(int i, bool v) {
        m_Change_LSData[checked(i, LsCount)] = v;
    }

    // The list holds 257 entries; the accessors reach 0 to 255 and ignore other indices.
    QString StationList(int i) const {
        // Returns an empty string for an index outside 0 to 255, e.g. -1 or 256, instead of
        // throwing.
        return stationIndex(i) ? m_StationList[i] : QString();
    }
    // Ignores an unreachable index. Otherwise it stores the text as given, without the trimming
    // that identity texts get, and raises that station's flag.
    void setStationList(int i, const QString& v) {
        if (!stationIndex(i)) return;
        m_StationList[i] = v;
        m_Change_StationList[i] = true;
    }
    // False for any unreachable index.
    bool Change_StationList(int i) const {
        return stationIndex(i) && m_Change_StationList[i];
    }
    // Ignored for an unreachable index.
    void setChange_StationList(int i, bool v) {
        if (stationIndex(i)) m_Change_StationList[i] = v;
    }

    // Analog values have no change flag, so CopyTo with changedOnly never copies them; an index
    // outside 0 to 8 throws.
    qint16 AnalogValue(int i) const {
        return m_AnalogValue[checked(i, AnalogCount)];
    }
    // Stores without raising any flag.
    void setAnalogValue(int i, qint16 v) {
        m_AnalogValue[checked(i, AnalogCount)] = v;
    }
    // Two limit values with no flag; an index other than 0 or 1 throws.
    float LimitValue(int i) const {
        return m_LimitValue[checked(i, 2)];
    }
    void setLimitValue(int i, float v) {
        m_LimitValue[checked(i, 2)] = v;
    }

private:
    // Trims v and turns an empty result into width dashes, e.g. "  " becomes 16 dashes for
    // StationID while " K7 " becomes "K7".
    static QString identityText(const QString& v, int width);
    // For guarded slots a bad index returns false, so the caller returns a default or skips the
    // write. For unguarded slots, checked either passes the index or throws, so this never returns
    // false for them. Example: Ratio(1) yields 0.0f, Warning(1) reads slot 1 and Warning(2)
    // throws.
    static bool reachable(int i, bool guarded) {
        if (guarded) return i >= 0 && i < GuardedGasSlots;
        checked(i, GasSlots);
        return true;
    }
    // Returns i unchanged so it can stand directly in a subscript, as the LS, LI, analog and limit
    // accessors use it.
    static int checked(int i, int count) {
        if (i < 0 || i >= count) throw std::out_of_range("instrument record index out of range");
        return i;
    }
    // A bounds test without an exception, used by every station accessor.
    static bool stationIndex(int i) {
        return i >= 0 && i < StationCount;
    }

// Each flagged scalar gets its value, value-initialized, next to its flag, which starts lowered.
#define KM17_X(T, N, F, D)                                                                                   \
    T m_##N{};                                                                                               \
    bool m_##F = false;
    KM17_FLAGGED_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D) T m_##N{};
    KM17_PLAIN_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(N, F, W)                                                                                      \
    QString m_##N;                                                                                           \
    bool m_##F = false;
    KM17_IDENTITY_TEXTS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, F, D, G)                                                                                \
    std::array<T, GasSlots> m_##N{};                                                                         \
    std::array<bool, GuardedGasSlots> m_##F{};
    KM17_FLAGGED_GAS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D, G) std::array<T, GasSlots> m_##N{};
    KM17_PLAIN_GAS(KM17_X)
#undef KM17_X

    std::array<GasTableEntry, LsCount> m_LS{};
    // LI entries carry no flag; CopyTo copies all of them even when only changed fields are asked
    // for.
    std::array<GasTableEntry, LiCount> m_LI{};
    // One flag per LS entry; SetChangeFlags sets both to pFlag.
    std::array<bool, LsCount> m_Change_LSData{};
    // ClearDatas fills indices 0 to 255 with 16 dashes; the accessors reach no other index.
    std::array<QString, StationCount + 1> m_StationList{};
    // Raised by setStationList and filled with pIDflag by SetChangeFlags.
    std::array<bool, StationCount> m_Change_StationList{};
    // Neither ClearDatas nor the flag methods touch these, so they keep their values across a
    // clear.
    std::array<qint16, AnalogCount> m_AnalogValue{};
    // Reached only through LimitValue and setLimitValue, both bounded by the literal 2; ClearDatas
    // leaves them as they are.
    std::array<float, 2> m_LimitValue{};
};
