// The command catalogue from the instrument's side: every read of the host's read list, a
// write-then-read of every writable setting, refusals, calibration, clears, clock and power.
#include "sim_harness.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace simtest;
using km17sim::Simulator;

namespace {

// The host's read list, and the history reads that follow it, with the field shape its parser
// relies on.
const struct {
    // Each entry pairs a read command with a pattern for its reply fields joined by commas; the
    // test anchors the pattern at both ends.
    const char* command;
    const char* shape;
} kReadList[] = {
    {"VP,R,", R"(\d+)"},
    {"XZ,R,", R"([ -~]{16})"},
    {"XS,R,", R"([ -~]{16})"},
    {"IN,R,", R"([ -~]{20})"},
    {"HN,R,", R"([ -~]{20})"},
    {"HC,R,", R"(\d{12})"},
    {"AP,R,", R"([0-9A-F]{4})"},
    {"AU,R,", R"([0-9A-F]{4})"},
    {"XP,R,", R"([0-9A-F]{4})"},
    {"RC,R,", R"(17-SERIES,(KM|KN|KR))"},
    {"SD,R,", R"(-?\d+)"},
    {"SM,R,", R"(-?\d+)"},
    {"SC,R,", R"([0-9A-F]{4})"},
    {"AI,R,", R"([0-9A-F]{2,4})"},
    {"AJ,R,", R"([0-9A-F]{2,4})"},
    {"XW,R,", R"(-?\d+)"},
    {"XT,R,", R"([0-9A-F]{4})"},
    {"SZ,R,", R"([0-9A-F]{4})"},
    {"S1,R,", R"([0-9A-F]{4})"},
    {"GJ,R,", R"([ -~]{4}[ 0-9.]{5}[ 0-9.]{5}[ -~]{4})"},
    {"A1,R,", R"([ 0-9.]{5}|\*{5})"},
    {"A2,R,", R"([ 0-9.]{5}|\*{5})"},
    {"AS,R,", R"([ 0-9.]{5}|\*{5})"},
    {"AW,R,", R"([ 0-9.]{5}|\*{5})"},
    {"HA,R,", R"(([0-9A-F]{4},){8}[0-9A-F]{8})"},
    {"VS,R,", R"([0-9A-F]+)"},
    {"SA,R,", R"([ 0-9.]{5}|\*{5})"},
    {"AT,R,", R"(\d)"},
    {"PG,R,", R"([01])"},
    {"XB,R,", R"([0-9A-F]{4})"},
    {"AB,R,", R"([0-9A-F]{2,4})"},
    {"PN,R,", R"([0-9A-F]{4})"},
    {"PM,R,", R"([0-9A-F]{4})"},
    {"BS,R,", R"([ -~]{10})"},
    {"PS,R,", R"(\d{6})"},
    {"UJ,R,", R"([012])"},
    {"SJ,R,", R"([01])"},
    {"SG,R,", R"([01])"},
    {"MP,R,", R"([01],\d{4})"},
    {"BJ,R,", R"([01])"},
    {"BK,R,", R"([0-9A-F]{4})"},
    {"BL,R,", R"(-?\d+)"},
    {"BU,R,", R"([0-9A-F]{2},[0-9A-F]{2},[0-9A-F]{2},\d+)"},
    {"BV,R,", R"(-?\d+)"},
    {"AK,R,", R"(\d)"},
    {"JW,R,", R"(-?\d+)"},
    {"JH,R,", R"([ -~]{1,10})"},
    {"SE,R,", R"([0-9A-F]{2,4})"},
    {"RA,R,", R"([0-9A-F]{2,4})"},
    {"SO,R,", R"(\d{12}[ 0-9.-]{10})"},
    {"BO,R,", R"(\d{12}[ 0-9.-]{10})"},
};

// leftJustified pads with spaces up to width and keeps longer text whole. So pad("ALICE", 16) is
// 16 bytes, and pad("SEVENTEEN", 17) is one byte longer than the 16-byte field it is sent to.
QByteArray pad(const char* text, int width) {
    return QByteArray(text).leftJustified(width, ' ');
}

// The clock moves between two snapshots, so it is removed before states are compared.
QJsonObject withoutClock(QJsonObject o) {
    o.remove("Clock");
    return o;
}

} // namespace

