// The instrument record as info prints it: one JSON object keyed by the record's property names,
// or a readable table with readings formatted as the window shows them.
#pragma once

#include <QJsonObject>
#include <QString>

class clsInstrument;

namespace cli {

// Gas properties give slot 0; lists (station list, gas tables, analog values) are arrays; dates
// are "yyyy/mm/dd hh:nn:ss"; the no-data marker stays -101.
QJsonObject RecordJson(const clsInstrument& record);

// "Name  value" lines, identity and gas first.
QString RecordTable(const clsInstrument& record);

// A float as the shortest decimal that reads back as the same float, so 10.4f prints as 10.4.
double ShortestDouble(float value);

} // namespace cli
