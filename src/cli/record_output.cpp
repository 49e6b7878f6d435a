/*
 * Turns an instrument record into the info command's output by walking the record's property
 * table. RecordJson emits every property, with the named lists as arrays and everything else from
 * slot 0. RecordTable prints fixed identity rows first, then the gas properties, then the rest,
 * with readings formatted using the gas's decimals. ShortestDouble is also used for the span
 * command's JSON.
 */
#include "cli/record_output.h"

#include "model/instrument.h"
#include "model/reading.h"

#include <QJsonArray>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cli {
namespace {

// Only these named properties with a slot count become arrays; other multi-slot properties, such
// as the gas values, give slot 0 alone.
bool IsList(const PropertyInfo& p) {
    const QLatin1String name(p.name);
    return p.count > 0 && (name == QLatin1String("StationList") || name == QLatin1String("AnalogValue") ||
                           name == QLatin1String("LimitValue") || name.startsWith(QLatin1String("LS_")) ||
                           name.startsWith(QLatin1String("LI_")));
}

QJsonValue JsonValue(const PropertyInfo& p, const QVariant& v) {
    switch (p.type) {
    case PropertyInfo::Type::Text:
        return v.toString();
    case PropertyInfo::Type::Int16:
    case PropertyInfo::Type::Int32:
        return v.toInt();
    case PropertyInfo::Type::Float: {
        const float f = v.value<float>();
        // A NaN or infinite value becomes JSON null, since JSON has no such numbers.
        return std::isfinite(f) ? QJsonValue(ShortestDouble(f)) : QJsonValue();
    }
    case PropertyInfo::Type::Double: {
        const double d = v.toDouble();
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue();
    }
    case PropertyInfo::Type::Date:
        return FormatFileDate(v.toDouble());
    case PropertyInfo::Type::Flag:
        return v.toBool();
    }
    return {};
}

// Record internals that say nothing about the instrument.
bool IsInternal(const QLatin1String& name) {
    for (const char* n : {"MessageString", "Key", "FailLine", "CommFlags", "ImportFlag"})
        if (name == QLatin1String(n)) return true;
    return false;
}

// Gas values that are concentrations, shown with the gas's decimals and status texts.
bool IsReading(const QLatin1String& name) {
    for (const char* n : {"Warning", "Alarm", "Stel", "Twa", "AutoCalib", "GasFullScale", "LogMax", "LogMin",
                          "LogAvr", "CalibBefore", "CalibAfter", "BumpResult", "BumpConcentration"})
        if (name == QLatin1String(n)) return true;
    return false;
}

// Readings use the gas point's decimals through FormatReading; other floats use QString::number's
// default precision. Texts are quoted so blanks at either end stay visible.
QString TableValue(const clsInstrument& record, const PropertyInfo& p, int index) {
    const QVariant v = p.get(record, index);
    const QLatin1String name(p.name);
    switch (p.type) {
    case PropertyInfo::Type::Float:
        if (IsReading(name)) return FormatReading(v.value<float>(), record.GasPoint(0));
        return QString::number(double(v.value<float>()));
    case PropertyInfo::Type::Date:
        return FormatFileDate(v.toDouble());
    case PropertyInfo::Type::Flag:
        return v.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    case PropertyInfo::Type::Text:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    default:
        return v.toString();
    }
}

} // namespace

double ShortestDouble(float value) {
    char text[32];
    // One byte is held back so the terminating NUL always fits. For example, 10.4f is
    // 10.3999996185... as a double; to_chars writes "10.4", and strtod returns the double 10.4.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

QJsonObject RecordJson(const clsInstrument& record) {
    QJsonObject out;
    for (const PropertyInfo& p : clsInstrument::Properties()) {
        if (IsList(p)) {
            QJsonArray items;
            for (int i = 0; i < p.count; ++i)
                items.append(JsonValue(p, p.get(record, i)));
            out.insert(QLatin1String(p.name), items);
        } else {
            out.insert(QLatin1String(p.name), JsonValue(p, p.get(record, 0)));
        }
    }
    return out;
}

QString RecordTable(const clsInstrument& record) {
    QStringList lines;
    // Names are padded to 20 columns so the values line up.
    const auto line = [&lines](const QString& name, const QString& value) {
        lines << name.leftJustified(20) + QLatin1Char(' ') + value;
    };
    line(QStringLiteral("Gas"), GasLabel(record, 0));
    const char* first[] = {"ModelTyp", "SpecNo",    "SerialNo", "StationID",
                           "UserID",   "RomNumber", "SUM",      "SysDate"};
    for (const char* n : first)
        line(QLatin1String(n), TableValue(record, *clsInstrument::FindProperty(QLatin1String(n)), 0));
    // Gas slot 0, then every other setting in the record's own order.
    for (const bool gas : {true, false})
        for (const PropertyInfo& p : clsInstrument::Properties()) {
            const QLatin1String name(p.name);
            // The first pass keeps properties with slots (the gas ones), the second those without.
            // Names already printed from first are skipped by comparing texts through string_view.
            if (IsList(p) || IsInternal(name) || (p.count > 0) != gas) continue;
            if (std::find(std::begin(first), std::end(first), std::string_view(p.name)) != std::end(first))
                continue;
            line(name, TableValue(record, p, 0));
        }
    QStringList analog;
    // AnalogValue is excluded above as a list and appended last as one space-separated row.
    for (int i = 0; i < clsInstrument::AnalogCount; ++i)
        analog << QString::number(record.AnalogValue(i));
    line(QStringLiteral("AnalogValue"), analog.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace cli
