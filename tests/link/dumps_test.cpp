// Memory dumps against the simulator: the FLASH image written block by block at its offsets over
// both transports, what a time-out leaves behind, and the paged flush ROM list file.
#include "link/dump_page.h"
#include "model/datetime.h"
#include "sim_link.h"
#include "support/link_probe.h"

#include <sys/stat.h>

namespace {

// Byte i is (i * 7 + 3) mod 256: byte 0 is 3, byte 1 is 10, and byte 37 is 262 & 0xFF = 6. The
// values repeat every 256 bytes, so a 64-byte block written at the wrong offset within a 256-byte
// span fails to match.
QByteArray Pattern(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + 3) & 0xFF);
    return out;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty expected image.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates any earlier contents. A failed open ends only this helper, and the calling test then
// fails on its own comparisons.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

class Dumps : public SimLink {
protected:
    QString ImagePath() const { return dir.filePath("flash.bin"); }
    // The DumpMessage texts raised from now on.
    void CollectProgress() {
        // Uses the link as the context object, so the connection is dropped when the link is
        // destroyed and never writes into a dead fixture.
        QObject::connect(&link, &uclKtif::DumpMessage, &link, [this](const QString& m) { progress << m; });
    }
    QStringList progress;
};

TEST_F(Dumps, WholeImageReplacesAnExistingFile) {
    Start("KM");
    sim->state().flash = Pattern(km17sim::kFlashSize);
    // The old file is a different size and content from the image, so the comparison below can
    // only pass if the dump rewrote it.
    WriteFile(ImagePath(), QByteArray(40000, 'x'));
    CollectProgress();

    ASSERT_TRUE(link.GetBinDump(ImagePath(), 0, 511));
    // Only the first kFlashSize bytes are compared with the simulator's memory.
    EXPECT_EQ(ReadFile(ImagePath()).left(km17sim::kFlashSize), sim->state().flash);
    // One EP,R per block, with the block number in four hex digits: blocks 0 to 511 run from 0000
    // to 01FF.
    EXPECT_EQ(sim->commandCount("EP,R"), 512);
    EXPECT_EQ(sim->commands().first(), "EP,R,0000");
    EXPECT_EQ(sim->commands().last(), "EP,R,01FF");
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress[0], "Initialize Local Image");
    EXPECT_EQ(progress[1], "Get FLASH Image");
    EXPECT_EQ(progress[2], "Get FLASH Image 0000");
    EXPECT_EQ(progress.last(), "Get FLASH Image 01FF");
    // A dump that completes leaves the retry flag clear, unlike the time-out case further down.
    EXPECT_FALSE(link.BinaryRetry());
}

TEST_F(Dumps, PartialRangeOverIrdaKeepsTheOtherBlocks) {
    Start("KN", TransportKind::Irda);
    sim->state().flash = Pattern(km17sim::kFlashSize);
    const QByteArray before(km17sim::kFlashSize, 'k');
    WriteFile(ImagePath(), before);

    // Blocks are 64 bytes long, so blocks 16 to 31 cover bytes 16 * 64 = 1024 up to 32 * 64 =
    // 2048. Every byte outside that range must keep its old 'k'.
    ASSERT_TRUE(link.GetBinDump(ImagePath(), 16, 31));
    const QByteArray image = ReadFile(ImagePath());
    ASSERT_EQ(image.size(), km17sim::kFlashSize);
    EXPECT_EQ(image.left(1024), before.left(1024));
    EXPECT_EQ(image.mid(1024, 1024), sim->state().flash.mid(1024, 1024));
    EXPECT_EQ(image.mid(2048), before.mid(2048));
}

TEST_F(Dumps, OneBlockLandsAtItsOffsetInAFreshImage) {
    Start("KM");
    sim->state().flash = Pattern(km17sim::kFlashSize);
    sim->faults().split = 20; // the serial side writes each piece where the last one ended
    // Block 255 starts at 255 * 64 = 16320. There is no image file yet, so the rest of the new
    // image must be 0xFF, the value of erased memory.
    ASSERT_TRUE(link.GetBinDump(ImagePath(), 255, 255));
    EXPECT_EQ(sim->commands(), QStringList({"EP,R,00FF"}));
    const QByteArray image = ReadFile(ImagePath());
    ASSERT_EQ(image.size(), km17sim::kFlashSize);
    EXPECT_EQ(image.mid(16320, 64), sim->state().flash.mid(16320, 64));
    EXPECT_EQ(image.left(16320), QByteArray(16320, '\xFF'));
    EXPECT_EQ(image.mid(16384), QByteArray(km17sim::kFlashSize - 16384, '\xFF'));
}

