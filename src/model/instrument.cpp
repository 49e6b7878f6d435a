/*
 * Implements the parts of clsInstrument that the property tables generate: resetting fields to
 * their declared defaults, setting change flags in bulk, the by-name property table, lookup by
 * name and copying between records. ClearDatas ends with ClearChangeFlags, so a cleared record has
 * no raised flags except possibly FlowLevel's and pressOffset's, which SetChangeFlags always
 * preserves. Properties() builds its table once, and FindProperty and CopyTo both walk it. CopyTo
 * moves each value through the table's get and set function pointers, so the target's own setters
 * decide which flags rise.
 */
#include "model/instrument.h"

namespace {
// Casts the table default to the field's type, e.g. the int literal 60 becomes qint16 for BumpTime
// and QStringLiteral("0") becomes SpecType's QString.
template <typename T, typename D> void assignDefault(T& field, const D& value) {
    field = static_cast<T>(value);
}
// Overload resolution picks this one for KEPT because it is more specialized than the general
// template, so those fields keep whatever they currently hold.
template <typename T> void assignDefault(T&, KeptValue) {}

// Declared but not defined in general, so a table type without one of the specializations below
// fails to build rather than getting a wrong tag. DateTime is double, so date fields come out as
// Double here.
template <typename T> constexpr PropertyInfo::Type typeOf();
template <> constexpr PropertyInfo::Type typeOf<QString>() {
    return PropertyInfo::Type::Text;
}
template <> constexpr PropertyInfo::Type typeOf<qint16>() {
    return PropertyInfo::Type::Int16;
}
template <> constexpr PropertyInfo::Type typeOf<qint32>() {
    return PropertyInfo::Type::Int32;
}
template <> constexpr PropertyInfo::Type typeOf<float>() {
    return PropertyInfo::Type::Float;
}
template <> constexpr PropertyInfo::Type typeOf<double>() {
    return PropertyInfo::Type::Double;
}
template <> constexpr PropertyInfo::Type typeOf<bool>() {
    return PropertyInfo::Type::Flag;
}

// QVariant::value yields a default-constructed T when the variant cannot be converted, so a bad
// value is stored as zero or an empty string rather than rejected.
template <typename T> T fromVariant(const QVariant& v) {
    return v.value<T>();
}
} // namespace

// Every identity setter uses this; width is the table's Width, 20 for SerialNo and DummySerial and
// 16 for StationID and UserID.
QString clsInstrument::identityText(const QString& v, int width) {
    const QString t = v.trimmed();
    return t.isEmpty() ? QString(width, QLatin1Char('-')) : t;
}

void clsInstrument::ClearDatas() {
// Fields are written directly rather than through their setters, so no flag rises here. The final
// ClearChangeFlags still lowers any flags that were raised before the call.
#define KM17_X(T, N, F, D) assignDefault(m_##N, D);
    KM17_FLAGGED_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D) assignDefault(m_##N, D);
    KM17_PLAIN_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(N, F, W) m_##N = QString(W, QLatin1Char('-'));
    KM17_IDENTITY_TEXTS(KM17_X)
#undef KM17_X
    for (int i = 0; i < StationCount; ++i)
        m_StationList[i] = QString(16, QLatin1Char('-'));
        // Only slot 0 is cleared: the instrument has one gas.
#define KM17_X(T, N, F, D, G) assignDefault(m_##N[0], D);
    // Slot 1 of every gas value keeps what it held, including slot 1 of the unguarded Warning,
    // Alarm, Stel and Twa.
    KM17_FLAGGED_GAS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D, G) assignDefault(m_##N[0], D);
    KM17_PLAIN_GAS(KM17_X)
#undef KM17_X
    ClearChangeFlags();
}