// Every model gets the full list. A command the model lacks must still get a valid reply that
// echoes the key, only with NAK, and its fields are then not checked.
TEST(SimCommands, AnswersTheWholeReadListOfEachModel) {
    for (const char* model : {"KM", "KN", "KR"}) {
        Simulator sim(model);
        Host host(sim);
        for (const auto& c : kReadList) {
            const QByteArray cmd = c.command;
            const Parsed r = host.ask(cmd);
            ASSERT_TRUE(r.valid) << model << " " << c.command;
            // AT is the oxygen model's command, AK the toxic model's; the host asks only those.
            const bool exists = !(cmd == "AT,R," && QByteArray(model) != "KN") &&
                                !(cmd == "AK,R," && QByteArray(model) != "KR");
            EXPECT_EQ(r.status, exists ? ACK : NAK) << model << " " << c.command;
            EXPECT_EQ(r.key, cmd) << model;
            if (!exists) continue;
            const QString fields = QString::fromLatin1(r.fields.join(','));
            // The shape is wrapped in a group inside the anchors, so an alternative such as five
            // digits or five stars must cover the whole text.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^(%1)$").arg(c.shape)).match(fields).hasMatch())
                << model << " " << c.command << " -> '" << fields.toStdString() << "'";
        }
        // The second field of RC is the model the simulator was built as.
        EXPECT_EQ(host.ask("RC,R,").fields.value(1), QByteArray(model));
    }
}

// Each descriptor is 18 characters in the GJ shape; for KM that is "CH4 ", "  100", "    1" and
// "%LEL". The warning is a five-character right-aligned field, so 10 reads "   10".
TEST(SimCommands, ModelDefaultsFitTheGas) {
    const struct {
        const char* model;
        const char* gas;
        const char* descriptor;
        const char* warning;
    } cases[] = {
        {"KM", "", "CH4   100    1%LEL", "   10"},
        {"KN", "", "O2   25.0  0.1vol%", " 19.5"},
        {"KR", "", "CO    500    1ppm ", "   25"},
        {"KR", "H2S", "H2S 100.0  0.1ppm ", "  5.0"},
    };
    for (const auto& c : cases) {
        Simulator sim(c.model, c.gas);
        Host host(sim);
        EXPECT_EQ(host.ask("GJ,R,").fields.value(0), c.descriptor) << c.model << c.gas;
        EXPECT_EQ(host.ask("A1,R,").fields.value(0), c.warning) << c.model << c.gas;
    }
}

