/*
 * Decides whether a write may go out and checks it afterwards. CheckOrigin compares the record's
 * origin with the connected instrument. PrepareWriteFlags raises the change flags a mode sends,
 * and CheckValues checks only the flagged values. PendingWrites lists the flagged properties in
 * write-step order. CompareWritten renders each of them in both the intended and the read-back
 * record as the command would carry it, so cutting, trimming, masking and float formatting do not
 * count as differences.
 */
#include "session/write_guard.h"

#include "link/sequences.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/setting_table.h"
#include "model/value_checks.h"

#include <map>

namespace session {
namespace {

// Properties a write command carries, in the record's terms, in the write order.
const QStringList& written() {
    // Built once, on first use. It merges the multi-field commands with the setting-table rows
    // that have a nonzero write step, ordered by step. Equal steps keep their insertion order in
    // the multimap, so the four BU properties stay in their listed order.
    static const QStringList names = [] {
        // The commands with several fields carry these.
        const std::pair<const char*, const char*> named[] = {
            {"GJ", "GasEnabled"}, {"BU", "BumpTime BumpThreshold BumpFailCalTime BumpFailAfter"},
            {"A1", "Warning"},    {"A2", "Alarm"},
            {"SA", "AutoCalib"},  {"AS", "Stel"},
            {"AW", "Twa"},        {"MP", "UseUserPassword UserPassword2"}};
        std::multimap<int, QString> ordered;
        for (const auto& [code, props] : named)
            for (const QString& name : QString::fromLatin1(props).split(QLatin1Char(' ')))
                ordered.emplace(SettingTable::NamedStep(code), name);
        for (const SettingTable::Row& row : SettingTable::Rows())
            if (row.writeStep != 0) ordered.emplace(row.writeStep, QLatin1String(row.property));
        QStringList out;
        for (const auto& [step, name] : ordered)
            out << name;
        return out;
    }();
    return names;
}

// Text fields go out cut to a width and come back trimmed.
int TextWidth(const QString& name) {
    // A table width of 0 or less becomes -1, meaning no cut. Outside the table only the gas name
    // and unit are cut, to 4: "Methane" goes out as "Meth".
    if (const SettingTable::Row* row = SettingTable::FindProperty(name))
        return row->write.width > 0 ? row->write.width : -1;
    // The gas line's name and unit.
    return name == QLatin1String("GasName") || name == QLatin1String("GasUnit") ? 4 : -1;
}

// Only the two lowest hex digits go out.
bool IsHex2(const QString& name) {
    // When the table has a row for the name, that row alone decides.
    if (const SettingTable::Row* row = SettingTable::FindProperty(name))
        return row->write.as == SettingTable::WriteAs::Hex2;
    // The bump command's times and threshold.
    for (const char* n : {"BumpTime", "BumpThreshold", "BumpFailCalTime"})
        if (name == QLatin1String(n)) return true;
    return false;
}

// Only table rows can be flags; unknown names are not.
bool IsFlag(const QString& name) {
    const SettingTable::Row* row = SettingTable::FindProperty(name);
    return row && row->write.as == SettingTable::WriteAs::Flag;
}

// The value as the write command carries it, so a value the instrument cannot hold anyway
// compares by what was actually sent.
QString SentText(const clsInstrument& record, const PropertyInfo& p, qint16 decimals) {
    // Only index 0 is compared. For example, a width-4 text "CO2 sensor" becomes "CO2 " and then
    // "CO2" in quotes. A Hex2 value of 4660 is masked to 52, and a flag's 7 becomes 1.
    const QString name = QLatin1String(p.name);
    const QVariant v = p.get(record, 0);
    switch (p.type) {
    case PropertyInfo::Type::Text: {
        const int width = TextWidth(name);
        return QLatin1Char('"') + (width > 0 ? v.toString().left(width) : v.toString()).trimmed() +
               QLatin1Char('"');
    }
    case PropertyInfo::Type::Int16:
    case PropertyInfo::Type::Int32: {
        int n = v.toInt();
        if (IsFlag(name)) n = n != 0 ? 1 : 0;
        if (IsHex2(name)) n &= 0xFF;
        return QString::number(n);
    }
    case PropertyInfo::Type::Float:
        return FormatField5(v.value<float>(), decimals).trimmed();
    case PropertyInfo::Type::Flag:
        return v.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    default:
        return v.toString();
    }
}

// Properties missing from the table apply to every model.
bool ModelAllows(const clsInstrument& record, const QString& name) {
    const SettingTable::Row* row = SettingTable::FindProperty(name);
    return !row || SettingTable::AppliesTo(*row, record);
}

QString Number(float value) {
    return QString::number(double(value));
}

} // namespace

// Serials are compared trimmed and models exactly: a record read from "A12 " still passes against
// "A12". The refusal carries both models and both trimmed serials for the caller to show.
GuardResult CheckOrigin(const RecordOrigin& origin, const clsInstrument& instrumentNow, bool force) {
    const QString model = instrumentNow.ModelTyp();
    const auto refusal = [&](GuardRefusal kind, const QString& message) {
        GuardResult result{kind,
                           message,
                           {},
                           origin.model,
                           model,
                           origin.serial.trimmed(),
                           instrumentNow.SerialNo().trimmed()};
        return result;
    };
    switch (origin.source) {
    case RecordSource::Blank:
        return refusal(GuardRefusal::BlankRecord,
                       QStringLiteral("nothing was read from the instrument or loaded from a file; there is "
                                      "nothing to write"));
    case RecordSource::ReadFromInstrument:
        // Another instrument may have been put in front of the adapter since the read.
        if (origin.serial.trimmed() != instrumentNow.SerialNo().trimmed() || origin.model != model)
            return refusal(
                GuardRefusal::OtherInstrument,
                QStringLiteral("the settings were read from the %1 instrument %2, but the instrument "
                               "now connected is the %3 %4; read it first")
                    .arg(origin.model, origin.serial.trimmed(), model, instrumentNow.SerialNo().trimmed()));
        return {};
    case RecordSource::LoadedFromFile:
        // force lets a file of any model through, including one that names no model.
        if (origin.model == model || force) return {};
        return refusal(
            GuardRefusal::OtherModel,
            origin.model.isEmpty()
                ? QStringLiteral("%1 has no gas line, so its model is unknown; the instrument is a %2")
                      .arg(origin.path, model)
                : QStringLiteral("%1 holds %2 settings but the instrument is a %3")
                      .arg(origin.path, origin.model, model));
    }
    // Reached only for a source value outside the enum.
    return {};
}

// An empty list gives the default result, which passes.
GuardResult ValueRefusal(const QStringList& fails) {
    GuardResult result;
    if (fails.isEmpty()) return result;
    result.refusal = GuardRefusal::ValueCheck;
    result.message = fails.join(QStringLiteral("; "));
    result.valueFails = fails;
    return result;
}

// The rules copy takes rulesModel, so limits follow that model while the values come from the
// record. Gas values are checked only when gas 0 is enabled and only if flagged. STEL and TWA are
// skipped where the rules model cannot edit them or the value is negative. The order check runs
// when either alarm point is sent.
QStringList CheckValues(const clsInstrument& record, WriteMode mode, const QString& rulesModel) {
    using namespace ValueChecks;
    QStringList fails;
    clsInstrument rules = record;
    if (!rulesModel.isEmpty()) rules.setModelTyp(rulesModel);
    // A value is checked when the write sends it; "Update" sends them all.
    const bool sendsWarning = record.Change_Warn(0);
    const bool sendsAlarm = record.Change_Alarm(0);
    if (record.GasEnabled(0)) {
        for (const GasValue kind : {GasValue::Warning, GasValue::Alarm, GasValue::Stel, GasValue::Twa}) {
            const float value = kind == GasValue::Warning ? record.Warning(0)
                                : kind == GasValue::Alarm ? record.Alarm(0)
                                : kind == GasValue::Stel  ? record.Stel(0)
                                                          : record.Twa(0);
            const bool sent = kind == GasValue::Warning ? sendsWarning
                              : kind == GasValue::Alarm ? sendsAlarm
                              : kind == GasValue::Stel  ? record.Change_Stel(0)
                                                        : record.Change_Twa(0);
            if (!sent) continue;
            const bool alarmPoint = kind == GasValue::Warning || kind == GasValue::Alarm;
            // STEL and TWA exist only for some sensors, and "no value" is theirs to hold.
            if (!alarmPoint && (!GasValueEditable(rules, kind) || value < 0)) continue;
            if (CheckAlarmRange(rules, 0, value, kind)) continue;
            static const char* const names[] = {"", "Warning", "Alarm", "Stel", "Twa"};
            fails << QStringLiteral("%1=%2 refused: allowed %3")
                         .arg(QLatin1String(names[int(kind)]), Number(value),
                              DescribeAlarmLimits(AlarmRangeLimits(rules, 0, kind)));
        }
        if ((sendsWarning || sendsAlarm) && !CheckAlarmOrder(rules, 0))
            fails << QStringLiteral("Warning=%1 and Alarm=%2 refused: check the warning and alarm values")
                         .arg(Number(record.Warning(0)), Number(record.Alarm(0)));
    }
    // The trimmed text is checked against the field's limits: 0 serial, 1 station, 2 user.
    const auto identity = [&fails](const char* name, int field, const QString& text) {
        if (!ValidIdentityText(field, text.trimmed()))
            fails << QStringLiteral("%1=\"%2\" refused: at most %3 letters, digits and marks")
                         .arg(QLatin1String(name), text.trimmed())
                         .arg(IdentityMaxLength(field));
    };
    switch (mode) {
    case WriteMode::Update:
        break;
    case WriteMode::UpdateId:
        identity("SerialNo", 0, record.SerialNo());
        identity("StationID", 1, record.StationID());
        identity("UserID", 2, record.UserID());
        break;
    case WriteMode::SerialNumber:
        identity("SerialNo", 0, record.SerialNo());
        break;
    case WriteMode::FactoryNumber:
        // The factory number is checked under the serial-number field's rules.
        identity("DummySerial", 0, record.DummySerial());
        break;
    }
    return fails;
}

// Update raises everything but the identity texts. It then sends both gas tables only if either
// was flagged and either gas name matches its table name after trimming. For example, table 0
// flagged with gas and table both "CO" sends both tables; with mismatched names it sends neither.
void PrepareWriteFlags(clsInstrument& record, WriteMode mode) {
    switch (mode) {
    case WriteMode::Update: {
        const bool table0 = record.Change_LSData(0);
        const bool table1 = record.Change_LSData(1);
        record.SetChangeFlags(true, false);
        record.setChange_LSData(0, false);
        record.setChange_LSData(1, false);
        if ((table0 || table1) && (record.GasName(0).trimmed() == record.LS_Name(0).trimmed() ||
                                   record.GasName(1).trimmed() == record.LS_Name(1).trimmed())) {
            record.setChange_LSData(0, true);
            record.setChange_LSData(1, true);
        }
        break;
    }
    case WriteMode::UpdateId:
        record.SetChangeFlags(false, true);
        break;
    case WriteMode::SerialNumber:
        record.SetChangeFlags(false, false);
        record.setChange_SerialNo(true);
        break;
    case WriteMode::FactoryNumber:
        record.SetChangeFlags(false, false);
        record.setChange_DummySerial(true);
        break;
    }
}

// Skips properties with no change function, not flagged at index 0, or not applying to this model.
// An enabled gas line adds the four gas-description properties that it carries.
QStringList PendingWrites(const clsInstrument& record) {
    QStringList names;
    for (const QString& name : written()) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        if (!p || !p->changed || !p->changed(record, 0) || !ModelAllows(record, name)) continue;
        names << name;
        // The gas line carries the whole gas description.
        if (name == QLatin1String("GasEnabled") && record.GasEnabled(0))
            names << QStringLiteral("GasName") << QStringLiteral("GasUnit") << QStringLiteral("GasFullScale")
                  << QStringLiteral("GasDesit");
    }
    return names;
}

// Counts the triggered steps over the three lists, plus one. For example, 5 triggered steps give
// 6; none gives 0, which Write treats as nothing to write.
int CountWriteExchanges(const clsInstrument& record) {
    int count = 0;
    for (const auto* steps : {&WriteStepsBefore(), &AlarmPointWrites(), &WriteStepsAfter()})
        for (const WriteStep& step : *steps)
            if (step.Trigger(record)) ++count;
    return count > 0 ? count + 1 : 0; // and the closing DW
}

std::vector<Difference> CompareWritten(const clsInstrument& intended, const clsInstrument& readBack,
                                       const QStringList& names) {
    std::vector<Difference> differences;
    // Both sides use the intended record's decimals, so a float differs only by value, never by
    // formatting.
    const qint16 decimals = intended.GasPoint(0);
    for (const QString& name : names) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        if (!p) continue;
        const QString sent = SentText(intended, *p, decimals);
        const QString held = SentText(readBack, *p, decimals);
        if (sent != held) differences.push_back({name, sent, held});
    }
    return differences;
}

QString DifferenceLine(const Difference& d) {
    return QStringLiteral("%1: wrote %2, the instrument holds %3").arg(d.property, d.written, d.held);
}

} // namespace session
