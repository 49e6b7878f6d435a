#include "session/write_guard.h"

#include "link/sequences.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/value_checks.h"

#include <QHash>

namespace session {
namespace {

// Properties a write command carries, in the record's terms.
const char* const kWritten[] = {"SpecNo",
                                "UserID",
                                "StationID",
                                "SerialNo",
                                "DummySerial",
                                "GasEnabled",
                                "AlarmMode",
                                "AlarmMode2",
                                "DispCalLimit",
                                "CalLimit",
                                "CalCheck",
                                "Confirmation",
                                "LogOverWrite",
                                "LcdBackLight",
                                "AIdata",
                                "AJdata",
                                "ABdata",
                                "BumpFunction",
                                "DispBumpLimit",
                                "BumpLimit",
                                "BumpCheck",
                                "BumpTime",
                                "BumpThreshold",
                                "BumpFailCalTime",
                                "BumpFailAfter",
                                "AlarmO2",
                                "AK",
                                "JW",
                                "JH",
                                "SE",
                                "Warning",
                                "Alarm",
                                "AutoCalib",
                                "Stel",
                                "Twa",
                                "Intervals",
                                "SpecType",
                                "AutoZero",
                                "DemandZero",
                                "SpanAllowance",
                                "BumpFailBehavior",
                                "SensorDate",
                                "PasswordProtect",
                                "UseUserPassword",
                                "UserPassword2"};

// Text fields go out cut to a width and come back trimmed.
int TextWidth(const QString& name) {
    static const QHash<QString, int> widths{{"SpecNo", 10},   {"UserID", 16},      {"StationID", 16},
                                            {"SerialNo", 20}, {"DummySerial", 20}, {"JH", 10},
                                            {"GasName", 4},   {"GasUnit", 4}};
    return widths.value(name, -1);
}

bool IsHex2(const QString& name) {
    for (const char* n : {"AIdata", "AJdata", "SE", "BumpTime", "BumpThreshold", "BumpFailCalTime"})
        if (name == QLatin1String(n)) return true;
    return false;
}

// The value as the write command carries it, so a value the instrument cannot hold anyway
// compares by what was actually sent.
QString SentText(const clsInstrument& record, const PropertyInfo& p, qint16 decimals) {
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
        if (name == QLatin1String("DispCalLimit")) n = n != 0 ? 1 : 0;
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

bool ModelAllows(const clsInstrument& record, const QString& name) {
    if (name == QLatin1String("AlarmO2")) return record.ModelTyp() == QLatin1String("KN");
    if (name == QLatin1String("AK")) return record.ModelTyp() == QLatin1String("KR");
    return true;
}

QString Number(float value) {
    return QString::number(double(value));
}

} // namespace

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
        if (origin.model == model || force) return {};
        return refusal(
            GuardRefusal::OtherModel,
            origin.model.isEmpty()
                ? QStringLiteral("%1 has no gas line, so its model is unknown; the instrument is a %2")
                      .arg(origin.path, model)
                : QStringLiteral("%1 holds %2 settings but the instrument is a %3")
                      .arg(origin.path, origin.model, model));
    }
    return {};
}

GuardResult ValueRefusal(const QStringList& fails) {
    GuardResult result;
    if (fails.isEmpty()) return result;
    result.refusal = GuardRefusal::ValueCheck;
    result.message = fails.join(QStringLiteral("; "));
    result.valueFails = fails;
    return result;
}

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
        identity("DummySerial", 0, record.DummySerial());
        break;
    }
    return fails;
}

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

QStringList PendingWrites(const clsInstrument& record) {
    QStringList names;
    for (const char* n : kWritten) {
        const QString name = QLatin1String(n);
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
