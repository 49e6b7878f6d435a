// Each fault mode does what it says, and the timing settings shape when bytes go out.
#include "sim_harness.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace simtest;
using km17sim::Simulator;

TEST(SimFaults, SilenceAfterNCommands) {
    Simulator sim("KR");
    sim.faults().silenceAfter = 2;
    Host host(sim);
    EXPECT_TRUE(host.ask("XP,R,").valid);
    EXPECT_TRUE(host.ask("SC,R,").valid);
    host.send(frame("RC,R,"));
    EXPECT_TRUE(host.quiet());
    EXPECT_EQ(sim.commandCount(), 3); // heard, not answered
}

TEST(SimFaults, NakEveryNthCommandIsNotExecuted) {
    Simulator sim("KR");
    sim.faults().nakEvery = 2;
    Host host(sim);
    EXPECT_EQ(host.ask("XP,R,").status, ACK);
    const Parsed refused = host.ask("XP,W,0100");
    EXPECT_EQ(refused.status, NAK);
    EXPECT_TRUE(refused.key.isEmpty());
    EXPECT_EQ(sim.state().integer("Intervals"), 60);
    EXPECT_EQ(host.ask("XP,W,0100").status, ACK);
    EXPECT_EQ(sim.state().integer("Intervals"), 256);
}

TEST(SimFaults, NamedRefusalsAndLineEndsHitTheNamedCommandsOnly) {
    Simulator sim("KR");
    sim.faults().nak = {{"XP,W", 1}};
    sim.faults().lineEnd = {{"SC,W", 0}};
    Host host(sim);
    const Parsed refused = host.ask("XP,W,0100");
    EXPECT_EQ(refused.status, NAK);
    EXPECT_EQ(refused.key, QByteArray("XP,W,"));
    EXPECT_TRUE(refused.fields.isEmpty());
    EXPECT_EQ(sim.state().integer("Intervals"), 60); // refused, so not executed
    EXPECT_EQ(host.ask("XP,W,0100").status, ACK);    // only the first
    EXPECT_EQ(sim.state().integer("Intervals"), 256);

    host.send(frame("SC,W,0007"));
    host.waitUntil([&] { return !sim.sending(); });
    EXPECT_EQ(host.buffer, QByteArray("\r")); // executed, answered with a line end alone
    EXPECT_EQ(sim.state().integer("CalLimit"), 7);
    host.buffer.clear();

    sim.faults().nakEvery = 1;
    sim.faults().nakNamed = true;
    EXPECT_EQ(host.ask("XZ,R,").key, QByteArray("XZ,R,"));
}

TEST(SimFaults, GarbageIsSeededAndKeepsTheReplyBytesInOrder) {
    auto run = [](unsigned seed) {
        Simulator sim("KR");
        sim.faults().garbageRate = 0.3;
        sim.faults().seed = seed;
        Host host(sim);
        host.send(frame("GJ,R,"));
        host.waitUntil([&] { return !sim.sending(); });
        return host.buffer;
    };
    Simulator clean("KR");
    Host reference(clean);
    reference.send(frame("GJ,R,"));
    const QByteArray reply = reference.nextBlock();

    const QByteArray a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(a.size(), reply.size());
    int at = 0; // the reply is a subsequence of what was sent
    for (char ch : a)
        if (at < reply.size() && ch == reply[at]) ++at;
    EXPECT_EQ(at, reply.size());
}

TEST(SimFaults, SplitSendsSmallPiecesThatJoinToTheReply) {
    Simulator sim("KR");
    sim.faults().split = 4;
    QList<QByteArray> pieces;
    QObject::connect(&sim, &Simulator::transmit, [&](const QByteArray& b) { pieces.append(b); });
    Host host(sim);
    host.send(frame("GJ,R,"));
    const QByteArray reply = host.nextBlock();
    EXPECT_EQ(pieces.size(), (reply.size() + 3) / 4);
    for (const QByteArray& p : pieces)
        EXPECT_LE(p.size(), 4);
    EXPECT_EQ(pieces.join(), reply);
    EXPECT_TRUE(parse(reply).valid);
}

