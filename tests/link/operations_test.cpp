// Calibration and maintenance operations against the simulator: the commands they send, their
// polls and pauses counted in engine ticks, the results and log lines, and how they end when
// the instrument stops answering.
#include "model/reading.h"
#include "sim_link.h"
#include "support/link_probe.h"

namespace {

// Engine ticks between consecutive commands the simulator received.
class TickStamps {
public:
    // Each engine tick raises ticks_, and each command the simulator takes in is stored with the
    // tick count at that moment, so consecutive entries give the pause between commands. For
    // example, commands stamped at ticks 4 and 15 give Gap(1) = 11.
    TickStamps(uclKtif& link, km17sim::Simulator& sim) {
        QObject::connect(&link, &uclKtif::Ticked, &guard_, [this] { ++ticks_; });
        QObject::connect(&sim, &km17sim::Simulator::commandReceived, &guard_, [this](const QString& text) {
            stamps_.append({text, ticks_});
        });
    }
    // Ticks from the previous command to the n-th (n >= 1).
    int Gap(int n) const { return stamps_[n].second - stamps_[n - 1].second; }
    int Count() const { return int(stamps_.size()); }

private:
    // Context object for both connections: when a TickStamps goes out of scope Qt drops its
    // connections, so the lambdas capturing this never run on a destroyed object.
    QObject guard_;
    // Counts only the ticks seen since this TickStamps was built, not the link's whole run.
    int ticks_ = 0;
    // Command text paired with its tick stamp; Gap(n) indexes entries n and n - 1, so n must be
    // below Count().
    QList<QPair<QString, int>> stamps_;
};

} // namespace

class Operations : public SimLink {};

// The one-second poll is checked as a gap of at least 10 engine ticks between each command and the
// one before it, from the write to the first poll onward.
TEST_F(Operations, ZeroCalibrationPollsOnceASecondUntilTheStatus) {
    Start("KM");
    TickStamps stamps(link, *sim);
    ASSERT_TRUE(link.ZeroCal("1"));
    // One write carrying the argument, then confirm polls with an empty field until one is
    // answered with a status.
    EXPECT_EQ(sim->commands(), QStringList({"SZ,W,1", "SZ,C,", "SZ,C,", "SZ,C,"}));
    for (int n = 1; n < stamps.Count(); ++n)
        EXPECT_GE(stamps.Gap(n), 10) << n;
    // ZeroCal only reports that the exchange ended; whether the calibration passed is read
    // separately through ZeroStatus.
    EXPECT_TRUE(link.ZeroStatus(0));
    EXPECT_EQ(link.Status(), LinkStatus::Done);
}

TEST_F(Operations, ZeroCalibrationResultFollowsTheStatus) {
    Start("KR");
    sim->faults().zeroSub = 0;
    sim->faults().zeroResult = '2';
    // Finished with a status, but not a good one.
    EXPECT_TRUE(link.ZeroCal("1"));
    // The exchange succeeds while the stored result makes the status check fail, so the two
    // results are kept apart.
    EXPECT_FALSE(link.ZeroStatus(0));
}

TEST_F(Operations, ZeroCalibrationEndsOnCancelAndOnSilence) {
    Start("KM");
    // With zeroSub this large, the run is expected to end only through the cancel set below.
    sim->faults().zeroSub = 1000000;
    // The cancel is raised from inside the exchange, as the third confirm poll arrives, so the
    // operation must notice it between polls.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, &link, [this] {
        if (sim->commandCount("SZ,C") == 3) link.setCancel(true);
    });
    EXPECT_FALSE(link.ZeroCal("1"));
    // One poll more than the three is allowed, since a poll may already be under way when the
    // cancel is seen.
    EXPECT_LE(sim->commandCount("SZ,C"), 4);

    // A silent instrument: the write is never sent twice and the calibration fails.
    sim->clearCounters();
    sim->faults().silenceAfter = 0;
    sim->faults().drop = {{"SZ", 0}};
    EXPECT_FALSE(link.ZeroCal("1"));
    EXPECT_EQ(sim->commands(), QStringList({"SZ,W,1"}));
    EXPECT_TRUE(LogText().contains("---Calibration Upload Failed---. Date = "));
}

TEST_F(Operations, SpanCalibrationSendsNoFieldAndKeepsTheStatus) {
    Start("KN");
    ASSERT_TRUE(link.SpanCal("3"));
    // The argument passed to SpanCal is not sent; the write goes out with an empty field.
    EXPECT_EQ(sim->commands(), QStringList({"S1,W,"}));
    EXPECT_TRUE(link.SpanStatus(0));

    // A changed span result leaves SpanCal succeeding and only turns SpanStatus false.
    sim->faults().spanResult = '1';
    ASSERT_TRUE(link.SpanCal("1"));
    EXPECT_FALSE(link.SpanStatus(0));
}

