// Pacing against the wire: never ahead of it, and the lateness accounted per reply.
#include "sim_harness.h"

#include <gtest/gtest.h>
#include <vector>

using namespace km17sim;
using namespace simtest;

namespace {

TEST(SimPacing, NoPieceLeavesBeforeItsBytesCouldHaveCrossedTheWire) {
    // Lower bounds only: a loaded machine can only make pieces later.
    Simulator sim("KR");
    sim.faults().baud = 2400; // one byte a piece, 4.17 ms each
    Host host(sim);
    std::vector<std::pair<qint64, qsizetype>> pieces; // (time, bytes so far)
    qsizetype total = 0;
    QObject::connect(&sim, &Simulator::transmit, &sim, [&](const QByteArray& b) {
        total += b.size();
        pieces.emplace_back(monotonicNs(), total);
    });
    const qint64 start = monotonicNs();
    host.send(frame("HA,R,"));
    const QByteArray reply = host.nextBlock(5000);
    ASSERT_TRUE(parse(reply).valid);
    ASSERT_GT(pieces.size(), 1u);
    for (const auto& [at, bytes] : pieces)
        ASSERT_GE(at - start, bytes * 10 * 1000000000LL / 2400) << "after " << bytes << " bytes";

    // One reply, however many pieces it went out in.
    EXPECT_EQ(sim.pacingStats().replies, 1);
    EXPECT_GE(sim.pacingStats().maxLateNs, 0);
    sim.clearPacingStats();
    EXPECT_EQ(sim.pacingStats().replies, 0);
}

} // namespace
