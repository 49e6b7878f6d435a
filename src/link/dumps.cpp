// Memory dumps for service: the FLASH image read block by block in binary into a 32 768-byte
// file, and the flush ROM list written as a paged hexadecimal listing.
#include "link/dump_page.h"
#include "link/ktif.h"
#include "link/sequences.h"
#include "model/datetime.h"
#include "model/reading.h"

#include <QFileInfo>

namespace {
constexpr qint32 kImageSize = 32768;
constexpr int kBlockSize = 64;
constexpr int kLastBlock = kImageSize / kBlockSize - 1;
// The publisher line of the list header.
const char* const kPublisher = "17-Series Setup Program";

QString Hex4(int value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The image must be writable before any block is asked for: otherwise the blocks would be
// received and lost while the dump reported success.
bool Writable(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite);
}
} // namespace

bool uclKtif::GetBinDump(const QString& FilePath, qint16 sb, qint16 eb) {
    setCancel(false);
    // Blocks outside the image would be written past its end.
    if (sb < 0 || eb > kLastBlock || sb > eb) {
        AddLog(QStringLiteral("--- Dump range %1-%2 outside the image ---").arg(sb).arg(eb));
        setStatus(LinkStatus::Idle);
        return false;
    }
    emit DumpMessage(QStringLiteral("Initialize Local Image"));
    BinBlockLength = kBlockSize;
    const bool blank = !QFileInfo::exists(FilePath) || (sb == 0 && eb == kLastBlock);
    bool ready = true;
    if (IrdaActive()) {
        IrdaTransport()->setImageFile(FilePath);
        if (blank) ready = IrdaTransport()->CreateBlankImage(kImageSize);
    } else if (blank) {
        ready = CreateBlankImage(FilePath, kImageSize);
    }
    if (!ready || !Writable(FilePath)) {
        AddLog(QStringLiteral("--- Image file cannot be written: %1 ---").arg(FilePath));
        setStatus(LinkStatus::Idle);
        if (Beep) Beep();
        return false;
    }

    emit DumpMessage(QStringLiteral("Get FLASH Image"));
    AddLog(QStringLiteral("--- Dump List Download Started. ---(") + FormatGeneralDate(Now()) +
           QStringLiteral(")"));
    setResult(true);
    setCancel(false);
    setBinDumpPath(FilePath);
    setBinaryRetry(false);

    for (int block = sb; block <= eb; ++block) {
        BinOffset = kBlockSize * block;
        BinReceived = 0;
        const QString number = Hex4(block);
        if (IrdaTransport()) IrdaTransport()->setReceiveLength(kBlockSize);
        // Binary state first: a peer answering at once must find the link ready for raw bytes.
        setStatus(LinkStatus::Binary);
        DataSend(BuildFrame(QStringLiteral("EP,R,") + number, Ctl::EOT), true);
        WaitWhile([this] { return Status() == LinkStatus::Binary && !Cancel() && Mode() != LinkMode::Off; });
        if (Status() == LinkStatus::Binary && !Cancel()) setStatus(LinkStatus::Failed);
        emit DumpMessage(QStringLiteral("Get FLASH Image ") + number);
        AddLog(QStringLiteral("--- Dump List Download Finished. ---(") + FormatGeneralDate(Now()) +
               QStringLiteral("[Time = ") + QStringLiteral("])\r\n"));
        if (Status() != LinkStatus::Done || Cancel()) break;
    }

    if (Status() == LinkStatus::Done && Result() && !Cancel()) return true;
    setStatus(LinkStatus::Idle);
    if (Beep) Beep();
    return false;
}

bool uclKtif::GetRomDump2(const QString& FileNames) {
    const QDateTime start = CurrentDateTime();
    AddLog(QStringLiteral("--- Dump List Download Started. ---(") + FormatGeneralDate(ToDateTime(start)) +
           QStringLiteral(")"));
    auto file = std::make_unique<QFile>(FileNames);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        AddLog(QStringLiteral("--- List file cannot be written: %1 ---").arg(FileNames));
        setStatus(LinkStatus::Idle);
        return false;
    }
    DumpListFile = std::move(file);
    const QString tab = QStringLiteral(";\t");
    const QString crlf = QStringLiteral("\r\n");
    DumpListFile->write((tab + QStringLiteral("KM-17 Data Logger Program") + crlf + tab +
                         QStringLiteral("Flush ROM Dump (EF) List ") + FormatGeneralDate(ToDateTime(start)) +
                         crlf + tab + QString::fromLatin1(kPublisher) + crlf + crlf)
                            .toLatin1());

    ParseContext& context = Context();
    context.DumpPage.fill(DumpLine{});
    context.DumpSlot = 0;

    setResult(true);
    setCancel(false);
    setStatus(LinkStatus::ListDump);
    DataSend(BuildFrame(QStringLiteral("EF,R,"), Ctl::EOT), true);
    WaitExchange(LinkStatus::ListDump);

    // A partial last page is completed with erased lines at the following addresses.
    if (context.DumpSlot > 0) {
        for (int k = context.DumpSlot; k < int(context.DumpPage.size()); ++k)
            context.DumpPage[k] =
                DumpLine{context.DumpPage[k - 1].Address + 16, QString(32, QLatin1Char('F'))};
        WriteDumpPage();
        context.DumpSlot = 0;
    }

    const QDateTime end = CurrentDateTime();
    DumpListFile->write(
        (crlf + tab + QStringLiteral("Total Download Time = ") + ElapsedText(start.secsTo(end)) + crlf)
            .toLatin1());
    DumpListFile->close();
    // A list that could not be written completely is no success, whatever the instrument sent.
    const bool written = DumpListFile->error() == QFileDevice::NoError;
    if (!written) AddLog(QStringLiteral("--- List file write failed: %1 ---").arg(FileNames));
    DumpListFile.reset();

    if (written && Status() == LinkStatus::Done && Result()) return true;
    setStatus(LinkStatus::Idle);
    return false;
}
