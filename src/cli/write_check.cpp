/*
 * Predicts and verifies a write-all. PendingWrites lists the written properties whose change flag
 * is raised, allowed for the record's model. CountWriteExchanges sizes the progress bar from the
 * write step tables. CompareWritten renders each named property of the intended record and of the
 * record read back as the write command would carry it, and reports those that differ. Because
 * both sides are normalised the same way, a value the instrument cannot hold compares by what was
 * sent.
 */
#include "cli/write_check.h"

#include "link/sequences.h"
#include "model/instrument.h"
#include "model/reading.h"

#include <QHash>

namespace cli {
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
    // Returns -1 for names without a width, and SentText then keeps the whole text.
    return widths.value(name, -1);
}

// These values are compared by their low byte alone, so 300 counts as 300 & 0xFF = 44.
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
        // For example, a UserID of "abc " is cut to 16 characters and trimmed to "abc" on both
        // sides, so trailing blanks never count as a difference.
        return QLatin1Char('"') + (width > 0 ? v.toString().left(width) : v.toString()).trimmed() +
               QLatin1Char('"');
    }
    case PropertyInfo::Type::Int16:
    case PropertyInfo::Type::Int32: {
        int n = v.toInt();
        // Any non-zero DispCalLimit counts as 1.
        if (name == QLatin1String("DispCalLimit")) n = n != 0 ? 1 : 0;
        if (IsHex2(name)) n &= 0xFF;
        return QString::number(n);
    }
    case PropertyInfo::Type::Float:
        // Floats compare as the trimmed five-character field with the given decimals, so
        // differences beyond those decimals are not reported.
        return FormatField5(v.value<float>(), decimals).trimmed();
    case PropertyInfo::Type::Flag:
        return v.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    default:
        return v.toString();
    }
}

// AlarmO2 is listed only for KN and AK only for KR; on other models their raised flags are
// ignored.
bool ModelAllows(const clsInstrument& record, const QString& name) {
    if (name == QLatin1String("AlarmO2")) return record.ModelTyp() == QLatin1String("KN");
    if (name == QLatin1String("AK")) return record.ModelTyp() == QLatin1String("KR");
    return true;
}

} // namespace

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
    // For example, three triggered steps give 4; no triggered step gives 0, with no DW counted.
    return count > 0 ? count + 1 : 0; // and the closing DW
}

QStringList CompareWritten(const clsInstrument& intended, const clsInstrument& readBack,
                           const QStringList& names) {
    QStringList differences;
    // Both sides use the intended record's decimals, so a change of decimals alone does not show
    // as a difference.
    const qint16 decimals = intended.GasPoint(0);
    for (const QString& name : names) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        // Names without a property are skipped silently.
        if (!p) continue;
        const QString sent = SentText(intended, *p, decimals);
        const QString held = SentText(readBack, *p, decimals);
        if (sent != held)
            differences << QStringLiteral("%1: wrote %2, the instrument holds %3").arg(name, sent, held);
    }
    return differences;
}

} // namespace cli