TEST(SimCommands, WriteThenReadReturnsTheWrittenValue) {
    // The LS and LI payloads must come back from the read exactly as written, field for field;
    // LI's read names index 03, the same as the first field of its write.
    const QByteArray ls = "7,PROPANE,100,1,%LEL,00012345,3F800000,00000000,00000000,3F800000,00000000,"
                          "3F000000,00000000,3F800000,"
                          "00000000,8,ETHANE,50.0,0.5,%LEL,000000FF,40000000,00000000,00000000,3F800000,"
                          "00000000,00000000,00000000,"
                          "3F800000,3DCCCCCD";
    const QByteArray li =
        "03,HEXANE,100,1,%LEL,0123,3FC00000,00000000,00000000,3F800000,00000000,00000000,00000000,"
        "3F800000,00000000,OCTANE,100,1,%LEL,0456,40200000,00000000,00000000,3F800000,00000000,"
        "00000000,00000000,3F800000,00000000";
    const struct {
        const char* model;
        QByteArray write;
        QByteArray read;
        QByteArray readFields; // also the fields of the write reply, unless echoed
        const char* key;
        QJsonValue stored;
    } cases[] = {
        {"KR", "BS,W,SPEC-12345", "BS,R,", "SPEC-12345", "SpecNo", "SPEC-12345"},
        {"KR", "XZ,W," + pad("ALICE", 16), "XZ,R,", pad("ALICE", 16), "UserID", "ALICE"},
        {"KR", "XS,W," + pad("PLANT 7", 16), "XS,R,", pad("PLANT 7", 16), "StationID", "PLANT 7"},
        {"KR", "IN,W," + pad("SN-0042", 20), "IN,R,", pad("SN-0042", 20), "SerialNo", "SN-0042"},
        {"KR", "HN,W," + pad("ALT-9", 20), "HN,R,", pad("ALT-9", 20), "DummySerial", "ALT-9"},
        {"KR", "GJ,W,H2S  50.0  0.1ppm ", "GJ,R,", "H2S  50.0  0.1ppm ", "GasDescriptor",
         "H2S  50.0  0.1ppm "},
        {"KR", "AP,W,2", "AP,R,", "0002", "AlarmMode", 2},
        {"KR", "AU,W,12", "AU,R,", "000C", "AlarmMode2", 12},
        {"KR", "SD,W,0", "SD,R,", "0", "DispCalLimit", 0},
        {"KR", "SC,W,FFFF", "SC,R,", "FFFF", "CalLimit", -1},
        {"KR", "SM,W,2", "SM,R,", "2", "CalCheck", 2},
        {"KR", "XB,W,0", "XB,R,", "0000", "Confirmation", 0},
        {"KR", "XW,W,0", "XW,R,", "0", "LogOverWrite", 0},
        {"KR", "XT,W,00FF", "XT,R,", "00FF", "LcdBackLight", 255},
        {"KR", "AI,W,3C", "AI,R,", "3C", "AIdata", 60},
        {"KR", "AJ,W,1E", "AJ,R,", "1E", "AJdata", 30},
        {"KR", "AB,W,1AB", "AB,R,", "1AB", "ABdata", 0x1AB},
        {"KR", "BV,W,1", "BV,R,", "1", "BumpFunction", 1},
        {"KR", "BJ,W,-1", "BJ,R,", "1", "DispBumpLimit", 1},
        {"KR", "BK,W,0007", "BK,R,", "0007", "BumpLimit", 7},
        {"KR", "BL,W,1", "BL,R,", "1", "BumpCheck", 1},
        {"KR", "BU,W,5A,32,78,0", "BU,R,", "5A,32,78,0", "BumpFailCalTime", 0x78},
        {"KN", "AT,W,2", "AT,R,", "2", "AlarmO2", 2},
        {"KR", "AK,W,1", "AK,R,", "1", "AK", 1},
        {"KR", "JW,W,1", "JW,R,", "1", "JW", 1},
        {"KR", "JH,W,2407011230", "JH,R,", "2407011230", "JH", "2407011230"},
        {"KR", "SE,W,78", "SE,R,", "78", "SE", 120},
        {"KR", "A1,W,   30", "A1,R,", "   30", "Warning", 30},
        {"KR", "A2,W,  100", "A2,R,", "  100", "Alarm", 100},
        {"KR", "AS,W,*****", "AS,R,", "*****", "Stel", -101},
        {"KR", "AW,W,   20", "AW,R,", "   20", "Twa", 20},
        {"KN", "SA,W, 18.0", "SA,R,", " 18.0", "AutoCalib", 18},
        {"KR", "XP,W,012C", "XP,R,", "012C", "Intervals", 300},
        {"KR", "UJ,W,2", "UJ,R,", "2", "SpecType", "2"},
        {"KR", "SJ,W,0", "SJ,R,", "0", "AutoZero", 0},
        {"KR", "SG,W,1", "SG,R,", "1", "DemandZero", 1},
        {"KR", "PN,W,1", "PN,R,", "0001", "SpanAllowance", 1},
        {"KR", "PM,W,1", "PM,R,", "0001", "BumpFailBehavior", 1},
        {"KR", "PS,W,250630", "PS,R,", "250630", "SensorDate", "250630"},
        {"KR", "PG,W,1,7391", "PG,R,", "1", "PasswordProtect", 1},
        {"KR", "MP,W,1,1234", "MP,R,", "1,1234", "UserPassword2", "1234"},
        {"KR", "UQ,W,0", "UQ,R,", "0", "autoBackLight", 0},
        {"KM", "WB,W,2,1,1", "WB,R,", "2,1,1", "LcBhMode", 2},
        {"KR", "UZ,W,1000", "UZ,R,", "1000", "Zero", "1000"},
        {"KR", "AO,W,1000", "AO,R,", "1000", "OverScale", "1000"},
        {"KM", "LP,W,3", "LP,R,", "3", "HcMode", 3},
        {"KR", "BP,W,0", "BP,R,", "0", "Pump", 0},
        {"KR", "RA,W,80", "RA,R,", "80", "RA", 0x80},
        {"KM", "LS,W," + ls, "LS,R,", ls, "LS", {}},
        {"KM", "LI,W," + li, "LI,R,03", li, "LI", {}},
    };
    // A fresh simulator for each case keeps one write from affecting another case's read.
    for (const auto& c : cases) {
        Simulator sim(c.model);
        Host host(sim);
        const Parsed w = host.ask(c.write);
        const QByteArray code = c.write.left(2);
        // For these codes the parsed reply from ask is not checked. The write is sent a second
        // time with send so the raw reply block can be compared with the frame itself; the value
        // is the same both times.
        if (code == "A1" || code == "A2" || code == "AS" || code == "AW" || code == "SA") {
            // The alarm-point writes come back as the very frame the host sent.
            host.send(frame(c.write));
            EXPECT_EQ(host.nextBlock(), frame(c.write)) << c.write.constData();
        } else {
            EXPECT_EQ(w.status, ACK) << c.write.constData();
            // PG's write carries a number after the flag, but its read gives the flag alone, so
            // the write reply is not compared with readFields.
            if (code != "PG") {
                EXPECT_EQ(w.fields.join(','), c.readFields) << c.write.constData();
            }
        }
        const Parsed r = host.ask(c.read);
        EXPECT_EQ(r.status, ACK) << c.read.constData();
        // Stored forms follow the read text: "SC,W,FFFF" is held as -1, "XP,W,012C" as 300, and
        // "AU,W,12" reads back as "000C".
        EXPECT_EQ(r.fields.join(','), c.readFields) << c.write.constData();
        // The LS and LI rows give {}, which makes a null QJsonValue, so their state is not
        // checked.
        if (!c.stored.isUndefined() && !c.stored.isNull()) {
            EXPECT_EQ(sim.state().value(c.key), c.stored) << c.key;
        }
    }
}

