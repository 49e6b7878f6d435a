// The dump list page writer and its line formatting.
#include "link/dump_page.h"

#include "link/exchange.h"

namespace {

// Masking to 24 bits keeps the address at six digits, so -1 prints as FFFFFF.
QString Hex6(qint32 value) {
    return QStringLiteral("%1").arg(quint32(value) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString HexDumpLine(const QString& hex) {
    QString digits;
    QString ascii;
    // Each of the 16 byte positions reads its pair of characters, so "41" shows as "41 " and as
    // 'A' in the ASCII column. A pair that is not hex is printed as it stands and shown as '.'.
    for (int k = 0; k < 16; ++k) {
        // A short line is padded with FF, as the parser pads its last piece.
        const QString pair = hex.mid(2 * k, 2).leftJustified(2, QLatin1Char('F')).toUpper();
        bool ok = false;
        const uint value = pair.toUInt(&ok, 16);
        digits += pair + QLatin1Char(' ');
        // 16 three-character pairs plus this blank give 49 characters, and the two blanks and 16
        // ASCII characters make 67.
        if (k == 7) digits += QLatin1Char(' ');
        ascii += ok && value >= 32 && value <= 126 ? QChar(value) : QLatin1Char('.');
    }
    return digits + QStringLiteral("  ") + ascii;
}

QString DumpDataLine(qint32 address, const QString& hex) {
    return Hex6(address) + QLatin1Char(' ') + HexDumpLine(hex);
}

QString DumpPageHeader() {
    return QStringLiteral("Adrs   +0 +1 +2 +3 +4 +5 +6 +7  +8 +9 +A +B +C +D +E +F   List Of ASCII   ");
}

void ExchangeEngine::WriteDumpPage() {
    const auto& page = context_.DumpPage;
    if (DumpListFile && DumpListFile->isOpen()) {
        // The dash rule is 74 characters wide, matching the header and each data line.
        QString text = DumpPageHeader() + QStringLiteral("\r\n") + QString(74, QLatin1Char('-')) +
                       QStringLiteral("\r\n");
        for (const DumpLine& line : page)
            text += DumpDataLine(line.Address, line.Hex) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
        DumpListFile->write(text.toLatin1());
    }
    // The range runs from page[0] to the last byte of page[15], so the page needs at least 16
    // lines. Sixteen lines from 000100 report 000100-0001FF.
    emit events_.DumpMessage(QStringLiteral("Get Dump ") + Hex6(page[0].Address) + QLatin1Char('-') +
                             Hex6(page[15].Address + 15));
}
