// Frame building and block cutting: the protocol's text rules, without I/O.
#include "link/framing.h"

namespace Framing {

// Sums the Latin-1 bytes and takes the negation modulo 256. A sum of 0x1F3 leaves 0xF3, and 256 -
// 0xF3 gives "0D". A sum that is already a multiple of 256 gives (256 - 0) % 256, which is "00".
QString CheckCharacters(QStringView stxToEtx) {
    // The check covers the bytes on the line, so compute it over the Latin-1 form.
    unsigned sum = 0;
    for (char byte : stxToEtx.toLatin1())
        sum += static_cast<unsigned char>(byte);
    return QStringLiteral("%1").arg((256 - sum % 256) % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QString BuildFrame(const QString& text, QChar terminator) {
    const QString frame = Ctl::STX + QStringLiteral("0001") + text + Ctl::ETX;
    return frame + CheckCharacters(frame) + terminator;
}

// Expects ETX at n-4, the check pair at n-3 and n-2, and the terminator last. The STX searched for
// is the last one before that ETX, so earlier text is outside the check.
bool CheckCharactersMatch(const QString& block) {
    // STX ... ETX, two check characters, then the terminator.
    const qsizetype n = block.size();
    if (n < 5 || block.at(n - 4) != Ctl::ETX) return false;
    const qsizetype start = block.lastIndexOf(Ctl::STX, n - 4);
    if (start < 0) return false;
    return block.mid(n - 3, 2).toUpper() == CheckCharacters(QStringView(block).mid(start, n - 3 - start));
}

// With STX, then "0001" in places 1 to 4, the code starts at 5. A frame carrying "SZ,W..." has its
// comma at 7 and yields "SZ,W".
QString CommandOf(const QString& frame) {
    if (frame.size() < 10 || frame.at(0) != Ctl::STX || frame.at(7) != QLatin1Char(',')) return {};
    if (!frame.at(5).isLetterOrNumber()) return {};
    return frame.mid(5, 4);
}

// Any "IH" anywhere in lastFrame widens the repeated part from 5 to 7 characters.
QString BlockRequest(QChar lead, const QString& lastFrame) {
    const int length = lastFrame.contains(QLatin1String("IH")) ? 7 : 5;
    return BuildFrame(lead + lastFrame.mid(5, length), Ctl::ETB);
}

qsizetype BlockEnd(QStringView buffer) {
    const qsizetype etb = buffer.indexOf(Ctl::ETB);
    const qsizetype eot = buffer.indexOf(Ctl::EOT);
    if (etb < 0) return eot;
    if (eot < 0) return etb;
    return qMin(etb, eot);
}

QString CutBlock(QString& buffer) {
    const qsizetype end = BlockEnd(buffer);
    if (end < 0) return {};
    // Anything after the end stays in the buffer for the next cut.
    QString block = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return block;
}

bool LineEndOnly(QStringView buffer) {
    return BlockEnd(buffer) < 0 && buffer.contains(Ctl::CR) && !buffer.contains(Ctl::STX);
}

bool IsRefusal(QStringView block) {
    // Place 10 is the status place of a reply, and place 5 is where a bare NAK frame carries it.
    return (block.size() > 10 && block.at(10) == Ctl::NAK) || (block.size() > 5 && block.at(5) == Ctl::NAK);
}

} // namespace Framing
