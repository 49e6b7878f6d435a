// The JSON state: what a test hands the simulator and what it reads back after a run.
#include "sim_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace simtest;
using km17sim::Simulator;

namespace {
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0, 0));
}

// A fixed instant is handed to both simulators as their time source, so both sides of the
// comparison see the same time.
TEST(SimState, SavedStateLoadsBackUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    // The second simulator below starts as KM, so reading KR back after loading shows the model
    // came from the file.
    Simulator sim("KR", "H2S");
    sim.setTimeSource([] { return kNow; });
    Host host(sim);
    // The written text ends in spaces, and the UserID read back after loading has them trimmed.
    host.ask("XZ,W,INSPECTOR 4     ");
    host.ask("A2,W, 15.0");
    // Sets the instrument clock; the saved state carries it as text, which is checked after
    // loading.
    host.ask("HC,W,250102030405");
    host.ask("XC,W,");
    ASSERT_TRUE(sim.saveState(path));

    Simulator again("KM");
    again.setTimeSource([] { return kNow; });
    ASSERT_TRUE(again.loadState(path));
    // The whole JSON must match, not just the fields checked one by one after it.
    EXPECT_EQ(again.stateJson(), sim.stateJson());
    EXPECT_EQ(again.state().model(), "KR");
    EXPECT_EQ(again.state().text("UserID"), "INSPECTOR 4");
    EXPECT_EQ(again.state().number("Alarm"), 15.0);
    EXPECT_EQ(again.stateJson().value("Clock").toString(), "2025-01-02 03:04:05");
    EXPECT_EQ(again.state().flash, QByteArray(km17sim::kFlashSize, '\xFF'));
}

TEST(SimState, PartialStateOverridesTheModelDefaults) {
    Simulator sim("KR");
    QString error;
    // A partial object: only these keys change, and the model switches to KN, as the RC reply
    // below shows.
    ASSERT_TRUE(sim.applyState(QJsonObject{{"model", "KN"},
                                           {"UserID", "BOB"},
                                           {"LI", QJsonArray{QJsonObject{{"Name", "X1"}}}},
                                           {"flushRom", "00FF41"}},
                               &error))
        << error.toStdString();
    Host host(sim);
    EXPECT_EQ(host.ask("RC,R,").fields.value(1), "KN");
    // XZ answers with the UserID padded with spaces to 16 characters.
    EXPECT_EQ(host.ask("XZ,R,").fields.value(0), QByteArray("BOB").leftJustified(16, ' '));
    EXPECT_EQ(host.ask("AT,R,").status, ACK);
    EXPECT_EQ(sim.state().entry("LI", 0).value("Name").toString(), "X1");
    // An array entry given only a Name is merged into the default entry, so its Unit keeps its
    // default.
    EXPECT_EQ(sim.state().entry("LI", 0).value("Unit").toString(), "----"); // other fields kept
    // flushRom is given as hex text and stored as raw bytes: 00FF41 becomes the three bytes 0x00,
    // 0xFF and 0x41.
    EXPECT_EQ(sim.state().flushRom, QByteArray("\x00\xFF\x41", 3));
}

TEST(SimState, BadStateIsRefusedWithTheReasonAndChangesNothing) {
    const struct {
        QJsonObject json;
        const char* mentions;
    } cases[] = {
        {{{"Bogus", 1}}, "Bogus"},
        {{{"Intervals", "60"}}, "Intervals"},
        {{{"StationList", QJsonArray::fromStringList(QStringList(257, "A"))}}, "StationList"},
        {{{"AnalogValue", QJsonArray{1, "two"}}}, "AnalogValue[1]"},
        {{{"LS", QJsonArray{QJsonObject{{"Colour", 1}}, QJsonObject{}}}}, "Colour"},
        {{{"model", "KX"}}, "model"},
        {{{"Clock", "yesterday"}}, "Clock"},
        {{{"flash", "AAAA"}}, "flash"},
        {{{"flushRom", "XYZ"}}, "flushRom"},
        {{{"UserID", "OK"}, {"Zero", 3}}, "Zero"},
        // Numbers the line cannot carry: once Warning 1e308 went out as 18336.
        {{{"Warning", 1e308}}, "Warning: 1e+308 is out of range: allowed -101 (no value) or 0 to 99999"},
        {{{"Alarm", -5}}, "Alarm: -5 is out of range"},
        {{{"GasDescriptor", "H2S 100.0  0.1ppm "}, {"Stel", 1000}}, "Stel: 1000 is out of range"},
        {{{"Intervals", 70000}}, "Intervals: 70000 is out of range: allowed whole numbers -32768 to 32767"},
        {{{"AIdata", 256}}, "AIdata: 256 is out of range: allowed whole numbers 0 to 255"},
        {{{"CalLimit", 1.5}}, "CalLimit: 1.5 is out of range"},
        {{{"AnalogValue", QJsonArray{1, 65536}}}, "AnalogValue[1]: 65536 is out of range"},
        {{{"AdrealValue", 1e300}}, "AdrealValue"},
    };
    // Each case runs on a fresh KM simulator: applyState must fail, the error must name the
    // offending key or value, and the state must stay as it was, including the case where a valid
    // UserID comes with a bad key.
    for (const auto& c : cases) {
        Simulator sim("KM");
        const QJsonObject before = sim.stateJson();
        QString error;
        EXPECT_FALSE(sim.applyState(c.json, &error)) << c.mentions;
        EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
        QJsonObject after = sim.stateJson();
        // No fixed time source is set here, so Clock may differ between the two reads and is left
        // out of the comparison.
        after["Clock"] = before["Clock"];
        EXPECT_EQ(after, before) << c.mentions;
    }
    Simulator sim("KM");
    QString error;
    // The edges themselves are values the line carries.
    EXPECT_TRUE(
        sim.applyState({{"Warning", 99999}, {"Alarm", -101}, {"AIdata", 255}, {"Intervals", -32768}}, &error))
        << error.toStdString();
    // A file that cannot be opened fails the load and leaves a reason in error.
    EXPECT_FALSE(sim.loadState("/nonexistent/state.json", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SimState, EveryKeyHasAFactoryValueAndAMisspeltNameIsAnError) {
    for (const char* model : {"KM", "KN", "KR"}) {
        // For each model every key must have a factory value, and keyName and keyNamed must map
        // each key to its name and back.
        const km17sim::SimState s = km17sim::SimState::defaults(model);
        for (int i = 0; i < km17sim::kKeyCount; ++i) {
            const auto key = static_cast<km17sim::Key>(i);
            EXPECT_FALSE(s.value(key).isUndefined()) << model << ' ' << km17sim::keyName(key).toStdString();
            EXPECT_EQ(km17sim::keyNamed(km17sim::keyName(key)), key);
        }
        // Once a typo such as this one read 0 and a test passed on it.
        EXPECT_THROW(s.integer("Interval"), std::invalid_argument);
    }
}