TEST(SimCommands, GasTablesKeepFloatBitsAndRanges) {
    Simulator sim("KM");
    Host host(sim);
    // Entry n of the library comes with entry n + 15; 15 is the last n.
    const Parsed r = host.ask("LI,R,0F");
    ASSERT_EQ(r.fields.size(), 29);
    EXPECT_EQ(r.fields[1], sim.state().entry("LI", 15).value("Name").toString().toLatin1());
    EXPECT_EQ(r.fields[15], sim.state().entry("LI", 30).value("Name").toString().toLatin1());
    // Hex 10 is 16, one past the last index, so it is refused.
    EXPECT_EQ(host.ask("LI,R,10").status, NAK);
    // LS answers with 30 fields. HA answers with nine: eight four-digit fields and one eight-digit
    // field, as in its read-list shape.
    EXPECT_EQ(host.ask("LS,R,").fields.size(), 30);
    EXPECT_EQ(host.ask("HA,R,").fields.size(), 9);
}

// The cases cover values outside their format or range, a text one character too long, a month of
// 13, a clock text too short, missing fields or arguments, commands sent to a model that lacks
// them, a zero poll with no zero started, and unknown codes.
TEST(SimCommands, RefusesWhatTheInstrumentCannotTake) {
    const struct {
        const char* model;
        QByteArray text;
    } cases[] = {
        {"KR", "XP,W,12345"},
        {"KR", "XP,W,ZZ"},
        {"KR", "XP,W,"},
        {"KR", "XP,R,1"},
        {"KR", "SM,W,1.5"},
        {"KR", "SM,W,40000"},
        {"KR", "UJ,W,3"},
        {"KR", "XZ,W," + pad("SEVENTEEN", 17)},
        {"KR", "PS,W,251301"},
        {"KR", "GJ,W,CO  500 1 ppm"},
        {"KR", "GJ,W,CO    abc    1ppm "},
        {"KR", "A1,W,-5"},
        {"KR", "A1,W,abc"},
        {"KR", "HC,W,261301120000"},
        {"KR", "HC,W,2603011200"},
        {"KR", "MP,W,1,12a4"},
        {"KM", "WB,W,4,0,0"},
        {"KR", "BU,W,5A,32,78"},
        {"KM", "AK,W,1"},
        {"KR", "AT,R,"},
        {"KR", "ZZ,R,"},
        {"KR", "EP,R,0200"},
        {"KR", "SZ,C,"},
        {"KR", "SZ,W,"},
        {"KR", "UZ,W,12"},
        {"KR", "PG,W,1,0000"},
        {"KR", "LS,W,1,2,3"},
        {"KR", "LI,W,03"},
        {"KR", "SN,W,air"},
    };
    for (const auto& c : cases) {
        Simulator sim(c.model);
        Host host(sim);
        // A refusal must be a valid NAK that echoes the first five characters as its key and
        // carries no fields. It must also leave every part of the state but the clock as it was.
        const QJsonObject before = withoutClock(sim.stateJson());
        const Parsed r = host.ask(c.text);
        EXPECT_TRUE(r.valid) << c.text.constData();
        EXPECT_EQ(r.status, NAK) << c.text.constData();
        EXPECT_EQ(r.key, c.text.left(5)) << c.text.constData();
        EXPECT_TRUE(r.fields.isEmpty()) << c.text.constData();
        EXPECT_EQ(withoutClock(sim.stateJson()), before) << c.text.constData();
    }
}