TEST_F(Dumps, BlockTimeoutLeavesTheOldImageWhole) {
    Start("KM");
    sim->state().flash = Pattern(km17sim::kFlashSize);
    const QByteArray before(km17sim::kFlashSize, 'k');
    WriteFile(ImagePath(), before);
    // The simulator answers three commands and then falls silent, so EP,R,0003 is the first
    // request that goes unanswered.
    sim->faults().silenceAfter = 3;
    int beeps = 0;
    // Counts the beeps the link gives when a dump fails; exactly one is expected.
    link.Beep = [&beeps] { ++beeps; };

    // A whole-image dump that breaks off must not leave a blank image with a few blocks in it.
    EXPECT_FALSE(link.GetBinDump(ImagePath(), 0, 511));
    EXPECT_TRUE(link.BinaryRetry());
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(sim->commandCount("EP,R"), 4); // the unanswered block is not asked again
    EXPECT_EQ(ReadFile(ImagePath()), before);
    // The failure text names the exact block request that got no answer.
    EXPECT_EQ(link.DumpFailure(), "no answer to EP,R,0003");
    EXPECT_FALSE(link.DumpFileFailed());
    EXPECT_EQ(link.BinDumpPath(), ImagePath());
    EXPECT_TRUE(LogText().contains("= timeout ="));
    // No leftover *.part file may remain in the folder after a dump that broke off.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}).isEmpty());
}

TEST_F(Dumps, FailedBlockNamesItsCause) {
    struct Case {
        km17sim::DropRule rule;
        bool refuse;
        const char* cause;
    };
    const Case cases[] = {
        {{"EP,R,0002", 1}, true, "the instrument refused EP,R,0002"},
        {{"EP,R,0002", 1}, false, "no answer to EP,R,0002"},
    };
    Start("KR");
    for (const Case& c : cases) {
        sim->faults().nak.clear();
        sim->faults().drop.clear();
        (c.refuse ? sim->faults().nak : sim->faults().drop) = {c.rule};
        EXPECT_FALSE(link.GetBinDump(ImagePath(), 0, 5)) << c.cause;
        EXPECT_EQ(link.DumpFailure(), c.cause);
        EXPECT_FALSE(link.DumpFileFailed());
        // No image existed before, so a failed dump must not leave a partial file behind.
        EXPECT_FALSE(QFile::exists(ImagePath())) << c.cause;
    }
}

TEST_F(Dumps, OnlyRegularFilesAreDumpTargets) {
    Start("KM");
    QDir(dir.path()).mkdir("folder");
    const QString fifo = dir.filePath("fifo");
    // A named pipe is a path that exists but is not a regular file; mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char* reason;
    } targets[] = {{dir.filePath("folder"), "it is a folder"},
                   {fifo, "it is a FIFO"},
                   {"/dev/null", "it is a device"},
                   {dir.filePath("missing/flash.bin"), "cannot create a file beside it"}};
    for (const auto& t : targets) {
        EXPECT_FALSE(link.GetBinDump(t.path, 0, 1));
        EXPECT_TRUE(link.DumpFileFailed());
        // These checks are file failures: DumpFileFailed is true, and the text begins with the
        // path, a colon and the reason.
        EXPECT_TRUE(link.DumpFailure().startsWith(t.path + ": " + t.reason)) << link.DumpFailure();
        EXPECT_FALSE(link.GetRomDump2(t.path));
        EXPECT_TRUE(link.DumpFileFailed());
        EXPECT_TRUE(link.DumpFailure().startsWith(t.path + ": " + t.reason)) << link.DumpFailure();
    }
    // The refused targets must be left as they were: the FIFO has not been replaced by a regular
    // file and the folder is still a folder.
    EXPECT_TRUE(QFileInfo(fifo).isFile() == false && QFileInfo(dir.filePath("folder")).isDir());
    // Every target is refused before anything is sent to the instrument.
    EXPECT_EQ(sim->commandCount(), 0);
}

