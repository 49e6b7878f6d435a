// What must hold before anything is written to an instrument, and how a write is checked after:
// where the record came from, its model against the instrument's, every value against its
// limits, which change flags each write mode raises, and the written settings compared by
// property with what the instrument holds afterwards.
#pragma once

#include "session/outcome.h"

#include <QString>
#include <QStringList>
#include <vector>

class clsInstrument;

namespace session {

// Where the working record's values came from. Only these two may be written.
enum class RecordSource { Blank, ReadFromInstrument, LoadedFromFile };

struct RecordOrigin {
    RecordSource source = RecordSource::Blank;
    QString model;  // the instrument's model, or the file's ("" when the file names none)
    QString serial; // ReadFromInstrument: the serial number it was read from
    QString path;   // LoadedFromFile
};

// Why a write was refused before anything was sent.
enum class GuardRefusal { None, BlankRecord, OtherInstrument, OtherModel, ValueCheck };

struct GuardResult {
    GuardRefusal refusal = GuardRefusal::None;
    QString message;         // one line naming what is wrong
    QStringList valueFails;  // ValueCheck: one line per value refused
    QString recordModel;     // OtherModel, OtherInstrument: the record's model (a file's may be "")
    QString instrumentModel; // and the connected instrument's
    QString recordSerial;    // OtherInstrument: the serial numbers
    QString instrumentSerial;
    bool Passed() const { return refusal == GuardRefusal::None; }
};

// Origin and model: a blank record never, a record read from another instrument never, a file of
// another model (or naming none) only with force.
GuardResult CheckOrigin(const RecordOrigin& origin, const clsInstrument& instrumentNow, bool force);

// Every value the write sends (its change flag raised), against its limits: the gas alarm points
// in range and in order,
// STEL and TWA where the sensor has them, and the identity texts the mode sends.
// rulesModel is the model whose rules apply to the gas values (a forced file keeps its own).
QStringList CheckValues(const clsInstrument& record, WriteMode mode, const QString& rulesModel);
// The refusal for the values CheckValues refused; passed when there are none.
GuardResult ValueRefusal(const QStringList& fails);

// Raises the change flags the mode sends: Update every setting but the identity texts (the gas
// tables only when they belong to the gas), Update ID the settings and the identity texts, the
// service writes one identity text alone.
void PrepareWriteFlags(clsInstrument& record, WriteMode mode);

// Names of the properties the write-all sequence will send for this record, in record order.
QStringList PendingWrites(const clsInstrument& record);

// Exchanges the write-all sequence will need at least, for progress.
int CountWriteExchanges(const clsInstrument& record);

struct Difference {
    QString property;
    QString written; // as the write command carried it
    QString held;    // as read back
};
// Every named property whose value as sent differs from the value read back.
std::vector<Difference> CompareWritten(const clsInstrument& intended, const clsInstrument& readBack,
                                       const QStringList& names);
// "Warning: wrote 20, the instrument holds 10"
QString DifferenceLine(const Difference& difference);

} // namespace session
