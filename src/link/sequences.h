// Field texts of the write commands and the read list of the read-all sequence. They are plain
// functions so the command texts can be checked without a link.
#pragma once

#include "model/instrument.h"

#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace WriteText {
// "-12", "300": no padding.
QString Decimal(qint16 value);
// Four upper-case hex digits, two's complement for negative values: -1 gives "FFFF".
QString Hex4(qint16 value);
// The two lowest hex digits: 0x1AB gives "AB", 5 gives "05".
QString Hex2(qint16 value);
// Hex digits without padding: 0x1AB gives "1AB".
QString Hex(qint16 value);
// Exactly width characters: cut or filled with blanks. Control characters become blanks, since
// they would break the frame.
QString Padded(const QString& text, int width);
// A text sent as it is, with control characters blanked for the same reason.
QString Plain(const QString& text);
// Stands in a write text for a value its five-character field cannot carry; such a text is never sent.
inline constexpr QChar Unfit{0xFFFF};
// FormatField5 with the gas's decimals; a value of 0 or more that does not fit gives Unfit, so a
// different value (or the no-value marker) never reaches the instrument in its place.
QString Num5(const clsInstrument& record, float value);
// The 18-character descriptor of gas 0: name, full scale, resolution and unit, or 18 '*'.
QString GasDescriptor(const clsInstrument& record);
} // namespace WriteText

// Elapsed time as "hh:nn:ss" with two digits each, for the log and list footers.
QString ElapsedText(qint64 seconds);

// The read list: 54 slots, an empty text for a slot without a command.
inline constexpr int ReadListSize = 54;
const std::array<QString, ReadListSize>& ReadList();
// The slots visited by GetRomNo.
inline constexpr std::array<int, 6> RomNoSlots{0, 1, 2, 3, 4, 20};

// One step of the write-all sequence: sent when its trigger holds, then its flags are lowered
// when the exchange succeeded. Triggers are tested when the step is reached.
struct WriteStep {
    std::function<bool(const clsInstrument&)> Trigger;
    std::function<QString(const clsInstrument&)> Text;
    std::function<void(clsInstrument&)> Lower;
};
// The steps before the alarm-point passes and those after them, in sending order.
const std::vector<WriteStep>& WriteStepsBefore();
const std::vector<WriteStep>& WriteStepsAfter();
// The alarm-point writes (warning, alarm, calibration gas), sent in up to three passes; their
// flags drop only when the instrument echoed the frame.
const std::vector<WriteStep>& AlarmPointWrites();
inline constexpr int AlarmPointPasses = 3;
