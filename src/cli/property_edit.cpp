// Settings a user may change from the command line are those the window lets them edit: the
// identity fields, the interval list, the gas grid and the factory settings grid.
#include "cli/property_edit.h"

#include "cli/cli_options.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "model/value_checks.h"

#include <QSet>
#include <algorithm>

namespace cli {
namespace {

using namespace ValueChecks;

const char* const kIdentity[] = {"SerialNo", "StationID", "UserID"};
const char* const kGasValues[] = {"Warning", "Alarm", "Stel", "Twa", "AutoCalib"};

// Returns the position in kIdentity (0 SerialNo, 1 StationID, 2 UserID), which ValidIdentityText
// and IdentityMaxLength take as their field number, or -1 when the name is not an identity field.
int IdentityField(const QString& name) {
    for (int i = 0; i < 3; ++i)
        if (name == QLatin1String(kIdentity[i])) return i;
    return -1;
}

// Maps a name to its GasValue through the shared position in kGasValues and kinds, so the two
// lists must keep the same order; AutoCalib maps to AutoCal.
std::optional<GasValue> GasKind(const QString& name) {
    static const GasValue kinds[] = {GasValue::Warning, GasValue::Alarm, GasValue::Stel, GasValue::Twa,
                                     GasValue::AutoCal};
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kGasValues[i])) return kinds[i];
    return std::nullopt;
}

// Always throws, with a message such as "Intervals=7 refused: allowed ...", so callers need
// nothing after it.
[[noreturn]] void Refuse(const Assignment& a, const QString& allowed) {
    throw Failure(ExitUsage, QStringLiteral("%1=%2 refused: %3").arg(a.name, a.value, allowed));
}

// Every assignment is written to slot 0, the record's first gas.
void Store(clsInstrument& record, const Assignment& a, const QVariant& value) {
    a.property->set(record, 0, value);
}

QString IntervalList() {
    QStringList items;
    for (qint16 s : IntervalChoices)
        items << QString::number(s);
    return items.join(QStringLiteral(", "));
}

} // namespace

// The help order is the identity fields, the gas values, Intervals, then each factory rule that is
// not read-only, in the rules' own order.
QStringList SettableProperties() {
    QStringList names;
    for (const char* n : kIdentity)
        names << QLatin1String(n);
    for (const char* n : kGasValues)
        names << QLatin1String(n);
    names << QStringLiteral("Intervals");
    for (const SettingRule& rule : FactorySettingRules())
        if (!rule.readOnly) names << QLatin1String(rule.property);
    return names;
}

std::vector<Assignment> ParseAssignments(const QStringList& arguments) {
    std::vector<Assignment> out;
    QSet<QString> seen;
    const QStringList settable = SettableProperties();
    for (const QString& argument : arguments) {
        // eq is -1 without '=' and 0 for an empty name, and both are refused. The name is trimmed,
        // but the value is kept exactly as typed.
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        if (eq <= 0) throw Failure(ExitUsage, QStringLiteral("\"%1\" is not NAME=VALUE").arg(argument));
        Assignment a;
        const QString given = argument.left(eq).trimmed();
        a.value = argument.mid(eq + 1);
        a.property = clsInstrument::FindProperty(given);
        if (!a.property) throw Failure(ExitUsage, QStringLiteral("unknown property \"%1\"").arg(given));
        // Duplicates are detected on the property's own spelling, so two spellings that resolve to
        // the same property count as given twice.
        a.name = QLatin1String(a.property->name);
        if (!settable.contains(a.name))
            throw Failure(
                ExitUsage,
                QStringLiteral("%1 cannot be set (see km17ctl set --help for the settings)").arg(a.name));
        if (seen.contains(a.name)) throw Failure(ExitUsage, QStringLiteral("%1 is given twice").arg(a.name));
        seen.insert(a.name);
        out.push_back(a);
    }
    return out;
}

bool TouchesIdentity(const std::vector<Assignment>& assignments) {
    return std::any_of(assignments.begin(), assignments.end(),
                       [](const Assignment& a) { return IdentityField(a.name) >= 0; });
}