TEST(SimFaults, DropSwallowsMatchingCommandsSoManyTimes) {
    Simulator sim("KR");
    sim.faults().drop = {{"XP,W", 1}, {"SC", 0}};
    Host host(sim);
    host.send(frame("XP,W,0100"));
    EXPECT_TRUE(host.quiet());
    EXPECT_EQ(sim.state().integer("Intervals"), 60); // not executed either
    EXPECT_EQ(host.ask("XP,W,0100").status, ACK);    // the re-send gets through
    for (int i = 0; i < 3; ++i) {
        host.send(frame("SC,R,"));
        EXPECT_TRUE(host.quiet());
    }
    EXPECT_EQ(host.ask("XP,R,").status, ACK);
    EXPECT_EQ(sim.commandCount("SC"), 3);
}

TEST(SimFaults, BadCheckSpoilsEveryNthFramedReply) {
    Simulator sim("KR");
    sim.faults().badCheckEvery = 2;
    Host host(sim);
    const Parsed first = host.ask("XP,R,");
    const Parsed second = host.ask("XP,R,");
    EXPECT_TRUE(first.valid);
    EXPECT_FALSE(second.valid);
    EXPECT_EQ(second.fields, first.fields); // only the check characters are wrong
}

TEST(SimFaults, PortVanishesAfterTheNthReply) {
    Simulator sim("KR");
    sim.faults().vanishAfter = 2;
    int vanished = 0;
    QObject::connect(&sim, &Simulator::portVanished, [&] { ++vanished; });
    Host host(sim);
    EXPECT_TRUE(host.ask("XP,R,").valid);
    EXPECT_EQ(vanished, 0);
    EXPECT_TRUE(host.ask("XP,R,").valid); // the second reply still goes out
    EXPECT_EQ(vanished, 1);
    EXPECT_TRUE(sim.vanished());
    host.send(frame("XP,R,"));
    EXPECT_TRUE(host.quiet());
}

TEST(SimFaults, WakesAfterPowerOffWhenAsked) {
    Simulator sim("KR");
    sim.faults().wakeAfterMs = 1;
    Host host(sim);
    host.ask("RO,W,");
    EXPECT_TRUE(sim.poweredOff());
    EXPECT_TRUE(host.waitUntil([&] { return !sim.poweredOff(); }, 2000));
    EXPECT_EQ(host.ask("RC,R,").status, ACK);
}

TEST(SimFaults, BaudPacingAndTurnaroundDelayTheReply) {
    // Lower bounds only: a slow machine can only make these later.
    Simulator sim("KR");
    sim.faults().baud = 2400; // 240 bytes a second
    sim.faults().turnaroundMs = 20;
    Host host(sim);
    QElapsedTimer timer;
    timer.start();
    host.send(frame("HA,R,")); // 68 bytes: about 283 ms on the wire
    const QByteArray reply = host.nextBlock(5000);
    const qint64 elapsed = timer.elapsed();
    ASSERT_TRUE(parse(reply).valid);
    EXPECT_GE(elapsed, 20 + reply.size() * 10 * 1000 / 2400 - 5);
    EXPECT_GT(host.arrivals, 1); // it trickles out in pieces
}

TEST(SimFaults, AlarmTestEchoesTheCodeOrTheUnchangedRegister) {
    Simulator sim("KM");
    Host host(sim);
    Parsed r = host.ask("RA,W,80");
    EXPECT_EQ(r.status, ACK);
    EXPECT_EQ(r.fields.value(0), QByteArray("80"));
    EXPECT_EQ(sim.state().integer("RA"), 0x80);

    sim.state().set("RA", 0);
    sim.faults().alarmEchoRegister = true;
    r = host.ask("RA,W,01");
    EXPECT_EQ(r.status, ACK);
    EXPECT_EQ(r.fields.value(0), QByteArray("00"));
    EXPECT_EQ(sim.state().integer("RA"), 0);
    EXPECT_EQ(host.ask("RA,W,XY").status, NAK) << "a malformed code is still refused";
}

TEST(SimFaults, ReadingTextReplacesTheNumberAfterNReadings) {
    Simulator sim("KR");
    sim.faults().readingText = "OVER";
    sim.faults().readingTextAfter = 2;
    Host host(sim);
    QList<QByteArray> fields;
    for (int i = 0; i < 4; ++i)
        fields << host.ask("DN,R,").fields.value(0);
    EXPECT_EQ(fields[0].size(), 5);
    EXPECT_TRUE(fields[1].trimmed().toDouble() >= 0 && fields[1] != "OVER");
    EXPECT_EQ(fields[2], QByteArray("OVER"));
    EXPECT_EQ(fields[3], QByteArray("OVER"));
}