TEST_F(Operations, OxygenCalibrationNeedsAReturnedText) {
    Start("KN");
    EXPECT_TRUE(link.zCal("20.9"));
    EXPECT_EQ(LinkProbe::Engine(link).Context().ReturnedText, "20.9");
    // Refused: the failure line, and no stale text from the run before.
    EXPECT_FALSE(link.zCal("abc"));
    // A refused run must clear ReturnedText, or the "20.9" from the earlier run would still be
    // read as its answer.
    EXPECT_TRUE(LinkProbe::Engine(link).Context().ReturnedText.isEmpty());
    EXPECT_TRUE(LogText().contains("---Calibration Upload Failed---"));
}

TEST_F(Operations, ClockIsSentAsTwelveDigitsAndEchoed) {
    Start("KM");
    const QDateTime when(QDate(2014, 3, 5), QTime(9, 7, 2));
    ASSERT_TRUE(link.SetDateTime(when));
    // The time goes out as yymmddhhmmss: 5 March 2014 at 09:07:02 becomes 140305090702.
    EXPECT_EQ(sim->commands(), QStringList({"HC,W,140305090702"}));
    // The simulator's clock may differ from the time sent by up to two seconds, since it keeps
    // running after the write.
    EXPECT_LE(qAbs(sim->instrumentTime().secsTo(when)), 2);
    // The record's day count works the same way.
    ASSERT_TRUE(link.SetDateTime(ToDateTime(when)));
    EXPECT_EQ(sim->commands().last(), "HC,W,140305090702");
}

TEST_F(Operations, SmallCommandsSendTheirText) {
    Start("KM");
    clsInstrument r;
    struct Case {
        std::function<bool()> run;
        QString sent;
        bool result;
    };
    const Case cases[] = {
        {[&] { return link.SetPump(false); }, "BP,W,0", true},
        {[&] { return link.SetPump(true); }, "BP,W,1", true},
        {[&] { return link.Dw(); }, "DW,W,", true},
        {[&] { return link.SetCheckData(); }, "XH,E,", true},
        // The replies to these have no handler: refused until the retries are used up.
        {[&] { return link.Lp(&r); }, "LP,W,0", false},
        {[&] { return link.LpR(&r); }, "LP,R,", false},
    };
    for (const Case& c : cases) {
        // Clearing before each case makes first() the command of this case alone; the ASSERT above
        // it keeps first() off an empty list.
        sim->clearCounters();
        EXPECT_EQ(c.run(), c.result) << c.sent;
        ASSERT_GE(sim->commandCount(), 1) << c.sent;
        EXPECT_EQ(sim->commands().first(), c.sent);
    }
    // The last pump case switched the pump on, so the simulator must hold 1.
    EXPECT_EQ(sim->state().integer("Pump"), 1);
}

TEST_F(Operations, AlarmTestIsAnActionSentOnceWhateverTheInstrumentEchoes) {
    Start("KM");
    clsInstrument record;
    // The record is read from the instrument and made the link's own, so any register echo could
    // reach it.
    ASSERT_TRUE(link.GetInstrument(&record));
    link.setInstrument(&record);
    ASSERT_EQ(record.RA(), 0);
    for (const bool registerEcho : {false, true}) {
        SCOPED_TRACE(registerEcho ? "register echo" : "code echo");
        sim->faults().alarmEchoRegister = registerEcho;
        // The code goes out as two upper hex digits with a leading zero: 0x08 becomes "08".
        for (const auto& [code, sent] : {std::pair{0x80, "RA,W,80"}, std::pair{0x08, "RA,W,08"}}) {
            // Resets the simulator's register, so each case starts from the same state.
            sim->state().set("RA", 0);
            sim->clearCounters();
            EXPECT_TRUE(link.AlarmTest(qint16(code))) << sent;
            EXPECT_EQ(sim->commands(), QStringList{sent});
            // Not a setting: a later write must find nothing to send.
            EXPECT_EQ(record.RA(), 0);
            EXPECT_FALSE(record.Change_RA());
        }
    }

    // Refused or unanswered: false, and the test is not set off again.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "refused");
        sim->clearCounters();
        // nakEvery of 1 refuses the write; in the silent case the RA command is dropped instead.
        sim->faults().nakEvery = silent ? 0 : 1;
        sim->faults().drop = silent ? QList<km17sim::DropRule>{{"RA", 0}} : QList<km17sim::DropRule>{};
        EXPECT_FALSE(link.AlarmTest(0x01));
        // Whether refused or unanswered, the write must not be repeated.
        EXPECT_EQ(sim->commandCount("RA"), 1);
    }
}