void ApplyAssignments(clsInstrument& record, const std::vector<Assignment>& assignments) {
    // Gas values are held back until every other assignment has been stored, since their limits
    // depend on those settings.
    std::vector<const Assignment*> gas;
    // Settings first: AlarmO2 changes the limits of the alarm points.
    for (const Assignment& a : assignments) {
        if (GasKind(a.name)) {
            gas.push_back(&a);
            continue;
        }
        if (const int field = IdentityField(a.name); field >= 0) {
            // The window's fields enter lower-case letters as capitals.
            const QString text = a.value.toUpper();
            if (!ValidIdentityText(field, text))
                Refuse(a, QStringLiteral("allowed up to %1 of A-Z, 0-9, blank, '*', '-'")
                              .arg(IdentityMaxLength(field)));
            Store(record, a, text);
            continue;
        }
        if (a.name == QLatin1String("Intervals")) {
            bool ok = false;
            // For example, " 30 " gives 30, which is accepted only if 30 is one of
            // IntervalChoices.
            const int seconds = a.value.trimmed().toInt(&ok);
            if (!ok ||
                std::find(IntervalChoices.begin(), IntervalChoices.end(), seconds) == IntervalChoices.end())
                Refuse(a, QStringLiteral("allowed ") + IntervalList() + QStringLiteral(" (seconds)"));
            Store(record, a, QVariant::fromValue(qint16(seconds)));
            continue;
        }
        const SettingRule* rule = FindSettingRule(a.name);
        if (!rule) Refuse(a, QStringLiteral("not a setting"));
        // A model-specific rule is refused on any other model, including a record whose model is
        // empty; the message then says "unknown".
        if (rule->model && record.ModelTyp() != QLatin1String(rule->model))
            Refuse(a, QStringLiteral("only %1 instruments have this setting; this one is %2")
                          .arg(QLatin1String(rule->model),
                               record.ModelTyp().isEmpty() ? QStringLiteral("unknown") : record.ModelTyp()));
        const auto checked = CheckSettingText(*rule, a.value);
        if (!checked) Refuse(a, QStringLiteral("allowed ") + DescribeSetting(*rule));
        // Text properties keep the checked text; numeric ones store it as a 16-bit integer.
        if (a.property->type == PropertyInfo::Type::Text)
            Store(record, a, *checked);
        else
            Store(record, a, QVariant::fromValue(qint16(checked->toInt())));
    }
    if (gas.empty()) return;

    // The refusal names the first gas assignment given.
    if (!record.GasEnabled(0))
        Refuse(*gas.front(),
               QStringLiteral("the instrument's gas is switched off, so it has no alarm points"));
    // Each value is checked against the others as they will stand, as the grid's marking does.
    for (const Assignment* a : gas) {
        // The first pass stores each parseable, non-negative number, so the checks below compare
        // against the new values of the other gas points. AutoCalib and unparseable or negative
        // values wait for the checked pass, which refuses or stores them.
        if (*GasKind(a->name) == GasValue::AutoCal) continue;
        if (const auto number = ParseDecimal(a->value); number && *number >= 0)
            Store(record, *a, static_cast<float>(*number));
    }
    // The checks run in the GasValue enumeration's numeric order, whatever order the assignments
    // came in, so the same input always meets the same refusal first.
    std::sort(gas.begin(), gas.end(), [](const Assignment* x, const Assignment* y) {
        return int(*GasKind(x->name)) < int(*GasKind(y->name));
    });
    for (const Assignment* a : gas) {
        QString why;
        const auto value = CheckGasValueText(record, 0, *GasKind(a->name), a->value, &why);
        if (!value) Refuse(*a, why);
        Store(record, *a, *value);
    }
    const bool alarms = std::any_of(gas.begin(), gas.end(), [](const Assignment* a) {
        return *GasKind(a->name) == GasValue::Warning || *GasKind(a->name) == GasValue::Alarm;
    });
    // The order is checked only when Warning or Alarm was given. For KN with AlarmO2 equal to 1
    // the warning must not fall below the alarm; otherwise it must not exceed it.
    if (alarms && !CheckAlarmOrder(record, 0)) {
        const bool falling = record.ModelTyp() == QLatin1String("KN") && record.AlarmO2() == 1;
        throw Failure(ExitUsage, QStringLiteral("Warning=%1 and Alarm=%2 refused: the warning must not be %3 "
                                                "the alarm")
                                     .arg(double(record.Warning(0)))
                                     .arg(double(record.Alarm(0)))
                                     .arg(falling ? QStringLiteral("below") : QStringLiteral("above")));
    }
}

} // namespace cli
