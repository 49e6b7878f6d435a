// The traffic log file: line form, frame rendering, the folder rule, rotation and reset.
#include "link/dump_page.h"
#include "link/ktif.h"
#include "link/traffic_log.h"
#include "link_fixture.h"
#include "model/datetime.h"
#include "qt_print.h"
#include "support/link_probe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a log that was never created compares
// equal to an empty expectation instead of stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper only leaves this helper, so a failed open is recorded but the
// calling test goes on with the file unwritten.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The payloads of the log's "W : " or "R : " lines, in order, joined.
QString Logged(const QString& log, QChar tag) {
    // Each log line is an hh:mm:ss stamp, a direction letter, " : " and the rendered payload up to
    // CR LF. Joining one direction's payloads rebuilds that stream however the link split it into
    // lines. The pattern is static, so it is compiled once.
    static const QRegularExpression line(QStringLiteral("\\d\\d:\\d\\d:\\d\\d ([WR]) : ([^\r]*)\r\n"));
    QString out;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == tag) out += m.captured(2);
    }
    return out;
}

} // namespace

class StreamLog : public LinkFixture, public ::testing::WithParamInterface<TransportKind> {
protected:
    // kind is assigned before LinkFixture::SetUp runs, so the setup already sees the transport
    // under test.
    void SetUp() override {
        kind = GetParam();
        LinkFixture::SetUp();
    }
};

// Compares the log with an exact record of both directions. Every byte must appear once, whether
// the link parsed it, discarded it on a re-send or dropped it after a cancel.
TEST_P(StreamLog, EveryByteInAndOutIsLoggedOnceWhereItCrossesThePort) {
    Connect();
    // With retries allowed, the 31 ticks below let the wait time out and re-send rather than fail,
    // which the check for two writes confirms.
    link.setRetry(2);
    QByteArray received;
    // Records each arrival before it reaches the port, so received holds the R side exactly as it
    // crossed.
    const auto feed = [&](const QByteArray& bytes) {
        received += bytes;
        port->Feed(bytes);
    };
    Send("XP,R,", LinkStatus::WaitRead);
    // A reply cut short and never finished: the re-send drops it, the log keeps it.
    feed(Frame("XP,R,0005").left(9));
    Ticks(31);
    ASSERT_EQ(port->Writes().size(), 2);
    // A reply in two pieces, then two blocks in one arrival.
    const QByteArray reply = Frame("XP,R,0005");
    feed(reply.left(4));
    feed(reply.mid(4));
    Send("EF,R,", LinkStatus::ListDump);
    // The first frame ends in ETB and the second is the last block; both arrive in one feed.
    feed(Frame("EF,R,1", Ctl::ETB) + Frame("EF,R,2"));
    ASSERT_EQ(link.Status(), LinkStatus::Done);
    // Bytes the link drops because the owner cancelled still crossed the port.
    link.setCancel(true);
    Send("XP,R,", LinkStatus::WaitRead);
    feed(Frame("XP,R,0006"));
    ASSERT_EQ(link.Status(), LinkStatus::Cancelled);

    QByteArray written;
    for (const QByteArray& w : port->Writes())
        written += w;
    const QString log = LogText();
    // Latin-1 maps each byte to one character, and the same RenderControls call puts both
    // references in the log's rendered form.
    EXPECT_EQ(Logged(log, u'R'), TrafficLog::RenderControls(QString::fromLatin1(received)));
    EXPECT_EQ(Logged(log, u'W'), TrafficLog::RenderControls(QString::fromLatin1(written)));
    // Whole blocks keep a line each.
    EXPECT_TRUE(
        log.contains(" R : " + TrafficLog::RenderControls(Framing::BuildFrame("EF,R,1", Ctl::ETB)) + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamLog,
                         ::testing::Values(TransportKind::Serial, TransportKind::Irda));

// Named controls come out as bracketed names and other codes below 0x20 as two hex digits, while
// 0x7F, CR and LF pass through unchanged.
TEST(TrafficLog, RenderControls) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {uclKtif::BuildFrame("RC,R,", Ctl::EOT), "[STX]0001RC,R,[ETX]FB[EOT]"},
        {QString(QChar(5)) + QChar(6) + QChar(21) + QChar(23) + QChar(26) + QChar(27),
         "[ENQ][ACK][NAK][ETB][SUB][ESC]"},
        {QString(QChar(0)) + QChar(1) + QChar(31) + QChar(0x7F), "[00][01][1F]\x7F"},
        {"a\rb\nc", "a\rb\nc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrafficLog::RenderControls(c.in), c.out);
}

TEST(TrafficLog, LinesAreTimestampedAndAppended) {
    QTemporaryDir dir;
    // A fixed clock makes every stamp 03:04:05.
    SetClock([] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); });
    // A folder given with its separator gets no second one.
    TrafficLog log(dir.path() + "/");
    EXPECT_EQ(log.FilePath(), dir.path() + "/SerialLog.log");
    log.AddLog("first");
    // Text that already ends in CR LF still gets the log's own CR LF, which leaves an empty line
    // after it in the file.
    log.AddLog("ends with a break\r\n");
    // The real clock is restored before the checks, so later tests get it back even if an
    // expectation here fails.
    SetClock({});
    EXPECT_EQ(ReadAll(dir.filePath("SerialLog.log")), "03:04:05 first\r\n03:04:05 ends with a break\r\n\r\n");

    // A folder that cannot be written loses the line quietly.
    TrafficLog missing(dir.filePath("no/such/folder"));
    missing.AddLog("lost");
    EXPECT_FALSE(QFile::exists(missing.FilePath()));
}

