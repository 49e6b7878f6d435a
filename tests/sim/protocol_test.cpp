// Framing as the instrument sees it: what it answers, what it refuses, and how it copes with
// noise, pieces and several frames at once.
#include "sim_harness.h"

#include <gtest/gtest.h>

using namespace simtest;
using km17sim::Simulator;

TEST(SimProtocol, ConnectProbeGetsAFramedReplyWithModel) {
    Simulator sim("KR");
    Host host(sim);
    // The probe as the host frames it: the check of "RC,R," is FB.
    ASSERT_EQ(frame("RC,R,"), QByteArray("\x02"
                                         "0001RC,R,\x03"
                                         "FB\x04"));
    const Parsed r = host.ask("RC,R,");
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.key, "RC,R,");
    EXPECT_EQ(r.status, ACK);
    EXPECT_EQ(r.terminator, EOT);
    EXPECT_EQ(r.fields, (QByteArrayList{"17-SERIES", "KR"}));
    // The host's parser relies on: at least 15 characters and the status at character 11.
    const QByteArray raw = frame("RC,R,");
    host.send(raw);
    const QByteArray reply = host.nextBlock();
    EXPECT_GE(reply.size(), 15);
    EXPECT_EQ(reply.at(10), ACK);
}

TEST(SimProtocol, TransportLevelFaultsGetABareNak) {
    // The check of "XP,R," is E8; the host must send it in upper case.
    ASSERT_EQ(frame("XP,R,").mid(11, 2), "E8");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bad check", QByteArray("\x02"
                                 "0001XP,R,\x03"
                                 "00\x04")},
        {"lower-case check", QByteArray("\x02"
                                        "0001XP,R,\x03"
                                        "e8\x04")},
        {"command ended with ETB", frame("XP,R,", ETB)},
        {"no command shape", frame("XPR")},
        {"empty body", frame("")},
    };
    for (const auto& c : cases) {
        Simulator sim("KM");
        Host host(sim);
        host.send(c.bytes);
        const Parsed r = parse(host.nextBlock());
        EXPECT_TRUE(r.valid) << c.name;
        EXPECT_EQ(r.status, NAK) << c.name;
        EXPECT_TRUE(r.key.isEmpty()) << c.name;
        EXPECT_EQ(sim.rejectedFrames() + sim.commandCount(), 1) << c.name;
    }
}

TEST(SimProtocol, FrameForAnotherAddressIsIgnored) {
    Simulator sim("KM");
    Host host(sim);
    QByteArray f = STX + QByteArray("0002XP,R,") + ETX;
    host.send(f + check(f) + EOT);
    EXPECT_TRUE(host.quiet());
    EXPECT_EQ(sim.commandCount(), 0);
}

TEST(SimProtocol, NoisePiecesAndBackToBackFrames) {
    Simulator sim("KM");
    Host host(sim);
    // Noise before the frame, then the frame one byte at a time.
    host.send(QByteArray("\x7f\x00zz", 4));
    for (char c : frame("XP,R,"))
        host.send(QByteArray(1, c));
    EXPECT_EQ(parse(host.nextBlock()).key, "XP,R,");
    // A restarted frame: the unfinished one is dropped.
    host.send(QByteArray("\x02"
                         "0001XP,") +
              frame("SC,R,"));
    EXPECT_EQ(parse(host.nextBlock()).key, "SC,R,");
    // Two frames in one arrival are answered in order.
    host.send(frame("VP,R,") + frame("VS,R,"));
    EXPECT_EQ(parse(host.nextBlock()).key, "VP,R,");
    EXPECT_EQ(parse(host.nextBlock()).key, "VS,R,");
    EXPECT_EQ(sim.commands(), (QStringList{"XP,R,", "SC,R,", "VP,R,", "VS,R,"}));
}

TEST(SimProtocol, RepliesNeverComeFromInsideReceive) {
    Simulator sim("KM");
    int during = 0;
    bool inside = false;
    QObject::connect(&sim, &Simulator::transmit, [&] { during += inside; });
    Host host(sim);
    inside = true;
    host.send(frame("XP,R,"));
    inside = false;
    EXPECT_EQ(host.arrivals, 0);
    host.nextBlock();
    EXPECT_EQ(during, 0);
    EXPECT_EQ(host.arrivals, 1);
}

TEST(SimProtocol, RandomLineNoiseNeverStopsTheInstrument) {
    // Like a host, retry a command a few times after a burst of noise; it must get through.
    Simulator sim("KM");
    Host host(sim);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 40);
    for (int round = 0; round < 300; ++round) {
        QByteArray noise;
        for (int i = length(rng); i > 0; --i)
            noise += static_cast<char>(byte(rng));
        host.send(noise);
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
            host.send(frame("XP,R,"));
            host.waitUntil([&] { return !sim.sending(); });
            while (!host.buffer.isEmpty() && !answered) {
                const QByteArray block = host.nextBlock(100);
                if (block.isEmpty()) break;
                answered = parse(block).key == "XP,R,";
            }
            host.buffer.clear();
        }
        ASSERT_TRUE(answered) << "round " << round << ": " << noise.toHex().constData();
    }
    EXPECT_GE(sim.commandCount("XP,R"), 300);
}