TEST_F(Operations, DataClearPollsEveryFiveSecondsUntilAck) {
    Start("KM");
    // One confirm is refused, so the clear needs a second poll before it is acknowledged.
    sim->faults().confirmNak = 1;
    TickStamps stamps(link, *sim);
    ASSERT_TRUE(link.BodyDataClear());
    EXPECT_EQ(sim->commands(), QStringList({"XC,W,", "XC,C,", "XC,C,"}));
    // Five seconds are checked as at least 50 engine ticks before each poll.
    EXPECT_GE(stamps.Gap(1), 50);
    EXPECT_GE(stamps.Gap(2), 50);
    // A finished clear leaves the whole simulated flash erased to 0xFF.
    EXPECT_EQ(sim->state().flash, QByteArray(km17sim::kFlashSize, '\xFF'));
    const QString log = LogText();
    EXPECT_TRUE(log.contains("--- Data Remove Start Sequence---"));
    EXPECT_TRUE(log.contains("--- Data Remove Finished---.\r\n"));
}

TEST_F(Operations, RefusedDataClearSendsNoConfirm) {
    Start("KM");
    sim->faults().nakEvery = 1;
    EXPECT_FALSE(link.PowerDataClear());
    // The write is refused, so the operation must stop before any confirm poll.
    EXPECT_EQ(Received("XY,C").size(), 0);
    EXPECT_TRUE(LogText().contains("--- Data Remove Failed---.\r\n"));
}

TEST_F(Operations, ConfirmPollsEndOnCancel) {
    Start("KM");
    sim->faults().confirmNak = 1000000;
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, &link, [this] {
        if (sim->commandCount("XY,C") == 2) link.setCancel(true);
    });
    EXPECT_FALSE(link.PowerDataClear());
    // As with the zero calibration, one poll beyond the one that set the cancel is allowed.
    EXPECT_LE(sim->commandCount("XY,C"), 3);
}

TEST_F(Operations, DefaultRestoreConfirmsAsARead) {
    Start("KN");
    // Two refused confirms give three UX,C polls before the restore is reported done.
    sim->faults().confirmNak = 2;
    sim->state().set("AlarmMode", 3);
    ASSERT_TRUE(link.DefaultInstrument());
    EXPECT_EQ(sim->commands(), QStringList({"UX,W,", "UX,C,", "UX,C,", "UX,C,"}));
    EXPECT_EQ(sim->state().integer("AlarmMode"), 0);
    EXPECT_TRUE(LogText().contains("DEFAULT finished"));
}

TEST_F(Operations, PowerOffClosesWaitsAndReopensTheIrdaPort) {
    Start("KM", TransportKind::Irda);
    bool closedDuringWait = false;
    // OR-ing keeps the flag set once any tick saw the port closed.
    QObject::connect(&link, &uclKtif::Ticked, port,
                     [&] { closedDuringWait = closedDuringWait || !port->IsOpen(); });
    TickStamps stamps(link, *sim);
    int ticks = 0;
    QObject::connect(&link, &uclKtif::Ticked, port, [&] { ++ticks; });

    EXPECT_TRUE(link.BodyPowerOff());
    EXPECT_EQ(sim->commands(), QStringList({"RO,W,"}));
    EXPECT_TRUE(sim->poweredOff());
    EXPECT_TRUE(closedDuringWait);
    // The wait after power-off must last at least 50 ticks.
    EXPECT_GE(ticks, 50);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(LogText().contains("---Auto Power OFF Finished---.\r\n"));
}

TEST_F(Operations, PowerOffOfASilentSerialInstrumentStillSucceeds) {
    Start("KM");
    sim->faults().silenceAfter = 0;
    sim->faults().drop = {{"RO", 0}};
    EXPECT_TRUE(link.BodyPowerOff());
    EXPECT_EQ(link.Status(), LinkStatus::NotConnected);
    // Unlike the IrDA case, the link leaves a serial port closed after power-off.
    EXPECT_FALSE(port->IsOpen()); // a serial port is reopened by the owner's port detection
    EXPECT_FALSE(link.Connected());
}

TEST_F(Operations, SilentGasReadsMarkTheValuesMissing) {
    Start("KM");
    clsInstrument r;
    r.setGasEnabled(0, true);
    r.setGasName(0, "CH4");
    r.setAutoCalib(0, 50);
    // Clearing the flags after setting up the record means any flag raised later comes from the
    // failed reads.
    r.ClearChangeFlags();
    sim->faults().silenceAfter = 0;
    sim->faults().drop = {{"GJ", 0}, {"SA", 0}};

    EXPECT_FALSE(link.GetGasInfo(&r));
    // A silent read leaves the link Idle rather than Done.
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    EXPECT_FALSE(r.GasEnabled(0));
    EXPECT_TRUE(r.GasName(0).isEmpty());
    EXPECT_FALSE(link.GetAutoCalDensty(&r));
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
    EXPECT_EQ(r.AutoCalib(0), NoDataValue);
    // A failed read is no edit: writing the record must not switch the gas off.
    EXPECT_FALSE(r.Change_GasEnable(0));
    EXPECT_FALSE(r.Change_AutoCal(0));
}