// Rotate renames the current file to generation 1 and moves each generation n to n+1, stopping at
// 9, so no current file is left afterwards.
TEST(TrafficLog, RotationShiftsGenerationsUpToNine) {
    QTemporaryDir dir;
    TrafficLog log(dir.path());
    WriteText(log.FilePath(), "current");
    WriteText(log.GenerationPath(1), "gen1");
    WriteText(log.GenerationPath(9), "gen9");
    log.Rotate();
    EXPECT_FALSE(QFile::exists(log.FilePath()));
    EXPECT_EQ(ReadAll(log.GenerationPath(1)), "current");
    EXPECT_EQ(ReadAll(log.GenerationPath(2)), "gen1");
    EXPECT_EQ(ReadAll(log.GenerationPath(9)), "gen9"); // kept: there was no eighth
    EXPECT_FALSE(QFile::exists(log.GenerationPath(10)));

    // With all nine present the oldest drops off.
    for (int n = 1; n <= 9; ++n)
        WriteText(log.GenerationPath(n), QByteArray::number(n));
    WriteText(log.FilePath(), "current");
    log.Rotate();
    EXPECT_EQ(ReadAll(log.GenerationPath(1)), "current");
    EXPECT_EQ(ReadAll(log.GenerationPath(9)), "8");
    // Nine files remain: generations 1 to 9, with the old ninth dropped and no current file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 9);
}

TEST(TrafficLog, ResetDeletesOnlyTheCurrentLog) {
    QTemporaryDir dir;
    TrafficLog log(dir.path());
    WriteText(log.FilePath(), "current");
    WriteText(log.GenerationPath(1), "gen1");
    log.Reset();
    EXPECT_FALSE(QFile::exists(log.FilePath()));
    EXPECT_EQ(ReadAll(log.GenerationPath(1)), "gen1");
    // Resetting when there is no current file must not fail.
    log.Reset(); // nothing to delete
}

TEST(DumpPage, LineLayout) {
    // A data line carries 16 bytes from 32 hex digits. It holds a six-digit address, the bytes in
    // two groups of eight, then a text column where 0x41 0x42 show as AB and 0x00 and 0xFF show as
    // dots.
    EXPECT_EQ(DumpPageHeader().size(), 74);
    const QString line = DumpDataLine(0x10, "414200" + QString(26, 'F'));
    EXPECT_EQ(line.size(), 74);
    EXPECT_TRUE(line.startsWith("000010 41 42 00 FF FF FF FF FF  FF "));
    EXPECT_TRUE(line.endsWith("  AB.............."));
    // A printable byte range boundary: 0x20 and 0x7E shown, 0x7F not.
    EXPECT_TRUE(HexDumpLine("207E7F" + QString(26, '0')).endsWith("  ~." + QString(13, '.')));
}

// With 16 lines starting at 0x100, the last line starts at 0x100 + 16 × 15 = 0x1F0 and ends at
// 0x1FF, and the message reports that range.
TEST(DumpPage, WritesOnlyWhileAListIsOpenButAlwaysReports) {
    QTemporaryDir dir;
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    for (int k = 0; k < 16; ++k)
        LinkProbe::Engine(link).Context().DumpPage[k] = DumpLine{0x100 + 16 * k, QString(32, 'F')};
    QSignalSpy messages(&link, &uclKtif::DumpMessage);
    LinkProbe::Engine(link).WriteDumpPage();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Get Dump 000100-0001FF");

    // Setting DumpListFile is what turns on file output for the next WriteDumpPage.
    LinkProbe::Engine(link).DumpListFile = std::make_unique<QFile>(dir.filePath("list.txt"));
    ASSERT_TRUE(LinkProbe::Engine(link).DumpListFile->open(QIODevice::WriteOnly));
    LinkProbe::Engine(link).WriteDumpPage();
    LinkProbe::Engine(link).DumpListFile->close();
    // The text is split on LF only, so each piece keeps its CR; pieces 2 to 17 are the 16 data
    // lines.
    const QList<QByteArray> lines = ReadAll(dir.filePath("list.txt")).split('\n');
    ASSERT_EQ(lines.size(), 20); // header, dashes, 16 lines, empty line, and the end
    EXPECT_EQ(lines[0].trimmed(), DumpPageHeader().trimmed().toLatin1());
    EXPECT_EQ(lines[1], QByteArray(74, '-') + "\r");
    EXPECT_TRUE(lines[17].startsWith("0001F0 FF"));
    EXPECT_EQ(lines[18], "\r");
}