TEST_F(Dumps, LinkToAnImageIsFollowed) {
    Start("KM");
    sim->state().flash = Pattern(km17sim::kFlashSize);
    WriteFile(ImagePath(), QByteArray(km17sim::kFlashSize, 'k'));
    const QString link_ = dir.filePath("latest.bin");
    ASSERT_TRUE(QFile::link(ImagePath(), link_));
    // Block 2 covers bytes 128 to 191. After the write, the symbolic link must still be a link,
    // and its target must hold the new block.
    ASSERT_TRUE(link.GetBinDump(link_, 2, 2));
    EXPECT_TRUE(QFileInfo(link_).isSymLink());
    EXPECT_EQ(ReadFile(ImagePath()).mid(128, 64), sim->state().flash.mid(128, 64));
}

TEST_F(Dumps, OwnerCancelStopsAfterTheCurrentBlock) {
    Start("KM");
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, &link, [this] {
        // Sets cancel from the simulator's signal at the moment the third block request arrives,
        // so the dump ends after that block instead of going on to the fourth.
        if (sim->commandCount("EP,R") == 3) link.setCancel(true);
    });
    EXPECT_FALSE(link.GetBinDump(ImagePath(), 0, 511));
    EXPECT_EQ(sim->commandCount("EP,R"), 3);
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    // A cancel by the owner leaves BinaryRetry clear, which tells it apart from a block time-out.
    EXPECT_FALSE(link.BinaryRetry());
}

TEST_F(Dumps, RefusesRangesOutsideTheImage) {
    Start("KM");
    // Block 512 lies past the last block, 511, and a range whose first block comes after its last
    // is refused too. Neither counts as a file failure, and no command is sent.
    EXPECT_FALSE(link.GetBinDump(ImagePath(), 0, 512));
    EXPECT_FALSE(link.GetBinDump(ImagePath(), 9, 3));
    EXPECT_FALSE(link.DumpFileFailed());
    EXPECT_EQ(sim->commandCount(), 0);
}

TEST_F(Dumps, FlushRomListOfFortyLinesFillsThreePages) {
    Start("KM");
    QByteArray rom = Pattern(640);
    rom[0] = 'A';
    rom[1] = 'B';
    rom[2] = 0;
    // Setting the first three bytes to 'A', 'B' and 0 lets the test check the text column, where
    // the zero byte shows as a dot.
    sim->state().flushRom = rom; // five blocks of 128 bytes: 40 lines
    const QDateTime t0(QDate(2024, 7, 1), QTime(14, 0, 0));
    // A fixed clock makes the header date predictable and the total download time come out as
    // zero.
    SetClock([t0] { return t0; });
    CollectProgress();
    const QString path = dir.filePath("DumpEF.dat");

    const bool ok = link.GetRomDump2(path);
    SetClock({});
    ASSERT_TRUE(ok);
    EXPECT_EQ(sim->commands(), QStringList({"EF,R,"}));
    // Five blocks arrive through four ACK block requests.
    EXPECT_EQ(sim->blockRequests(Ctl::ACK.toLatin1()), 4);
    // The list-file flag has been cleared again once the dump finishes.
    EXPECT_FALSE(LinkProbe::Engine(link).DumpListFile);

    const QStringList lines = QString::fromLatin1(ReadFile(path)).split("\r\n");
    // There are four header lines and three pages of 19 lines (header, dashes, 16 data lines,
    // blank), then two footer lines: 4 + 57 + 2 + 1 = 64.
    ASSERT_EQ(lines.size(), 4 + 3 * 19 + 2 + 1); // the last CR LF ends an empty remainder
    EXPECT_EQ(lines[0], ";\tKM-17 Data Logger Program");
    EXPECT_EQ(lines[1], ";\tFlush ROM Dump (EF) List " + FormatGeneralDate(ToDateTime(t0)));
    EXPECT_TRUE(lines[2].startsWith(";\t"));
    EXPECT_EQ(lines[3], "");
    for (int page = 0; page < 3; ++page) {
        const int at = 4 + 19 * page;
        EXPECT_EQ(lines[at], DumpPageHeader());
        EXPECT_EQ(lines[at + 1], QString(74, '-'));
        EXPECT_EQ(lines[at + 18], "");
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(lines[at + 2 + k].size(), 74) << page << " " << k;
    }
    EXPECT_TRUE(lines[6].startsWith("000000 41 42 00 "));
    EXPECT_EQ(lines[6].mid(58, 3), "AB.");
    EXPECT_EQ(lines[6], DumpDataLine(0, QString::fromLatin1(rom.left(16).toHex().toUpper())));
    // Page three: lines 32 to 39 of the list, then erased lines at the following addresses.
    const int third = 4 + 38 + 2;
    EXPECT_EQ(lines[third + 7],
              DumpDataLine(0x270, QString::fromLatin1(rom.mid(0x270, 16).toHex().toUpper())));
    for (int k = 8; k < 16; ++k)
        EXPECT_EQ(lines[third + k], DumpDataLine(0x200 + 16 * k, QString(32, 'F'))) << k;
    EXPECT_TRUE(lines[third + 15].endsWith("................"));
    EXPECT_EQ(lines[61], "");
    EXPECT_EQ(lines[62], ";\tTotal Download Time = 00:00:00");

    // One progress message per page, each covering 256 bytes of addresses.
    EXPECT_EQ(progress,
              QStringList({"Get Dump 000000-0000FF", "Get Dump 000100-0001FF", "Get Dump 000200-0002FF"}));
}