TEST(SimCommands, ZeroCalibrationPollsGetSubThenTheStatus) {
    Simulator sim("KR");
    // With zeroSub at 2, the first two polls return SUB, a 15-byte reply without fields, before
    // the ACK with status 0. That status stays reported on later polls, and SZ,R gives the analog
    // value set here as four hex digits.
    sim.faults().zeroSub = 2;
    sim.state().setElement("AnalogValue", 0, 0x0345);
    Host host(sim);
    EXPECT_EQ(host.ask("SZ,W,1").status, ACK);
    for (int i = 0; i < 2; ++i) {
        host.send(frame("SZ,C,"));
        const QByteArray sub = host.nextBlock();
        EXPECT_EQ(sub.size(), 15); // the shortest reply the host takes
        EXPECT_EQ(parse(sub).status, SUB);
        EXPECT_TRUE(parse(sub).fields.isEmpty());
    }
    const Parsed done = host.ask("SZ,C,");
    EXPECT_EQ(done.status, ACK);
    EXPECT_EQ(done.fields, QByteArrayList{"0"});
    EXPECT_EQ(host.ask("SZ,C,").fields, QByteArrayList{"0"}); // stays reported
    EXPECT_EQ(host.ask("SZ,R,").fields, QByteArrayList{"0345"});

    // zeroSub 0 skips the SUB replies, and zeroResult '1' is returned as the poll's field.
    sim.faults().zeroSub = 0;
    sim.faults().zeroResult = '1';
    host.ask("SZ,W,1");
    EXPECT_EQ(host.ask("SZ,C,").fields, QByteArrayList{"1"});
}

TEST(SimCommands, SpanCalibrationRecordsTheCalibration) {
    Simulator sim("KR");
    // The fixed time source makes the calibration time known. The after value starts at index 17:
    // 12 characters of time plus 5 for the value before.
    sim.setTimeSource([] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0)); });
    Host host(sim);
    const Parsed span = host.ask("S1,W,");
    EXPECT_EQ(span.status, ACK);
    EXPECT_EQ(span.fields, QByteArrayList{"0"});
    // Date of the calibration, then before and after in the gas's five-character field.
    EXPECT_EQ(host.ask("SO,R,").fields.value(0).left(12), "260301120000");
    EXPECT_EQ(host.ask("SO,R,").fields.value(0).mid(17), "   50");

    // spanResult '2' becomes the field of the span reply, and SN,W answers with the value it was
    // given.
    sim.faults().spanResult = '2';
    EXPECT_EQ(host.ask("S1,W,").fields, QByteArrayList{"2"});
    EXPECT_EQ(host.ask("SN,W,20.9").fields, QByteArrayList{"20.9"});
}

