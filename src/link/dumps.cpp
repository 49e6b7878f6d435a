// Memory dumps for service: the FLASH image read block by block in binary into a 32 768-byte
// file, and the flush ROM list written as a paged hexadecimal listing. Both go to a temporary
// file that replaces the old one only when the dump is complete, so a failed dump never spoils a
// good file.
#include "link/dump_page.h"
#include "link/ktif.h"
#include "link/output_file.h"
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

} // namespace

bool uclKtif::DumpFailed() {
    AddLog(QStringLiteral("--- Dump failed: %1 ---").arg(DumpFailure()));
    setStatus(LinkStatus::Idle);
    return false;
}

bool uclKtif::FileFailed(const QString& reason) {
    dumpFailure_ = reason;
    dumpFileFailed_ = true;
    return DumpFailed();
}

// What became of a FLASH block that never completed.
ExchangeFault uclKtif::BlockFault() const {
    if (engine_->Bin.Received == 0) return ExchangeFault::NoAnswer;
    // A refusal is a short text frame where the raw block was expected.
    if (engine_->Bin.Bytes.startsWith(char(2)) && engine_->Bin.Bytes.contains(char(21)))
        return ExchangeFault::Refused;
    return ExchangeFault::BadReply;
}

bool uclKtif::GetBinDump(const QString& FilePath, qint16 sb, qint16 eb) {
    setCancel(false);
    setLastFailure(ExchangeFault::None, {});
    dumpFailure_.clear();
    dumpFileFailed_ = false;
    // Blocks outside the image would be written past its end.
    if (sb < 0 || eb > kLastBlock || sb > eb) {
        AddLog(QStringLiteral("--- Dump range %1-%2 outside the image ---").arg(sb).arg(eb));
        setLastFailure(ExchangeFault::Unfit, QStringLiteral("EP,R"));
        return DumpFailed();
    }
    emit DumpMessage(QStringLiteral("Initialize Local Image"));
    engine_->Bin.Length = kBlockSize;
    // The blocks go into a copy of the image (or a blank one), which takes the image's place
    // only when every block has arrived.
    StagedFile stage(FilePath);
    const bool blank = !QFileInfo::exists(FilePath) || (sb == 0 && eb == kLastBlock);
    if (!(blank ? stage.OpenBlank(kImageSize) : stage.OpenCopy())) {
        if (Beep) Beep();
        return FileFailed(stage.ErrorString());
    }
    if (IrdaActive()) IrdaTransport()->setImageFile(stage.Path());

    emit DumpMessage(QStringLiteral("Get FLASH Image"));
    AddLog(QStringLiteral("--- Dump List Download Started. ---(") + DateText() + QStringLiteral(")"));
    setResult(true);
    setCancel(false);
    setBinDumpPath(stage.Path());
    setBinaryRetry(false);
    engine_->Bin.WriteFailed = false;

    for (int block = sb; block <= eb; ++block) {
        engine_->Bin.Offset = kBlockSize * block;
        engine_->Bin.Received = 0;
        const QString number = Hex4(block);
        if (IrdaTransport()) IrdaTransport()->setReceiveLength(kBlockSize);
        // Binary state first: a peer answering at once must find the link ready for raw bytes.
        setStatus(LinkStatus::Binary);
        DataSend(BuildFrame(QStringLiteral("EP,R,") + number, Ctl::EOT), true);
        WaitWhile([this] { return Status() == LinkStatus::Binary && !Cancel() && Mode() != LinkMode::Off; });
        if (Status() == LinkStatus::Binary && !Cancel()) setStatus(LinkStatus::Failed);
        emit DumpMessage(QStringLiteral("Get FLASH Image ") + number);
        AddLog(QStringLiteral("--- Dump List Download Finished. ---(") + DateText() +
               QStringLiteral("[Time = ") + QStringLiteral("])\r\n"));
        if (Status() != LinkStatus::Done || Cancel()) {
            const QString command = QStringLiteral("EP,R,") + number;
            // A line or port failure is on record already; the rest is named here, with the block.
            if (engine_->Bin.WriteFailed)
                stage.Fail(QStringLiteral("block %1 could not be written").arg(number));
            else if (BinaryRetry())
                setLastFailure(BlockFault(), command);
            else if (Cancel())
                setLastFailure(ExchangeFault::Cancelled, command);
            break;
        }
    }

    setBinDumpPath(FilePath);
    if (IrdaActive()) IrdaTransport()->setImageFile(FilePath);
    const bool received = Status() == LinkStatus::Done && Result() && !Cancel() && !engine_->Bin.WriteFailed;
    if (received && stage.Commit()) return true;
    if (Beep) Beep();
    if (!stage.ErrorString().isEmpty()) return FileFailed(stage.ErrorString());
    return DumpFailed();
}

bool uclKtif::GetRomDump2(const QString& FileNames) {
    setLastFailure(ExchangeFault::None, {});
    dumpFailure_.clear();
    dumpFileFailed_ = false;
    const QDateTime start = CurrentDateTime();
    AddLog(QStringLiteral("--- Dump List Download Started. ---(") + FormatGeneralDate(ToDateTime(start)) +
           QStringLiteral(")"));
    // The list goes to a temporary file that replaces FileNames only when the list is whole.
    StagedFile stage(FileNames);
    if (!stage.Open()) return FileFailed(stage.ErrorString());
    auto file = std::make_unique<QFile>(stage.Path());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        stage.Fail(file->errorString());
        return FileFailed(stage.ErrorString());
    }
    engine_->DumpListFile = std::move(file);
    const QString tab = QStringLiteral(";\t");
    const QString crlf = QStringLiteral("\r\n");
    engine_->DumpListFile->write((tab + QStringLiteral("KM-17 Data Logger Program") + crlf + tab +
                                  QStringLiteral("Flush ROM Dump (EF) List ") +
                                  FormatGeneralDate(ToDateTime(start)) + crlf + tab +
                                  QString::fromLatin1(kPublisher) + crlf + crlf)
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
        engine_->WriteDumpPage();
        context.DumpSlot = 0;
    }

    const QDateTime end = CurrentDateTime();
    engine_->DumpListFile->write(
        (crlf + tab + QStringLiteral("Total Download Time = ") + ElapsedText(start.secsTo(end)) + crlf)
            .toLatin1());
    // A list that could not be written completely is no success, whatever the instrument sent.
    // The error is taken before close(), which forgets a failed write when there is nothing left
    // to flush (a full disk would otherwise pass for a whole list).
    QString writeError = engine_->DumpListFile->error() != QFileDevice::NoError
                             ? engine_->DumpListFile->errorString()
                             : QString();
    engine_->DumpListFile->close();
    if (writeError.isEmpty() && engine_->DumpListFile->error() != QFileDevice::NoError)
        writeError = engine_->DumpListFile->errorString();
    if (!writeError.isEmpty()) stage.Fail(writeError);
    engine_->DumpListFile.reset();

    const bool received = Status() == LinkStatus::Done && Result();
    if (received && stage.Commit()) return true;
    if (!stage.ErrorString().isEmpty()) return FileFailed(stage.ErrorString());
    return DumpFailed();
}
