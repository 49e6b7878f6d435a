// The frame of the instrument protocol as pure functions on text: building a command frame, its
// check characters, cutting reply blocks out of what arrived and reading what a block says. No
// I/O and no state, so every rule here is tested on its own.
#pragma once

#include <QString>
#include <QStringView>

// Control characters of the frame.
namespace Ctl {
inline constexpr QChar STX{2};
inline constexpr QChar ETX{3};
inline constexpr QChar EOT{4};
inline constexpr QChar ACK{6};
inline constexpr QChar CR{13};
inline constexpr QChar NAK{21};
inline constexpr QChar ETB{23};
} // namespace Ctl

namespace Framing {

// Two upper-case hex digits that make the byte sum of STX..ETX a multiple of 256.
QString CheckCharacters(QStringView stxToEtx);
// STX, "0001", the text, ETX, the check characters, the terminator.
QString BuildFrame(const QString& text, QChar terminator);
// A block whose STX..ETX part carries the check characters it should.
bool CheckCharactersMatch(const QString& block);

// "XP,R" of a command frame; empty for a block request (ACK or NAK where the code would be).
QString CommandOf(const QString& frame);
// The ACK or NAK block request that follows lastFrame: it repeats characters 6 to 10 of that
// frame (6 to 12 for "IH") and ends with ETB.
QString BlockRequest(QChar lead, const QString& lastFrame);

// Position of the first ETB or EOT, whichever comes first; -1 when neither arrived yet.
qsizetype BlockEnd(QStringView buffer);
// Cuts the first block (up to and including its end) off the buffer; empty when none is whole.
QString CutBlock(QString& buffer);
// A buffer without a block end that holds a line end and no reply under way: nothing in it can
// become a reply. A reply that began with STX may carry line ends between its lines.
bool LineEndOnly(QStringView buffer);
// NAK in the status place, or a bare NAK frame.
bool IsRefusal(QStringView block);

} // namespace Framing