TEST(SimCommands, ClearsAreDoneAndConfirmedAfterNaks) {
    Simulator sim("KM");
    // confirmNak 1 makes the first confirmation poll of each clear a NAK that still echoes the
    // key, and the next poll an ACK. After XC the whole flash reads 0xFF.
    sim.faults().confirmNak = 1;
    Host host(sim);

    EXPECT_EQ(host.ask("XC,W,").status, ACK);
    const Parsed first = host.ask("XC,C,");
    EXPECT_EQ(first.key, "XC,C,");
    EXPECT_EQ(first.status, NAK);
    EXPECT_EQ(host.ask("XC,C,").status, ACK);
    EXPECT_EQ(sim.state().flash, QByteArray(km17sim::kFlashSize, '\xFF'));
    // With nothing pending a poll reports done, so a host never polls for ever.
    EXPECT_EQ(host.ask("XC,C,").status, ACK);

    // XY's first poll is asked and ignored, as it too is NAKed once. Clearing leaves SO and BO as
    // 22 dashes: 12 for the time and 10 for the values.
    host.ask("XY,W,");
    host.ask("XY,C,");
    EXPECT_EQ(host.ask("XY,C,").status, ACK);
    EXPECT_EQ(host.ask("SO,R,").fields.value(0), QByteArray(12, '-') + "----------");
    EXPECT_EQ(host.ask("BO,R,").fields.value(0), QByteArray(12, '-') + "----------");

    // Intervals is set to 0E10 and UserID changed before UX. After UX, Intervals reads 003C again
    // while UserID keeps the text written.
    host.ask("XP,W,0E10");
    host.ask("XZ,W," + pad("KEEP ME", 16));
    host.ask("UX,W,");
    EXPECT_EQ(host.ask("UX,C,").status, NAK);
    EXPECT_EQ(host.ask("UX,C,").status, ACK);
    EXPECT_EQ(host.ask("XP,R,").fields, QByteArrayList{"003C"}); // factory setting again
    EXPECT_EQ(sim.state().text("UserID"), "KEEP ME");            // identity kept
}

TEST(SimCommands, ClockSetIsEchoedAndKeepsRunning) {
    QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0));
    Simulator sim("KN");
    sim.setTimeSource([&] { return now; });
    Host host(sim);
    // HC,W comes back as the very frame sent. After 65 seconds of the time source, the clock has
    // moved from 09:07:02 to 09:08:07, and the state shows the same time in its own text form.
    host.send(frame("HC,W,140305090702"));
    EXPECT_EQ(host.nextBlock(), frame("HC,W,140305090702"));
    EXPECT_EQ(host.ask("HC,R,").fields, QByteArrayList{"140305090702"});
    now = now.addSecs(65);
    EXPECT_EQ(host.ask("HC,R,").fields, QByteArrayList{"140305090807"});
    EXPECT_EQ(sim.stateJson().value("Clock").toString(), "2014-03-05 09:08:07");
}

TEST(SimCommands, PowerOffStopsAnsweringUntilRestart) {
    Simulator sim("KR");
    Host host(sim);
    // Once RO,W is acknowledged the simulator sends nothing, so quiet holds; restart makes it
    // answer again.
    EXPECT_EQ(host.ask("RO,W,").status, ACK);
    EXPECT_TRUE(sim.poweredOff());
    host.send(frame("RC,R,"));
    EXPECT_TRUE(host.quiet());
    sim.restart();
    EXPECT_FALSE(sim.poweredOff());
    EXPECT_EQ(host.ask("RC,R,").status, ACK);
}

TEST(SimCommands, LiveReadingMoves) {
    Simulator sim("KN");
    Host host(sim);
    QSet<QByteArray> seen;
    for (int i = 0; i < 8; ++i) {
        // DN gives one five-character reading. Eight reads must show at least three distinct
        // values, including " 20.9".
        const Parsed r = host.ask("DN,R,");
        ASSERT_EQ(r.fields.size(), 1);
        EXPECT_EQ(r.fields[0].size(), 5);
        seen.insert(r.fields[0]);
    }
    EXPECT_GE(seen.size(), 3);
    EXPECT_TRUE(seen.contains(" 20.9"));
}

TEST(SimCommands, MaintenanceCommandsAreAcknowledged) {
    Simulator sim("KR");
    Host host(sim);
    // Each of the six commands is ACKed. commandCount counts by code, and without a code it counts
    // all six.
    for (const QByteArray cmd : {"DW,W,", "XH,E,", "UP,W,", "UD,W,", "YA,R,", "YV,R,"})
        EXPECT_EQ(host.ask(cmd).status, ACK) << cmd.constData();
    EXPECT_EQ(sim.commandCount("DW"), 1);
    EXPECT_EQ(sim.commandCount(), 6);
}