TEST_F(Dumps, ListThatDoesNotArriveKeepsTheOldList) {
    const struct {
        bool refuse;
        const char* cause;
    } cases[] = {{true, "the instrument refused EF,R"}, {false, "no answer to EF,R"}};
    Start("KM");
    for (const auto& c : cases) {
        sim->faults().nak.clear();
        sim->faults().drop.clear();
        (c.refuse ? sim->faults().nak : sim->faults().drop) = {{"EF", 0}};
        const QString path = dir.filePath("DumpEF.dat");
        WriteFile(path, "old list");
        // A refusal once produced a list of header and footer only, reported as saved.
        EXPECT_FALSE(link.GetRomDump2(path)) << c.cause;
        EXPECT_EQ(link.Status(), LinkStatus::Idle);
        EXPECT_EQ(link.DumpFailure(), c.cause);
        EXPECT_FALSE(link.DumpFileFailed());
        EXPECT_FALSE(LinkProbe::Engine(link).DumpListFile);
        // The earlier file is left untouched instead of being replaced by a list with no data.
        EXPECT_EQ(ReadFile(path), "old list");
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}).isEmpty());
    }
}

TEST_F(Dumps, SplitBlocksStillGiveTheWholeList) {
    Start("KR");
    // 300 bytes make 19 lines of 16. The last line starts at 18 * 16 = 0x120 and holds the final
    // 12 bytes plus padding.
    sim->state().flushRom = Pattern(300);
    sim->faults().split = 7;
    const QString path = dir.filePath("DumpEF.dat");
    ASSERT_TRUE(link.GetRomDump2(path));
    const QString text = QString::fromLatin1(ReadFile(path));
    // 300 bytes: 19 lines, the last one padded with FF; the page completed to 32 lines.
    EXPECT_TRUE(
        text.contains(DumpDataLine(0x120, QString::fromLatin1(Pattern(300).mid(0x120).toHex().toUpper()))));
    EXPECT_TRUE(text.contains(DumpDataLine(0x1F0, QString(32, 'F'))));
    EXPECT_FALSE(text.contains(DumpDataLine(0x200, QString(32, 'F'))));
}

using DumpsOverPty = PtyLink;

TEST_F(DumpsOverPty, WholeImageAndListOverASerialLine) {
    // PtyLink runs the simulator program behind a pseudo-terminal, so the real serial path is
    // exercised.
    Start({"--model", "KN"});
    const QString image = dir.filePath("flash.bin");
    ASSERT_TRUE(link.GetBinDump(image, 0, 511));
    EXPECT_EQ(ReadFile(image).size(), km17sim::kFlashSize);
    const QByteArray bytes = ReadFile(image);
    // The factory image: 4 KB of records, then erased memory.
    EXPECT_EQ(bytes.mid(4096), QByteArray(km17sim::kFlashSize - 4096, '\xFF'));
    EXPECT_EQ(quint8(bytes[1]), quint8((37 + 11) & 0xFF));

    ASSERT_TRUE(link.GetRomDump2(dir.filePath("DumpEF.dat")));
    EXPECT_TRUE(ReadFile(dir.filePath("DumpEF.dat")).contains("Total Download Time = "));
}