// Only flags are written here; no property value changes.
void clsInstrument::SetChangeFlags(bool pFlag, bool pIDflag) {
    // Lowered whatever the arguments are, so only a later setDummySerial call can raise it.
    m_Change_DummySerial = false;
    m_Change_UserID = pIDflag;
    m_Change_StationID = pIDflag;
    m_Change_SerialNo = pIDflag;
    // All 256 station flags follow pIDflag, as do the three identity texts other than DummySerial.
    m_Change_StationList.fill(pIDflag);
    // FlowLevel and pressOffset are never written by the program, so their flags stay as they are.
    const bool flowLevel = m_Change_FlowLevel;
    const bool pressOffset = m_Change_pressOffset;
// This sweep also overwrites FlowLevel's and pressOffset's flags, which is why they are saved
// before it and put back after it.
#define KM17_X(T, N, F, D) m_##F = pFlag;
    KM17_FLAGGED_SCALARS(KM17_X)
#undef KM17_X
    m_Change_FlowLevel = flowLevel;
    m_Change_pressOffset = pressOffset;
    // Both LS entries follow pFlag; the LI entries have no flags to set.
    m_Change_LSData.fill(pFlag);
// The gas flag arrays hold slot 0 only, so unguarded gas values have no flag for slot 1.
#define KM17_X(T, N, F, D, G) m_##F[0] = pFlag;
    KM17_FLAGGED_GAS(KM17_X)
#undef KM17_X
}

