// Fleet events from what the program already writes: the settings-record row of an instrument
// record, and the rows of existing settings-record files, so a shop's past work comes in.
#pragma once

#include "fleet/fleet_event.h"

#include <QStringList>

class clsInstrument;

// The event of an operation on the record; before, when given, is the record as it was read,
// and each setting whose text differs becomes a change (old, new).
FleetEvent FleetEventFromRecord(const clsInstrument& record, FleetOperation kind, const QString& program,
                                const clsInstrument* before = nullptr);

// What a zero or span leaves for its certificate: the record's gas, alarm points and latest
// calibration record as the program shows them, and the cylinder used (none: no cylinder).
FleetCalibration FleetCalibrationFromRecord(const clsInstrument& record,
                                            const std::optional<FleetCylinder>& cylinder);

// One settings-record row (with the header naming its columns) as an event; nothing for a row
// that is not a read or write of an instrument with a serial number and a valid time.
std::optional<FleetEvent> FleetEventFromRow(const QStringList& header, const QStringList& row,
                                            const QString& program);

struct FleetImport {
    QList<FleetEvent> events;
    QStringList problems; // "FILE line N: why" for each row left out
};

// Reads a settings-record file. A write row's changes are found against the previous row of
// the same instrument in the file. Ids come from the row's content, so a second import of the
// same file stores nothing twice.
FleetImport ImportSettingsRecord(const QString& path);
