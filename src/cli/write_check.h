// What a write-all will send and whether the instrument holds it afterwards: the settings are
// read back and compared by property, so a partial or refused write never passes unnoticed.
#pragma once

#include <QString>
#include <QStringList>

class clsInstrument;

namespace cli {

// Names of the properties the write-all sequence will send for this record (their change flag is
// raised and a write command carries them), in record order.
QStringList PendingWrites(const clsInstrument& record);

// Exchanges the write-all sequence will need at least, for the progress bar.
int CountWriteExchanges(const clsInstrument& record);

// One line per named property whose value as sent differs from the value read back:
// "Warning: wrote 20, the instrument holds 10".
QStringList CompareWritten(const clsInstrument& intended, const clsInstrument& readBack,
                           const QStringList& names);

} // namespace cli