TEST_F(Operations, GasReadsFillTheGivenRecordOnly) {
    // The third argument sets the gas name the simulator reports, checked as "H2S" below.
    Start("KR", TransportKind::Serial, "H2S");
    clsInstrument working, own;
    link.setInstrument(&working);
    ASSERT_TRUE(link.GetGasInfo(&own));
    ASSERT_TRUE(link.GetAutoCalDensty(&own));
    EXPECT_EQ(own.GasName(0), "H2S");
    EXPECT_FLOAT_EQ(own.AutoCalib(0), 25.0f);
    // Gas reads fill the record passed in and leave the link's current instrument in place.
    EXPECT_EQ(link.Instrument(), &working);
}

TEST_F(Operations, LatestHistoriesFillTheRecord) {
    Start("KM");
    clsInstrument r;
    ASSERT_TRUE(link.GetLatestHistory(&r));
    ASSERT_TRUE(link.GetLatestBumpHistory(&r));
    EXPECT_EQ(sim->commands(), QStringList({"SO,R,", "BO,R,"}));
    EXPECT_EQ(FormatFileDate(r.CalibDate(0)), "2024/01/15 10:30:00");
    EXPECT_FLOAT_EQ(r.CalibBefore(0), float(sim->state().number("CalibBefore")));
    EXPECT_FLOAT_EQ(r.CalibAfter(0), float(sim->state().number("CalibAfter")));
    EXPECT_EQ(FormatFileDate(r.BumpDates(0)), "2024/02/01 09:00:00");
    EXPECT_FLOAT_EQ(r.BumpResult(0), float(sim->state().number("BumpResult")));
    // The history reads, unlike the gas reads, make the given record the link's instrument.
    EXPECT_EQ(link.Instrument(), &r);

    sim->faults().nakEvery = 1;
    sim->clearCounters();
    EXPECT_FALSE(link.GetLatestHistory(&r));
    // A refused history read also leaves the link Idle.
    EXPECT_EQ(link.Status(), LinkStatus::Idle);
}

// An action is sent once whatever its answer: carried out but answered with a line end alone,
// or refused, the operation fails and names why.
TEST_F(Operations, ActionsAreSentOnceAndFailWhenNotAcknowledged) {
    Start("KM");
    struct Case {
        const char* command;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"SZ,W", [this] { return link.ZeroCal("1"); }},
        {"S1,W", [this] { return link.SpanCal("1"); }},
        {"XC,W", [this] { return link.BodyDataClear(); }},
        {"XY,W", [this] { return link.PowerDataClear(); }},
        {"UX,W", [this] { return link.DefaultInstrument(); }},
        {"RA,W", [this] { return link.AlarmTest(0x80); }},
    };
    for (const Case& c : cases) {
        for (const bool lineEnd : {true, false}) {
            SCOPED_TRACE(std::string(c.command) + (lineEnd ? " line end" : " NAK"));
            sim->faults().lineEnd.clear();
            sim->faults().nak.clear();
            (lineEnd ? sim->faults().lineEnd : sim->faults().nak) = {{c.command, 0}};
            sim->clearCounters();
            EXPECT_FALSE(c.run());
            EXPECT_EQ(sim->commandCount(c.command), 1);
            // A bare line end is reported as BadReply, and a NAK as Refused.
            EXPECT_EQ(link.LastFailure().Cause, lineEnd ? ExchangeFault::BadReply : ExchangeFault::Refused);
            EXPECT_EQ(link.LastFailure().Command, c.command);
        }
    }
}

TEST_F(Operations, GarbledAndSplitRepliesStillCalibrate) {
    Start("KM");
    // Replies reach the link split into pieces, and the calibration must still be parsed from
    // them.
    sim->faults().split = 2;
    ASSERT_TRUE(link.ZeroCal("1"));
    EXPECT_TRUE(link.ZeroStatus(0));
    sim->faults().split = 0;
    // A reply whose check characters do not match is asked again; one that never matches fails.
    sim->faults().badCheckEvery = 2;
    EXPECT_TRUE(link.SetPump(true));
    sim->faults().badCheckEvery = 1;
    EXPECT_FALSE(link.SetPump(true));
    EXPECT_TRUE(LogText().contains("<<< Check error >>>"));
}
