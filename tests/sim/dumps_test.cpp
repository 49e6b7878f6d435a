// Memory dumps from the instrument's side: the EF and ES lists in ETB blocks answered by the
// host's block requests, and the raw 64-byte FLASH blocks of EP.
#include "sim_harness.h"

#include <gtest/gtest.h>

using namespace simtest;
using km17sim::Simulator;

namespace {

struct Dump {
    QList<Parsed> blocks;
    QByteArray data; // the hex fields decoded
};

// Runs a list dump the way the host does: each acknowledgement is built from the last frame sent.
Dump runDump(Host& host, const QByteArray& command, int nakAt = -1) {
    Dump d;
    host.lastFrame = frame(command);
    host.send(host.lastFrame);
    for (int i = 0; i < 200; ++i) {
        const Parsed p = parse(host.nextBlock());
        if (!p.valid) break;
        if (i == nakAt) {
            host.send(blockRequest(NAK, host.lastFrame)); // ask for the same block again
            continue;
        }
        d.blocks.append(p);
        if (p.fields.size() == 4) d.data += QByteArray::fromHex(p.fields[3]);
        if (p.terminator == EOT) break;
        host.lastFrame = blockRequest(ACK, host.lastFrame);
        host.send(host.lastFrame);
    }
    return d;
}

} // namespace

TEST(SimDumps, FlushRomListOfFortyLinesComesInFiveBlocks) {
    Simulator sim("KM");
    QByteArray rom;
    for (int i = 0; i < 640; ++i)
        rom += static_cast<char>(i * 7);
    sim.state().flushRom = rom;
    Host host(sim);
    const Dump d = runDump(host, "EF,R,");
    ASSERT_EQ(d.blocks.size(), 5);
    int lines = 0;
    for (int b = 0; b < d.blocks.size(); ++b) {
        const Parsed& p = d.blocks[b];
        EXPECT_EQ(p.key, "EF,R,");
        EXPECT_EQ(p.terminator, b + 1 < 5 ? ETB : EOT);
        ASSERT_EQ(p.fields.size(), 4);
        EXPECT_EQ(p.fields[1], QByteArray::number(b + 1)); // block numbers count from 1
        lines += p.fields[3].size() / 32;
    }
    EXPECT_EQ(lines, 40);
    EXPECT_EQ(d.data, rom);
    EXPECT_EQ(sim.blockRequests(ACK), 4);
    // The host's requests degenerate to ACKs only; they still count as requests.
    EXPECT_EQ(sim.commandCount(), 1);
}

TEST(SimDumps, NakRequestRepeatsTheBlockAndAPartialBlockIsShort) {
    Simulator sim("KM");
    sim.state().flushRom = QByteArray(300, 'A');
    Host host(sim);
    const Dump d = runDump(host, "EF,R,", 1);
    ASSERT_EQ(d.blocks.size(), 3);
    EXPECT_EQ(d.blocks[1].fields[1], "2");
    EXPECT_EQ(d.blocks[2].fields[2], "44");
    EXPECT_EQ(d.data, QByteArray(300, 'A'));
    EXPECT_EQ(sim.blockRequests(NAK), 1);
}

TEST(SimDumps, StationListDumpCarriesTheStations) {
    Simulator sim("KR");
    sim.state().setElement("StationList", 0, "HOME");
    sim.state().setElement("StationList", 255, "LAST STOP");
    Host host(sim);
    const Dump d = runDump(host, "ES,R,");
    EXPECT_EQ(d.blocks.size(), 32);
    ASSERT_EQ(d.data.size(), 4096);
    EXPECT_EQ(d.data.left(16), "HOME            ");
    EXPECT_EQ(d.data.right(16), "LAST STOP       ");
}

TEST(SimDumps, NewCommandEndsADumpAndStrayRequestsAreIgnored) {
    Simulator sim("KM");
    Host host(sim);
    host.send(blockRequest(ACK, frame("EF,R,")));
    EXPECT_TRUE(host.quiet());
    host.send(frame("EF,R,"));
    EXPECT_EQ(parse(host.nextBlock()).fields.value(1), "1");
    EXPECT_EQ(host.ask("XP,R,").key, "XP,R,");
    host.send(blockRequest(ACK, frame("EF,R,")));
    EXPECT_TRUE(host.quiet());
}

TEST(SimDumps, FlashBlocksAreRaw64Bytes) {
    Simulator sim("KM");
    QByteArray image(km17sim::kFlashSize, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i / 64 + i);
    sim.state().flash = image;
    Host host(sim);
    for (int block : {0, 0xFF, 0x1FF}) {
        const QByteArray number = QByteArray::number(block, 16).toUpper().rightJustified(4, '0');
        host.send(frame("EP,R," + number));
        EXPECT_EQ(host.bytes(64), image.mid(block * 64, 64)) << block;
        EXPECT_TRUE(host.quiet()) << "nothing after the 64 bytes";
    }
    EXPECT_EQ(host.ask("EP,R,0200").status, NAK);
    EXPECT_EQ(host.ask("EP,R,FF").status, NAK);
}
