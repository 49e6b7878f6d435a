// Read-all and write-all against the simulator: what reaches the instrument, in which order, what
// the record holds afterwards, and how a refusal or a silent instrument ends the sequence.
#include "link/sequences.h"
#include "model/reading.h"
#include "sim_link.h"
#include "support/link_probe.h"

#include <QJsonObject>

namespace {

// Builds the space padding of fixed-width text fields, so expected frames can state padding as a
// count. For example, "ABC" + Blanks(13) fills a 16-character field.
QString Blanks(int n) {
    return QString(n, QLatin1Char(' '));
}

} // namespace

// Each case pairs a formatter's output with the text it must give. The cases show several rules.
// Hex4(-1) gives "FFFF", so negatives wrap to 16 bits. Hex2 keeps only the low byte, so 0x1AB
// gives "AB". Hex has no fixed width. Padded cuts to the width or fills with spaces. ElapsedText
// splits seconds into hh:mm:ss, so 125 gives 00:02:05 and 36061 gives 10:01:01.
TEST(WriteText, FieldFormats) {
    struct Case {
        QString got, want;
    };
    const Case cases[] = {
        {WriteText::Decimal(-12), "-12"},
        {WriteText::Decimal(300), "300"},
        {WriteText::Hex4(5), "0005"},
        {WriteText::Hex4(-1), "FFFF"},
        {WriteText::Hex4(0x1abc), "1ABC"},
        {WriteText::Hex2(0x1AB), "AB"},
        {WriteText::Hex2(5), "05"},
        {WriteText::Hex2(-1), "FF"},
        {WriteText::Hex(0x1AB), "1AB"},
        {WriteText::Padded("KM-STD-0123", 10), "KM-STD-012"},
        {WriteText::Padded("ABC", 16), "ABC" + Blanks(13)},
        {WriteText::Padded("", 4), Blanks(4)},
        // A control character would end or corrupt the frame on the line.
        {WriteText::Padded(QStringLiteral("A") + Ctl::EOT + "B", 4), "A B "},
        {ElapsedText(125), "00:02:05"},
        {ElapsedText(36000 + 61), "10:01:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// A disabled gas gives only the 18-character asterisk marker. An enabled one, as the expected text
// shows, has four fields. The name takes 4 characters and the full scale is right-aligned in 5,
// giving "CH4   100". The resolution takes 5 ("    1") and the unit 4 ("%LEL"). With point 0 no
// decimals appear.
TEST(WriteText, GasDescriptorIsEighteenCharacters) {
    clsInstrument r;
    r.setGasEnabled(0, false);
    EXPECT_EQ(WriteText::GasDescriptor(r), QString(18, QLatin1Char('*')));
    r.setGasEnabled(0, true);
    r.setGasName(0, "CH4");
    r.setGasFullScale(0, 100);
    r.setGasDesit(0, 1);
    r.setGasPoint(0, 0);
    r.setGasUnit(0, "%LEL");
    EXPECT_EQ(WriteText::GasDescriptor(r), "CH4   100    1%LEL");
}

// Slots are fixed positions: empty strings mark gaps that hold no command. A read list of 54 slots
// with 5 gaps leaves 49 commands, of which AT and AK depend on the model.
TEST(ReadList, SlotsAndGaps) {
    const auto& list = ReadList();
    EXPECT_EQ(list[0], "VP,R,");
    EXPECT_EQ(list[9], "RC,R,");
    EXPECT_EQ(list[20], "GJ,R,");
    EXPECT_EQ(list[29], "AT,R,");
    EXPECT_EQ(list[48], "AK,R,");
    EXPECT_EQ(list[52], "RA,R,");
    for (int empty : {15, 27, 38, 45, 53})
        EXPECT_TRUE(list[empty].isEmpty()) << empty;
}

// Adds nothing to SimLink; it only names the suite for the TEST_F cases below.
class Sequences : public SimLink {};

// One instrument model, the gas it is started with, and whether its read includes the AT and AK
// slots.
struct ModelCase {
    const char* model;
    const char* gas;
    bool at, ak;
};

class FullRead : public SimLink, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(FullRead, FillsTheRecordAsTheInstrumentHoldsIt) {
    const ModelCase c = GetParam();
    Start(c.model, TransportKind::Serial, c.gas);
    km17sim::SimState& s = sim->state();
    // Distinct values are placed in the simulator before the read, so the record can only match
    // them if each was really read.
    s.set("UserID", "FIELD TEAM 7");
    s.set("AlarmO2", 0);
    s.set("AK", 1);
    s.set("Intervals", 600);
    clsInstrument r;

    ASSERT_TRUE(link.GetInstrument(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
    EXPECT_EQ(Received("AT,R").size(), c.at ? 1 : 0);
    EXPECT_EQ(Received("AK,R").size(), c.ak ? 1 : 0);
    // The 47 common reads come from 54 slots, less 5 gaps and the two model-dependent slots. KN
    // adds AT and KR adds AK, giving 48 each.
    EXPECT_EQ(sim->commandCount(), 47 + (c.at ? 1 : 0) + (c.ak ? 1 : 0));

    EXPECT_EQ(r.ModelTyp(), c.model);
    EXPECT_EQ(r.SerialNo(), s.text("SerialNo"));
    EXPECT_EQ(r.UserID(), "FIELD TEAM 7");
    EXPECT_EQ(r.SpecNo(), s.text("SpecNo"));
    EXPECT_EQ(r.RomNumber(), s.integer("RomNumber"));
    EXPECT_EQ(r.SUM(), s.text("SUM"));
    EXPECT_EQ(r.AlarmMode2(), s.integer("AlarmMode2"));
    EXPECT_EQ(r.Intervals(), 600);
    EXPECT_EQ(r.CalLimit(), s.integer("CalLimit"));
    EXPECT_EQ(r.LcdBackLight(), s.integer("LcdBackLight"));
    EXPECT_EQ(r.BumpCheck(), s.integer("BumpCheck"));
    EXPECT_EQ(r.BumpTime(), s.integer("BumpTime"));
    EXPECT_EQ(r.UserPassword2(), s.text("UserPassword2"));
    EXPECT_EQ(r.SensorDate(), s.text("SensorDate"));
    EXPECT_EQ(r.GasName(0), s.text("GasDescriptor").left(4).trimmed());
    EXPECT_FLOAT_EQ(r.Warning(0), float(s.number("Warning")));
    EXPECT_FLOAT_EQ(r.Alarm(0), float(s.number("Alarm")));
    EXPECT_FLOAT_EQ(r.AutoCalib(0), float(s.number("AutoCalib")));
    // The model decides whether these two are read; the other models hold 0.
    EXPECT_EQ(r.AlarmO2(), 0);
    EXPECT_EQ(r.AK(), c.ak ? 1 : 0);

    // Nothing just read counts as changed: writing the record back sends nothing.
    sim->clearCounters();
    // False here comes with zero commands sent, so a false result from SetInstrument does not by
    // itself mean the instrument refused anything.
    EXPECT_FALSE(link.SetInstrument(&r));
    EXPECT_EQ(sim->commandCount(), 0);
}

// The lambda names each instance by its model string, so failures read as KM, KN or KR.
INSTANTIATE_TEST_SUITE_P(Models, FullRead,
                         ::testing::Values(ModelCase{"KM", "", false, false},
                                           ModelCase{"KN", "", true, false},
                                           ModelCase{"KR", "H2S", false, true}),
                         [](const auto& info) { return std::string(info.param.model); });

// GetRomNo sends only the identity reads, in this order. AlarmMode keeping 7 shows that it leaves
// every other field of the record as it was.
TEST_F(Sequences, RomNumberReadsTheIdentityOnly) {
    Start("KM");
    clsInstrument r;
    r.setAlarmMode(7);
    ASSERT_TRUE(link.GetRomNo(&r));
    EXPECT_EQ(sim->commands(), QStringList({"VP,R,", "XZ,R,", "XS,R,", "IN,R,", "HN,R,", "GJ,R,"}));
    EXPECT_EQ(r.SerialNo(), sim->state().text("SerialNo"));
    EXPECT_EQ(r.AlarmMode(), 7); // not cleared
}

TEST_F(Sequences, WriteSendsTheRaisedFlagsInOrderThenCommits) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    sim->clearCounters();

    // Raised out of order; they go in the fixed order.
    r.setIntervals(300);
    r.setWarning(0, 15);
    r.setCalLimit(5);
    r.setAlarmMode(2);
    r.setUserID("ABC");
    r.setSpecNo("KM-STD-012");

    ASSERT_TRUE(link.SetInstrument(&r));
    // The frames show how each value is formatted. Intervals 300 is 0x12C, sent as "012C".
    // CalLimit 5 is sent as "0005". Warning 15 is right-aligned in five characters. UserID "ABC"
    // is padded to 16. The commit DW,W always closes the list.
    EXPECT_EQ(sim->commands(), QStringList({"BS,W,KM-STD-012", "XZ,W,ABC" + Blanks(13), "AP,W,2", "SC,W,0005",
                                            "A1,W,   15", "XP,W,012C", "DW,W,"}));
    EXPECT_FALSE(r.Change_SpecNo() || r.Change_UserID() || r.Change_AlarmMode() || r.Change_CalLimit() ||
                 r.Change_Warn(0) || r.Change_Interval());

    const km17sim::SimState& s = sim->state();
    EXPECT_EQ(s.text("SpecNo"), "KM-STD-012");
    EXPECT_EQ(s.text("UserID"), "ABC");
    EXPECT_EQ(s.integer("AlarmMode"), 2);
    EXPECT_EQ(s.integer("CalLimit"), 5);
    EXPECT_EQ(s.number("Warning"), 15.0);
    EXPECT_EQ(s.integer("Intervals"), 300);
}

TEST_F(Sequences, SavedStateShowsTheWrittenValues) {
    Start("KN");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setStationID("NORTH GATE");
    r.setAlarmO2(1);
    r.setBumpTime(45);
    ASSERT_TRUE(link.SetInstrument(&r));

    const QString path = dir.filePath("state.json");
    // Saving and reloading into a fresh simulator proves that the written values reached the
    // stored state, not just the replies.
    ASSERT_TRUE(sim->saveState(path));
    km17sim::Simulator reloaded("KN");
    ASSERT_TRUE(reloaded.loadState(path));
    EXPECT_EQ(reloaded.state().text("StationID"), "NORTH GATE");
    EXPECT_EQ(reloaded.state().integer("AlarmO2"), 1);
    EXPECT_EQ(reloaded.state().integer("BumpTime"), 45);
}

// BumpThreshold's flag is not lowered by a successful BU write, as the final check shows. So each
// write sends BU again, with 0x1F as "1F" among its four values.
TEST_F(Sequences, BumpSettingsAreSentOnEveryWriteWhileRaised) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setBumpThreshold(0x1F);
    for (int round = 0; round < 2; ++round) {
        sim->clearCounters();
        ASSERT_TRUE(link.SetInstrument(&r));
        EXPECT_EQ(sim->commands(), QStringList({"BU,W,3C,1F,5A,1", "DW,W,"}));
    }
    EXPECT_TRUE(r.Change_BumpThreshold());
}

TEST_F(Sequences, RefusedWriteStopsWithoutCommit) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setUserID("FIRST");
    r.setAlarmMode(3);
    r.setCalLimit(7);
    r.setIntervals(120);
    // From the AP write on, the instrument refuses everything.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(), [this](const QString& text) {
        // The handler runs as each command arrives. Once AP,W is seen, every command from then on
        // is refused, including AP's own retries. XZ, sent before AP, has already succeeded.
        if (text.startsWith("AP,W")) sim->faults().nakEvery = 1;
    });
    sim->clearCounters();

    EXPECT_FALSE(link.SetInstrument(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_EQ(Received("DW,W").size(), 0);
    EXPECT_EQ(Received("SC,W").size(), 0);
    // AP,W is sent once plus once per retry, three times with the fixture's retry count of 2.
    EXPECT_EQ(Received("AP,W").size(), 1 + link.Retry());
    EXPECT_FALSE(r.Change_UserID());
    // Steps at and after the refusal keep their flags raised, so a later upload sends them again.
    // XZ succeeded before the refusal, so its flag was lowered.
    EXPECT_TRUE(r.Change_AlarmMode() && r.Change_CalLimit() && r.Change_Interval());
    EXPECT_EQ(sim->state().text("UserID"), "FIRST");
    EXPECT_TRUE(LogText().contains("---Instrument Upload Failed---. Date = "));
    EXPECT_FALSE(LogText().contains("---Instrument Upload Finished---"));
}

TEST_F(Sequences, ValueTooWideForItsFieldIsNeverSent) {
    Start("KR");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setGasPoint(0, 2);
    // Lowering this flag keeps the gas write out of the sequence. GasPoint 2 then only decides how
    // many decimals the warning value needs.
    r.setChange_GasPoint(0, false);
    r.setUserID("KEPT");
    r.setWarning(0, 123.45f); // "123.45" needs six characters
    r.setIntervals(60);
    sim->clearCounters();

    EXPECT_FALSE(link.SetInstrument(&r));
    // Neither a cut number nor the no-value marker goes out; what came before is committed by nothing.
    EXPECT_EQ(sim->commands(), QStringList({"XZ,W,KEPT" + Blanks(12)}));
    EXPECT_TRUE(r.Change_Warn(0) && r.Change_Interval());
    EXPECT_TRUE(LogText().contains("<<< Value does not fit its field: A1,W, >>>"));
    EXPECT_EQ(WriteText::Num5(r, -101.0f), "*****") << "the no-value marker itself is still written";
}

TEST_F(Sequences, AlarmPointWithoutEchoInThreePassesFailsTheUpload) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setAlarm(0, 60);
    r.setAutoCalib(0, 50);
    r.setIntervals(120);
    // The instrument accepts the alarm write but answers it with something else than the frame.
    const auto parse = LinkProbe::Engine(link).Parse;
    LinkProbe::Engine(link).Parse = [parse](QString& block, ParseContext& context, ParserHost& host) {
        const bool accepted = parse(block, context, host);
        if (block.contains("A2,W")) block += QLatin1Char(' ');
        return accepted;
    };
    sim->clearCounters();

    EXPECT_FALSE(link.SetInstrument(&r));
    // The alarm-point writes run up to three passes. SA succeeds in the first pass and its flag is
    // lowered. A2 is sent once in each pass, and the upload fails as NotConfirmed, not Refused.
    // The Intervals step after the alarm points never runs.
    EXPECT_EQ(sim->commands(), QStringList({"A2,W,   60", "SA,W,   50", "A2,W,   60", "A2,W,   60"}));
    EXPECT_TRUE(r.Change_Alarm(0));
    EXPECT_FALSE(r.Change_AutoCal(0));
    EXPECT_TRUE(r.Change_Interval());
    EXPECT_EQ(link.LastFailure().Cause, ExchangeFault::NotConfirmed);
    EXPECT_EQ(link.LastFailure().Command, "A2,W");
    EXPECT_TRUE(LogText().contains("---Instrument Upload Failed---"));
}

// A refusal of any kind of write, also of those whose reply has no value to compare, fails the
// upload there: nothing later is sent, no commit, later flags stay raised.
TEST_F(Sequences, RefusedWriteOfEveryKindFailsTheUpload) {
    Start("KM");
    clsInstrument reference;
    ASSERT_TRUE(link.GetInstrument(&reference));
    struct Case {
        const char* refused;
        std::function<void(clsInstrument&)> edit;
    };
    const Case cases[] = {
        {"XZ,W", [](clsInstrument& r) { r.setUserID(""); }}, // an echo of an empty value
        {"XS,W", [](clsInstrument& r) { r.setStationID("EAST"); }},
        {"GJ,W", [](clsInstrument& r) { r.setChange_GasEnable(0, true); }},
        {"BU,W", [](clsInstrument& r) { r.setBumpTime(3); }},
        {"AP,W", [](clsInstrument& r) { r.setAlarmMode(1); }},
        {"A1,W", [](clsInstrument& r) { r.setWarning(0, 12); }},
        {"DW,W", [](clsInstrument&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // Each case starts from a copy of the freshly read record, which has no flags raised, so
        // one case's edits do not leak into the next.
        clsInstrument r = reference;
        c.edit(r);
        // Intervals is written by XP, which comes after every refused command listed here. Its
        // flag staying raised shows that the sequence stopped at the refusal.
        r.setIntervals(qint16(reference.Intervals() + 1)); // a step after all of them
        // Assigning the map names the one command the simulator refuses in this case and drops the
        // previous case's entry.
        sim->faults().nak = {{c.refused, 0}};
        sim->clearCounters();
        // Only log text written after this mark is checked, so an earlier case's lines cannot
        // satisfy this case.
        const qsizetype logged = LogText().size();

        EXPECT_FALSE(link.SetInstrument(&r));
        EXPECT_EQ(link.LastFailure().Cause, ExchangeFault::Refused);
        EXPECT_EQ(link.LastFailure().Command, c.refused);
        EXPECT_EQ(Received(c.refused).size(), 1 + link.Retry());
        // When the commit itself is refused there is no later step whose absence could be checked.
        if (QString(c.refused) != "DW,W") {
            EXPECT_EQ(Received("DW,W").size(), 0);
            EXPECT_EQ(Received("XP,W").size(), 0);
            EXPECT_TRUE(r.Change_Interval());
        }
        const QString log = LogText().mid(logged);
        EXPECT_TRUE(log.contains("---Instrument Upload Failed---"));
        EXPECT_FALSE(log.contains("---Instrument Upload Finished---"));
    }
}

TEST_F(Sequences, UploadLogCarriesTheElapsedTime) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    // Raising one flag is enough to make the write run the full start, commit and finish sequence.
    r.setJW(1);
    // The clock jumps 2 min 5 s once the commit arrives.
    const QDateTime t0(QDate(2024, 5, 6), QTime(8, 0, 0));
    bool late = false;
    // The clock reads t0 until DW,W arrives and t0 plus 125 s afterwards. The upload therefore
    // logs an elapsed time of 125 s, printed as 00:02:05.
    SetClock([&] { return late ? t0.addSecs(125) : t0; });
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(),
                     [&](const QString& text) { late = late || text.startsWith("DW,W"); });

    const bool ok = link.SetInstrument(&r);
    // The real clock is restored before any ASSERT can return early, so a failure cannot leave the
    // fixed clock in place for later tests.
    SetClock({});
    ASSERT_TRUE(ok);
    const QString log = LogText();
    EXPECT_TRUE(log.contains("---Instrument Upload Started---. Date = " + FormatGeneralDate(ToDateTime(t0))));
    EXPECT_TRUE(log.contains("---Instrument Upload Finished---. Date = " +
                             FormatGeneralDate(ToDateTime(t0.addSecs(125))) + "[Time = 00:02:05]\r\n"));
}

// All three calls return false without sending anything. The upload still logs its failure line
// for the null record.
TEST_F(Sequences, NullRecordSendsNothing) {
    Start("KM");
    EXPECT_FALSE(link.GetInstrument(nullptr));
    EXPECT_FALSE(link.GetRomNo(nullptr));
    EXPECT_FALSE(link.SetInstrument(nullptr));
    EXPECT_EQ(sim->commandCount(), 0);
    EXPECT_TRUE(LogText().contains("---Instrument Upload Failed---"));
}

TEST_F(Sequences, LinkThatIsOffEndsTheSequenceAtOnce) {
    Start("KM");
    // Nothing times an exchange out while the link is off: the wait must not go on for ever.
    LinkProbe::Engine(link).setMode(LinkMode::Off);
    clsInstrument r;
    EXPECT_FALSE(link.GetInstrument(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    // Exactly one command reaches the simulator, and no retry follows it while the link is off.
    EXPECT_EQ(sim->commandCount(), 1);
}

// Faulty lines: each run ends, with the documented result, and keeps what was stored before.
TEST_F(Sequences, SilenceMidReadEndsWithFalseKeepingEarlierValues) {
    Start("KM");
    sim->faults().silenceAfter = 5; // VP, XZ, XS, IN, HN answered; HC never
    clsInstrument r;
    EXPECT_FALSE(link.GetInstrument(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_EQ(r.SerialNo(), sim->state().text("SerialNo"));
    EXPECT_EQ(Received("AP,R").size(), 0);
    // HC is asked once plus once per retry. AP, the next slot, is never asked. SerialNo, already
    // read through IN, stays in the record.
    EXPECT_EQ(Received("HC,R").size(), 1 + link.Retry());
}

TEST_F(Sequences, SilenceMidWriteEndsWithoutCommit) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    r.setUserID("ONE");
    r.setAlarmMode(1);
    sim->clearCounters();
    // Only XZ is answered: its flag is lowered. AP gets no reply, so AlarmMode stays raised and no
    // commit follows.
    sim->faults().silenceAfter = 1;
    EXPECT_FALSE(link.SetInstrument(&r));
    EXPECT_EQ(Received("DW,W").size(), 0);
    EXPECT_FALSE(r.Change_UserID());
    EXPECT_TRUE(r.Change_AlarmMode());
}

TEST_F(Sequences, NakStormFailsTheRead) {
    Start("KR");
    sim->faults().nakEvery = 1;
    clsInstrument r;
    EXPECT_FALSE(link.GetInstrument(&r));
    // Every reply is refused, so the first read, VP, is tried once plus twice more. The read then
    // stops before any other slot.
    EXPECT_EQ(sim->commands(), QStringList(3, "VP,R,"));
}

// A refusal is never data: a refused read is asked again, and one that stays refused fails the
// read instead of leaving an empty value behind.
TEST_F(Sequences, RefusedReadsAreAskedAgainAndNeverStored) {
    Start("KM");
    // One fixed time on both sides, so the clock reads the same twice.
    const QDateTime fixed(QDate(2024, 6, 1), QTime(12, 0, 0));
    // Both the simulator and the link read one fixed time, so any time-derived value matches
    // between the two reads.
    sim->setTimeSource([fixed] { return fixed; });
    SetClock([fixed] { return fixed; });
    clsInstrument clean;
    ASSERT_TRUE(link.GetInstrument(&clean));

    // Every second command is refused. Because refused reads are asked again, the record must
    // still equal the clean read in every property.
    sim->faults().nakEvery = 2;
    sim->faults().nakNamed = true;
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    // qMax(1, p.count) compares properties with a count of 0 once, at index 0, and array
    // properties at every index.
    for (const PropertyInfo& p : clsInstrument::Properties())
        for (int i = 0; i < qMax(1, p.count); ++i)
            EXPECT_EQ(p.get(r, i), p.get(clean, i)) << p.name << "(" << i << ")";

    sim->faults().nakEvery = 0;
    // XZ,R is now refused on every attempt, so the read fails and names that command and cause.
    sim->faults().nak = {{"XZ,R", 0}};
    EXPECT_FALSE(link.GetInstrument(&r));
    EXPECT_EQ(link.LastFailure().Cause, ExchangeFault::Refused);
    EXPECT_EQ(link.LastFailure().Command, "XZ,R");
    SetClock({});
}

TEST_F(Sequences, SplitRepliesStillReadCompletely) {
    Start("KN");
    // Replies reach the link in pieces, which the reader must join before a read can complete.
    sim->faults().split = 3;
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    EXPECT_EQ(r.SerialNo(), sim->state().text("SerialNo"));
    EXPECT_EQ(r.AlarmO2(), sim->state().integer("AlarmO2"));
}

TEST_F(Sequences, GarbageOnTheLineEndsTheReadOneWayOrTheOther) {
    Start("KM");
    sim->faults().garbageRate = 0.02;
    // The fixed seed makes the garbage fall in the same places on every run, so the outcome is
    // repeatable.
    sim->faults().seed = 7;
    clsInstrument r;
    // Either a re-send cures every spoiled reply or the read gives up; what was read is right.
    if (link.GetInstrument(&r)) {
        EXPECT_EQ(r.SerialNo(), sim->state().text("SerialNo"));
        EXPECT_EQ(link.Status(), LinkStatus::Done);
    } else {
        EXPECT_EQ(link.Status(), LinkStatus::Failed);
    }
}

using SequencesOverPty = PtyLink;

TEST_F(SequencesOverPty, ReadThenWriteReachesTheInstrument) {
    // Here the link runs over a real pseudo-terminal device rather than the in-process pipe.
    // "KR17-00123" is the serial number this simulator reports.
    Start({"--model", "KR", "--gas", "H2S"});
    clsInstrument r;
    ASSERT_TRUE(link.GetInstrument(&r));
    EXPECT_EQ(r.ModelTyp(), "KR");
    EXPECT_EQ(r.GasName(0), "H2S");
    EXPECT_EQ(r.SerialNo(), "KR17-00123");

    r.setUserID("PTY CREW");
    r.setAK(1);
    r.setWarning(0, 7.5f);
    ASSERT_TRUE(link.SetInstrument(&r));
    EXPECT_FALSE(r.Change_UserID() || r.Change_AK() || r.Change_Warn(0));

    // Stop ends the program, which writes its state file. The saved JSON proves that the writes
    // reached the instrument's state.
    const QJsonObject saved = Stop();
    EXPECT_EQ(saved.value("UserID").toString(), "PTY CREW");
    EXPECT_EQ(saved.value("AK").toInt(), 1);
    EXPECT_DOUBLE_EQ(saved.value("Warning").toDouble(), 7.5);
}

TEST_F(SequencesOverPty, SilenceEndsTheReadWithinTheRetries) {
    Start({"--model", "KM", "--silence-after", "10"});
    clsInstrument r;
    EXPECT_FALSE(link.GetInstrument(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    // The probe and slots 0 to 8 were answered; what they brought stays.
    EXPECT_EQ(r.SerialNo(), "KM17-00123");
    // Ten answers are the connect probe plus slots 0 to 8. Slot 8 is XP,R, so Intervals holds the
    // 60 it read.
    EXPECT_EQ(r.Intervals(), 60);
}
