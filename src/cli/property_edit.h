// The set command's NAME=VALUE assignments: which record properties a user may change, and each
// value checked and normalised exactly as the window program's grids and fields would.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class clsInstrument;
struct PropertyInfo;

namespace cli {

struct Assignment {
    const PropertyInfo* property = nullptr;
    QString name; // the property's own spelling
    QString value;
};

// Splits and resolves the assignments without an instrument. Throws Failure(ExitUsage) for a
// malformed assignment, an unknown property or one that cannot be set.
std::vector<Assignment> ParseAssignments(const QStringList& arguments);

// Checks every value against the instrument's record and stores it through the record's setter,
// which raises the property's change flag. Throws Failure(ExitUsage) naming the property, the
// value and what is allowed; the record may then hold some of the values.
void ApplyAssignments(clsInstrument& record, const std::vector<Assignment>& assignments);

// Names of the properties set accepts, in help order.
QStringList SettableProperties();

// True when an assignment touches an identity text (the settings record's "WriteID" action).
bool TouchesIdentity(const std::vector<Assignment>& assignments);

} // namespace cli
