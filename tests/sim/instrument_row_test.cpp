// A row of instruments in front of one adapter: each keeps what was written to it, a fault rule
// naming a serial number hits that instrument only, and the next one comes after a power-off or
// after the host has fallen silent.
#include "sim/instrument_row.h"
#include "sim/options.h"
#include "sim_harness.h"

#include <gtest/gtest.h>

using namespace simtest;
using km17sim::InstrumentRow;
using km17sim::Simulator;

TEST(SimRow, PowerOffPutsTheNextInPlaceAndEachKeepsItsOwnState) {
    Simulator sim("KM");
    InstrumentRow row(sim, {{"KM-A", ""}, {"KR-B", "KR"}}, {}, 0);
    Host host(sim);
    EXPECT_EQ(host.ask("IN,R,").fields.value(0).trimmed(), QByteArray("KM-A"));
    EXPECT_EQ(host.ask("XP,W,012C").status, ACK);
    EXPECT_EQ(host.ask("RO,W,").status, ACK);
    ASSERT_TRUE(host.waitUntil([&] { return row.current() == 1; }));

    const Parsed probe = host.ask("RC,R,");
    EXPECT_EQ(probe.fields.value(1), QByteArray("KR")); // the second one's own model
    EXPECT_EQ(host.ask("IN,R,").fields.value(0).trimmed(), QByteArray("KR-B"));
    EXPECT_EQ(host.ask("XP,R,").fields.value(0), QByteArray("003C")); // not the first one's write
    EXPECT_EQ(row.states().at(0).integer(km17sim::Key::Intervals), 300);

    // The last one stays switched off.
    EXPECT_EQ(host.ask("RO,W,").status, ACK);
    host.send(frame("RC,R,"));
    EXPECT_TRUE(host.quiet());
    EXPECT_EQ(row.current(), 1);
}

TEST(SimRow, ARuleNamingASerialNumberHitsThatInstrumentOnly) {
    km17sim::Options options;
    QString error;
    ASSERT_TRUE(km17sim::parseOptions(
        {"km17sim", "--model", "KM", "--serials", "KM-a,KM-B", "--nak", "a1,w@KM-B", "--swap-silence", "0"},
        options, &error))
        << error.toStdString();
    Simulator sim("KM");
    InstrumentRow row(sim, options.row, options.faults, options.swapSilenceMs);
    Host host(sim);
    EXPECT_EQ(host.ask("A1,W,   20").status, 0); // an echo: accepted
    EXPECT_EQ(sim.state().number("Warning"), 20);
    ASSERT_TRUE(row.next());
    EXPECT_EQ(host.ask("A1,W,   20").status, NAK);
    EXPECT_EQ(sim.state().number("Warning"), 10);
}

TEST(SimRow, TheNextComesAfterTheHostFellSilentNotBefore) {
    Simulator sim("KM");
    InstrumentRow row(sim, {{"KM-A", ""}, {"KM-B", ""}}, {}, 30);
    Host host(sim);
    // Nobody has talked to the first one yet: it waits however long the silence.
    EXPECT_FALSE(host.waitUntil([&] { return row.current() == 1; }, 100));
    host.ask("IN,R,");
    EXPECT_TRUE(host.waitUntil([&] { return row.current() == 1; }));
    EXPECT_EQ(host.ask("IN,R,").fields.value(0).trimmed(), QByteArray("KM-B"));
}

TEST(SimRow, BadListsAreRefusedWithTheReason) {
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--serials", "A,,B"}, "--serials needs"},
        {{"--serials", "A,B:KX"}, "model of B"},
        {{"--serials", "A,A"}, "A twice"},
        {{"--serials", "ABCDEFGHIJKLMNOPQRSTU"}, "--serials needs"},
        {{"--swap-silence", "10"}, "belongs to --serials"},
        {{"--serials", "A", "--swap-silence", "-1"}, "--swap-silence"},
    };
    for (const auto& c : cases) {
        km17sim::Options options;
        QString error;
        EXPECT_FALSE(km17sim::parseOptions(QStringList{"km17sim", "--model", "KM"} + c.args, options, &error))
            << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
}