// Each entry's accessors are capture-less lambdas, which convert to the plain function pointers
// that PropertyInfo holds.
const std::vector<PropertyInfo>& clsInstrument::Properties() {
    using R = clsInstrument;
    // The lambda runs once, on the first call; C++ initializes a function-local static only once,
    // even when threads race to it.
    static const std::vector<PropertyInfo> table = [] {
        std::vector<PropertyInfo> t;
// Scalars ignore the index. set calls the public setter, so writing a value through the table also
// raises the record's flag.
#define KM17_X(T, N, F, D)                                                                                   \
    t.push_back({#N, typeOf<T>(), 0, #F, [](const R& r, int) { return QVariant::fromValue(r.N()); },         \
                 [](R& r, int, const QVariant& v) { r.set##N(fromVariant<T>(v)); },                          \
                 [](const R& r, int) { return r.F(); }, [](R& r, int, bool v) { r.set##F(v); }});
        KM17_FLAGGED_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(N, F, W)                                                                                      \
    t.push_back({#N, PropertyInfo::Type::Text, 0, #F, [](const R& r, int) { return QVariant(r.N()); },       \
                 [](R& r, int, const QVariant& v) { r.set##N(v.toString()); },                               \
                 [](const R& r, int) { return r.F(); }, [](R& r, int, bool v) { r.set##F(v); }});
        KM17_IDENTITY_TEXTS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D)                                                                                      \
    t.push_back({#N, typeOf<T>(), 0, nullptr, [](const R& r, int) { return QVariant::fromValue(r.N()); },    \
                 [](R& r, int, const QVariant& v) { r.set##N(fromVariant<T>(v)); }, nullptr, nullptr});
        KM17_PLAIN_SCALARS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, F, D, G)                                                                                \
    t.push_back({#N, typeOf<T>(), G ? GuardedGasSlots : GasSlots, #F,                                        \
                 [](const R& r, int i) { return QVariant::fromValue(r.N(i)); },                              \
                 [](R& r, int i, const QVariant& v) { r.set##N(i, fromVariant<T>(v)); },                     \
                 [](const R& r, int i) { return r.F(i); }, [](R& r, int i, bool v) { r.set##F(i, v); }});
        KM17_FLAGGED_GAS(KM17_X)
#undef KM17_X
#define KM17_X(T, N, D, G)                                                                                   \
    t.push_back({#N, typeOf<T>(), G ? GuardedGasSlots : GasSlots, nullptr,                                   \
                 [](const R& r, int i) { return QVariant::fromValue(r.N(i)); },                              \
                 [](R& r, int i, const QVariant& v) { r.set##N(i, fromVariant<T>(v)); }, nullptr, nullptr});
        KM17_PLAIN_GAS(KM17_X)
#undef KM17_X
        t.push_back({"StationList", PropertyInfo::Type::Text, StationCount, "Change_StationList",
                     [](const R& r, int i) { return QVariant(r.StationList(i)); },
                     [](R& r, int i, const QVariant& v) { r.setStationList(i, v.toString()); },
                     [](const R& r, int i) { return r.Change_StationList(i); },
                     [](R& r, int i, bool v) { r.setChange_StationList(i, v); }});
// Each gas-table field yields two entries, e.g. LS_Name and LI_Name. The LS_ entry has count 2 and
// all LS_ entries share Change_LSData; the LI_ entry has count 31 and no flag.
#define KM17_X(ls, li, f)                                                                                    \
    t.push_back({"LS_" #f, typeOf<ls>(), LsCount, "Change_LSData",                                           \
                 [](const R& r, int i) { return QVariant::fromValue(r.LS_##f(i)); },                         \
                 [](R& r, int i, const QVariant& v) { r.setLS_##f(i, fromVariant<ls>(v)); },                 \
                 [](const R& r, int i) { return r.Change_LSData(i); },                                       \
                 [](R& r, int i, bool v) { r.setChange_LSData(i, v); }});                                    \
    t.push_back({"LI_" #f, typeOf<li>(), LiCount, nullptr,                                                   \
                 [](const R& r, int i) { return QVariant::fromValue(r.LI_##f(i)); },                         \
                 [](R& r, int i, const QVariant& v) { r.setLI_##f(i, fromVariant<li>(v)); }, nullptr,        \
                 nullptr});
        KM17_GAS_TABLE_FIELDS(KM17_X)
#undef KM17_X
        t.push_back({"AnalogValue", PropertyInfo::Type::Int16, AnalogCount, nullptr,
                     [](const R& r, int i) { return QVariant::fromValue(r.AnalogValue(i)); },
                     [](R& r, int i, const QVariant& v) { r.setAnalogValue(i, fromVariant<qint16>(v)); },
                     nullptr, nullptr});
        // LimitValue's count is written as 2, which matches the bound its accessors check.
        t.push_back({"LimitValue", PropertyInfo::Type::Float, 2, nullptr,
                     [](const R& r, int i) { return QVariant::fromValue(r.LimitValue(i)); },
                     [](R& r, int i, const QVariant& v) { r.setLimitValue(i, fromVariant<float>(v)); },
                     nullptr, nullptr});
        // Date-valued properties are doubles in storage; mark them so callers can format them.
        for (auto& p : t)
            for (const char* d : {"SysDate", "CalibDate", "BumpDates", "LogMaxDate", "LogMinDate"})
                if (qstrcmp(p.name, d) == 0) p.type = PropertyInfo::Type::Date;
        // Only exact names are retagged, so SysDateOffset, which is also a DateTime, stays
        // Type::Double.
        return t;
    }();
    return table;
}

// A linear, case-insensitive scan of the table, e.g. "SPECNO" finds SpecNo.
const PropertyInfo* clsInstrument::FindProperty(const QString& name) {
    for (const auto& p : Properties())
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// With changedOnly false, every reachable index of every property is copied. The target's flags
// end up raised by its own setters; they are not copied from this record.
void clsInstrument::CopyTo(clsInstrument& target, bool changedOnly) const {
    for (const auto& p : Properties()) {
        const QString name = QString::fromLatin1(p.name);
        // LI_ entries have no flag but are still copied when changedOnly is set.
        const bool library = name.startsWith(QLatin1String("LI_"));
        // Scalars report count 0 and are visited once, with index 0.
        const int count = p.count == 0 ? 1 : p.count;
        for (int i = 0; i < count; ++i) {
            // A property without a changed function fails this test, so under changedOnly the
            // plain scalars, plain gas values, AnalogValue and LimitValue are skipped. Warning has
            // count 2, but its slot-1 flag always reads false, so only its slot 0 can pass.
            if (changedOnly && !library && !(p.changed && p.changed(*this, i))) continue;
            // Reads through this record's getter and writes through the target's setter; an
            // identity text goes through identityText again on the way in.
            p.set(target, i, p.get(*this, i));
        }
    }
}
