// The link on the in-process pipe wired to the simulator object: connecting, reads and writes,
// replies cut into small pieces, and a list dump acknowledged block by block.
#include "qt_print.h"

#include "link/ktif.h"
#include "link/pipe_transport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#if __has_include("sim/simulator.h")
#include "sim/simulator.h"

namespace {

// The fixture wires the pipe to the simulator both ways. Frames the link writes reach the
// simulator's receive, and what the simulator transmits is delivered back through the pipe.
class PipeSim : public ::testing::Test {
protected:
    void SetUp() override {
        auto transport = std::make_unique<PipeTransport>();
        pipe = transport.get();
        QObject::connect(pipe, &PipeTransport::written, &sim, &km17sim::Simulator::receive);
        QObject::connect(&sim, &km17sim::Simulator::transmit, pipe, &PipeTransport::deliver);
        // After the move the link owns the transport. pipe is only a handle for the test.
        link.setTransport(std::move(transport));
        link.setLogFolder(dir.path());
        link.setInstrument(&record);
        link.setTickInterval(1);
        link.setTimeout(2); // 20 ticks
        link.setRetry(3);
    }

    bool Connect() {
        // Opening the port starts the connect sequence. This waits up to 5 s for OnConnect, unless
        // the link was already connected before the spy could see it.
        QSignalSpy connected(&link, &uclKtif::OnConnect);
        link.setPortOpen(true);
        return link.Connected() || connected.wait(5000);
    }

    int Exchange(int state, const QString& command) {
        // Sets the status the exchange runs under, sends the frame, and waits while that status
        // lasts. The watchdog sets -1 after 20 s so a stalled exchange returns instead of hanging.
        link.setStatus(state);
        link.DataSend(uclKtif::BuildFrame(command, Ctl::EOT), true);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &link, [this] { link.setStatus(-1); });
        watchdog.start(20000);
        link.WaitWhileStatus(state);
        return link.Status();
    }

    // Members are destroyed in reverse order, so the link goes before the record and simulator it
    // refers to.
    QTemporaryDir dir;
    km17sim::Simulator sim{"KR"};
    clsInstrument record;
    uclKtif link;
    PipeTransport* pipe = nullptr;
};

} // namespace

TEST_F(PipeSim, ReadAndWriteThroughTheSimulator) {
    ASSERT_TRUE(Connect());
    EXPECT_EQ(sim.commandCount("RC"), 1);

    record.setIntervals(1234);
    // 0x04D2 is 1234, the value set just before. The read after zeroing must bring it back.
    ASSERT_EQ(Exchange(LinkStatus::WaitWrite, "XP,W,04D2"), LinkStatus::Done);
    record.setIntervals(0);
    ASSERT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    EXPECT_EQ(record.Intervals(), 1234);
    EXPECT_EQ(sim.rejectedFrames(), 0);
}

TEST_F(PipeSim, RepliesInSmallPiecesAreJoined) {
    ASSERT_TRUE(Connect());
    sim.faults().split = 3;
    sim.clearCounters();
    for (const char* command : {"XP,R,", "IN,R,", "HC,R,", "DN,R,"})
        EXPECT_EQ(Exchange(LinkStatus::WaitRead, command), LinkStatus::Done) << command;
    // Exactly four commands were seen, so no reply in pieces caused a resend.
    EXPECT_EQ(sim.commands().size(), 4); // nothing was sent twice
}

TEST_F(PipeSim, ListDumpBlocksAreAcknowledged) {
    ASSERT_TRUE(Connect());
    QSignalSpy pages(&link, &uclKtif::DumpMessage);
    ASSERT_EQ(Exchange(LinkStatus::ListDump, "EF,R,"), LinkStatus::Done);
    // Every block was acknowledged with ACK, and none was refused with NAK.
    EXPECT_GT(sim.blockRequests(km17sim::ctl::ACK), 0);
    EXPECT_EQ(sim.blockRequests(km17sim::ctl::NAK), 0);
    EXPECT_GT(pages.count(), 0);
}

TEST_F(PipeSim, RefusedCommandIsSentAgain) {
    ASSERT_TRUE(Connect());
    sim.faults().nakEvery = 2; // every second command is refused once
    sim.clearCounters();
    EXPECT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    EXPECT_EQ(Exchange(LinkStatus::WaitRead, "XP,R,"), LinkStatus::Done);
    // Two reads plus one resend of the refused command make three XP commands.
    EXPECT_EQ(sim.commandCount("XP"), 3);
}
TEST_F(PipeSim, LiveReadingsArriveUntilThePollStops) {
    ASSERT_TRUE(Connect());
    QSignalSpy readings(&link, &uclKtif::Densty);
    link.setPollInterval(5);
    link.setRunDensty(true);
    ASSERT_TRUE(readings.wait(5000));
    link.setRunDensty(false); // lets an outstanding reading finish first
    EXPECT_FALSE(link.RunDensty());
    EXPECT_NE(link.Status(), LinkStatus::WaitRead);
    const int count = readings.count();
    // Waiting 50 ticks brings no further readings once the poll has stopped.
    link.WaitTicks(50);
    EXPECT_EQ(readings.count(), count);
}
#endif
