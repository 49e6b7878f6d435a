// The session against the simulator: reads, the write guard, the verified write and what it
// leaves behind (backup, settings record row, unfinished-write note), and the other operations.
#include "session_fixture.h"

#include "records/settings_file.h"
#include "records/settings_record.h"
#include "session/write_note.h"

#include <QSignalSpy>

using session::GuardRefusal;
using session::OutcomeKind;
using session::RecordSource;
using session::WriteMode;

namespace {

// A settings file of the given model, as read from a simulated instrument of that model.
QString SettingsFileOf(const QString& model, const QString& path) {
    // This simulator and link are separate from the fixture's, so the file can come from a model
    // other than the one the fixture session talks to; the pipe is wired both ways as in Start.
    km17sim::Simulator other(model);
    uclKtif link;
    link.setTickInterval(1);
    link.setLogFolder(QFileInfo(path).absolutePath());
    auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
    QObject::connect(pipe.get(), &PipeTransport::written, &other, &km17sim::Simulator::receive);
    QObject::connect(&other, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
    link.setTransport(std::move(pipe));
    // With no Session to call Open, the link is marked serial and open directly, and WaitWhile
    // blocks until it reports Connected.
    link.setSerialComm(true);
    link.setPortOpen(true);
    link.WaitWhile([&] { return !link.Connected(); });
    clsInstrument record;
    // An empty string stands for a failure of either the read or the export, and callers check it
    // with isEmpty.
    if (!link.GetInstrument(&record) || !ExportSettingsFile(record, path)) return {};
    return path;
}

} // namespace

TEST_F(SessionTest, ReadAllFillsTheRecordAndReportsProgressToItsTotal) {
    Start("KR");
    QSignalSpy progress(s.get(), &session::Session::progress);
    clsInstrument record;
    // A full read of a KR record gives the model code, the default warning of 25 and ImportFlag
    // -1, and records the instrument as the record's origin.
    const session::Outcome outcome = s->ReadAll(record);
    ASSERT_TRUE(outcome.Ok()) << outcome.message;
    EXPECT_EQ(record.ModelTyp(), "KR");
    EXPECT_FLOAT_EQ(record.Warning(0), 25);
    EXPECT_EQ(record.ImportFlag(), -1);
    EXPECT_EQ(s->Origin().source, RecordSource::ReadFromInstrument);
    ASSERT_FALSE(progress.isEmpty());
    // Each progress emission carries the steps done and the total; the last one must have the two
    // equal, with more than 40 steps in all.
    const QList<QVariant> last = progress.last();
    EXPECT_EQ(last.at(0).toInt(), last.at(1).toInt()) << "progress ends at its total";
    EXPECT_GT(last.at(1).toInt(), 40);
}

TEST_F(SessionTest, FailedReadKeepsTheRecordAndSaysWhichCommand) {
    Start("KN");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // Dropping XP stops the read at "XP,R" with NoAnswer. The copy with the changed UserID must
    // come back untouched with ImportFlag 0, and the origin falls back to Blank even though the
    // earlier read succeeded.
    sim->faults().drop = {{QStringLiteral("XP"), 0}};
    clsInstrument again = record;
    again.setUserID("MINE");
    const session::Outcome outcome = s->ReadAll(again);
    EXPECT_EQ(outcome.kind, OutcomeKind::NoAnswer);
    EXPECT_EQ(outcome.command, "XP,R");
    EXPECT_EQ(again.UserID(), "MINE") << "a failed read must not leave a half-read record";
    EXPECT_EQ(again.ImportFlag(), 0) << "nor anything to write";
    EXPECT_EQ(s->Origin().source, RecordSource::Blank);

    sim->faults().drop.clear();
    // When every command is NAKed, the same read fails as Refused instead of NoAnswer, which tells
    // a refusing instrument from a silent one.
    sim->faults().nakEvery = 1;
    EXPECT_EQ(s->ReadAll(again).kind, OutcomeKind::Refused);
}

// Every refusal of the guard: nothing reaches the instrument and no backup is taken.
TEST_F(SessionTest, GuardRefusesBeforeAnythingIsSent) {
    // Each case's prepare step leads the record, and where needed the session, into exactly one
    // guard refusal.
    struct Case {
        const char* name;
        GuardRefusal refusal;
        std::function<void(SessionTest&, clsInstrument&)> prepare;
    };
    // The blank case edits a record that was never read or loaded.
    const std::vector<Case> cases{
        {"blank record", GuardRefusal::BlankRecord,
         [](SessionTest&, clsInstrument& r) { r.setWarning(0, 30); }},
        {"file of another model", GuardRefusal::OtherModel,
         [](SessionTest& t, clsInstrument& r) {
             // A KM file loaded into a KR session gives OtherModel. An ASSERT inside a lambda only
             // returns from the lambda, so a failed load still goes on to the Write below.
             const QString path = SettingsFileOf("KM", t.dir.filePath("km.seq"));
             ASSERT_FALSE(path.isEmpty());
             ASSERT_TRUE(t.s->LoadFile(r, path).Ok());
         }},
        {"alarm below warning", GuardRefusal::ValueCheck,
         [](SessionTest& t, clsInstrument& r) {
             ASSERT_TRUE(t.s->ReadAll(r).Ok());
             // A warning of 40 above an alarm of 30 breaks the value check.
             r.setWarning(0, 40);
             r.setAlarm(0, 30);
         }},
        {"read from another instrument", GuardRefusal::OtherInstrument,
         [](SessionTest& t, clsInstrument& r) {
             ASSERT_TRUE(t.s->ReadAll(r).Ok());
             // A different instrument of the same model is put in front of the adapter.
             t.sim->state().set("SerialNo", "OTHER-0002");
             emit t.link->OnConnect();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start replaces the simulator, link and session for each case, but dir belongs to the
        // fixture and is kept. A backup left by one case would therefore also fail the later
        // cases' check.
        Start("KR");
        clsInstrument record;
        c.prepare(*this, record);
        // Counters are cleared after prepare so that its reads are not counted as writes.
        sim->clearCounters();
        const session::WriteReport report = s->Write(record, WriteMode::Update);
        EXPECT_EQ(report.guard.refusal, c.refusal) << report.outcome.message;
        // Every refusal comes back with the single kind ValueCheckFailed; only guard.refusal tells
        // the cases apart.
        EXPECT_EQ(report.outcome.kind, OutcomeKind::ValueCheckFailed);
        EXPECT_EQ(Writes(), 0);
        EXPECT_TRUE(Backups().isEmpty());
        EXPECT_FALSE(report.sent);
    }
}

TEST_F(SessionTest, OtherModelRefusalNamesBothModelsAndForceWritesWithTheInstrumentsCommands) {
    Start("KR");
    const QString path = SettingsFileOf("KN", dir.filePath("kn.seq"));
    ASSERT_FALSE(path.isEmpty());
    clsInstrument record;
    ASSERT_TRUE(s->LoadFile(record, path).Ok());
    EXPECT_EQ(s->Origin().model, "KN");
    // The refusal message must name both the file's model and the instrument's.
    session::WriteReport report = s->Write(record, WriteMode::Update);
    EXPECT_TRUE(report.outcome.message.contains("KN") && report.outcome.message.contains("KR"))
        << report.outcome.message;
    EXPECT_EQ(Writes(), 0);

    ASSERT_TRUE(s->LoadFile(record, path).Ok());
    // force lifts the model refusal, while the commands sent stay those of the connected KR
    // instrument, which is checked by the absence of any AO write.
    report = s->Write(record, WriteMode::Update, {.force = true});
    EXPECT_NE(report.guard.refusal, GuardRefusal::OtherModel);
    EXPECT_TRUE(Received("AO,W").isEmpty()) << "the oxygen-only command goes to no KR instrument";
}

TEST_F(SessionTest, UpdateBacksUpWritesAndRecordsWhatTheInstrumentHolds) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // The station ID is kept to show that Update does not send identity texts.
    const QString simStationBefore = sim->state().text("StationID");
    record.setWarning(0, 30);
    // Update leaves the identity texts alone: the row must not show this one.
    record.setStationID("NEVER-SENT");
    QSignalSpy backups(s.get(), &session::Session::backupWritten);

    const session::WriteReport report = s->Write(record, WriteMode::Update);
    ASSERT_TRUE(report.outcome.Ok()) << report.outcome.message;
    // An empty differences list means the read-back after the write matched what was sent.
    EXPECT_TRUE(report.differences.empty());
    EXPECT_DOUBLE_EQ(sim->state().number("Warning"), 30);
    EXPECT_EQ(sim->state().text("StationID"), simStationBefore);

    // backupWritten fires once, with the same path as report.backup.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(backups.first().at(0).toString(), report.backup);
    clsInstrument backedUp;
    ASSERT_TRUE(ImportSettingsFile(backedUp, report.backup));
    // The backup holds 25, the value read before the edit, not the 30 that was written.
    EXPECT_FLOAT_EQ(backedUp.Warning(0), 25) << "the backup holds the settings before the write";

    // SettingsRecordPath, given an empty first argument and the program folder, locates the
    // settings record that the write adds its row to.
    const QString rows = ReadText(SettingsRecordPath(QString(), dir.path()));
    EXPECT_FALSE(rows.contains("NEVER-SENT"));
    EXPECT_FLOAT_EQ(record.Warning(0), 30);
    // Edits that Update did not send keep their value and their change flag, so a later write can
    // still send them. After the successful write, no unfinished-write note is left for this
    // serial.
    EXPECT_EQ(record.StationID(), "NEVER-SENT") << "an edit Update does not send stays pending";
    EXPECT_TRUE(record.Change_StationID());
    EXPECT_FALSE(QFile::exists(WriteNotePath(dir.path(), record.SerialNo())));
}

TEST_F(SessionTest, ReadBackDifferenceIsListedByProperty) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    record.setAlarm(0, 60);
    // The instrument acknowledges the write but keeps its old alarm point.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(), [this](const QString& text) {
        if (text.startsWith("DW,W")) sim->state().set("Alarm", 50);
    });
    const session::WriteReport report = s->Write(record, WriteMode::Update);
    // A read-back mismatch is reported as Refused, with one difference naming the property, the
    // written value and the held value, and the record takes the held value.
    EXPECT_EQ(report.outcome.kind, OutcomeKind::Refused);
    ASSERT_EQ(report.differences.size(), 1u);
    EXPECT_EQ(report.differences[0].property, "Alarm");
    EXPECT_EQ(report.differences[0].written, "60");
    EXPECT_EQ(report.differences[0].held, "50");
    EXPECT_FLOAT_EQ(record.Alarm(0), 50) << "the record must not show a value the instrument did not take";
}

TEST_F(SessionTest, RefusedWriteIsAFailureNamingTheBackupAndRemovesTheNote) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // Two edits give the write more than one step. When XP,W arrives, the handler records whether
    // the note exists and then makes every command NAKed, so the write is refused at XP,W itself.
    record.setUserID("NEWUSER");
    record.setIntervals(120);
    bool noted = false;
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, sim.get(), [&](const QString& text) {
        if (!text.startsWith("XP,W")) return;
        noted = QFile::exists(WriteNotePath(dir.path(), record.SerialNo()));
        sim->faults().nakEvery = 1;
    });
    const session::WriteReport report = s->Write(record, WriteMode::Update);
    EXPECT_EQ(report.outcome.kind, OutcomeKind::Refused);
    EXPECT_EQ(report.outcome.command, "XP,W");
    // The failure message names the backup path, the note is gone after the failure, and no
    // settings record is created for a write that failed.
    EXPECT_TRUE(report.outcome.message.contains(report.backup)) << report.outcome.message;
    EXPECT_TRUE(noted) << "the note exists while the write runs";
    EXPECT_FALSE(QFile::exists(WriteNotePath(dir.path(), record.SerialNo())));
    EXPECT_FALSE(QFile::exists(SettingsRecordPath(QString(), dir.path())));
}

TEST_F(SessionTest, CancelAfterTheBackupSendsNothing) {
    Start("KM");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    record.setIntervals(120);
    // Cancel is set when backupWritten fires, that is after the backup and before any write is
    // sent; the backup stays in place.
    QObject::connect(s.get(), &session::Session::backupWritten, link.get(),
                     [this] { link->setCancel(true); });
    const session::WriteReport report = s->Write(record, WriteMode::Update);
    EXPECT_EQ(report.outcome.kind, OutcomeKind::Cancelled);
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Backups().size(), 1);
}

// A file load leaves no earlier read to back up, so Write reads the instrument first: VP,R, must
// come before the first command of two characters followed by ",W,".
TEST_F(SessionTest, FileLoadedWithoutAReadIsBackedUpFromTheInstrument) {
    Start("KN");
    const QString path = SettingsFileOf("KN", dir.filePath("kn.seq"));
    clsInstrument record;
    ASSERT_TRUE(s->LoadFile(record, path).Ok());
    sim->clearCounters();
    const session::WriteReport report = s->Write(record, WriteMode::Update);
    ASSERT_TRUE(report.outcome.Ok()) << report.outcome.message;
    EXPECT_EQ(Backups().size(), 1);
    // The backup read comes before the first write.
    const QStringList commands = sim->commands();
    // If no write went out, indexOf returns -1 and the comparison fails, so this also checks that
    // something was written.
    EXPECT_LT(commands.indexOf("VP,R,"), commands.indexOf(QRegularExpression("^..,W,.*")));
}

TEST_F(SessionTest, NoteLeftByAnInterruptedWriteIsReportedForThatInstrumentOnly) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // Two notes are put down, one for this serial and one for another; their time and backup path
    // are carried only as text.
    ASSERT_TRUE(PutWriteNote(dir.path(), {"KR", record.SerialNo(), "2026/12/01 10:00:00", "backups/x.seq"}));
    ASSERT_TRUE(PutWriteNote(dir.path(), {"KR", "SOMEONE-ELSE", "2026/12/01 10:00:00", "backups/y.seq"}));
    QSignalSpy notices(s.get(), &session::Session::notice);
    // The read reports only the note whose serial matches the instrument, as one Problem notice
    // whose text contains that note's backup path.
    ASSERT_TRUE(s->ReadAll(record).Ok());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().at(0).toString().contains("backups/x.seq"));
    EXPECT_EQ(notices.first().at(1).value<session::NoticeKind>(), session::NoticeKind::Problem);

    // Writing again completes the job and clears its note; the other instrument's stays.
    record.setIntervals(300);
    // A successful write removes the note of its own serial and leaves the other one.
    ASSERT_TRUE(s->Write(record, WriteMode::Update).outcome.Ok());
    EXPECT_FALSE(QFile::exists(WriteNotePath(dir.path(), record.SerialNo())));
    EXPECT_TRUE(QFile::exists(WriteNotePath(dir.path(), "SOMEONE-ELSE")));
}

TEST_F(SessionTest, ClockZeroAlarmTestAndPowerOffOutcomes) {
    Start("KM");
    // SetClock sends the time after HC,W as two digits each for year, month, day, hour, minute and
    // second.
    EXPECT_TRUE(s->SetClock(QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1))).Ok());
    EXPECT_EQ(Received("HC,W").value(0), "HC,W,260504030201");
    EXPECT_TRUE(s->Zero().Ok());
    // A zero status of '1' makes Zero return Refused, and the message quotes it as status 1.
    sim->faults().zeroResult = '1';
    const session::Outcome zero = s->Zero();
    EXPECT_EQ(zero.kind, OutcomeKind::Refused);
    EXPECT_TRUE(zero.message.contains("status 1")) << zero.message;
    EXPECT_TRUE(s->AlarmTest(1).Ok());

    // With RO dropped, the power-off gets no acknowledgement and PowerOff fails. The origin stays
    // Blank, since no record was read here.
    sim->faults().drop = {{QStringLiteral("RO"), 0}};
    EXPECT_FALSE(s->PowerOff().Ok()) << "an unacknowledged power-off is not reported as done";
    EXPECT_EQ(s->Origin().source, RecordSource::Blank);
}

// Ctrl-C: during a write the write runs to its end and is verified; before it nothing is sent.
TEST_F(SessionTest, StopDuringAWriteFinishesItAndStopBeforeOneSendsNothing) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    record.setIntervals(300);
    // RequestStop arrives in the middle of the write, at XP,W. The write still ends with one DW,W,
    // and the simulator holds the new interval of 300.
    QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, s.get(), [this](const QString& text) {
        if (text.startsWith("XP,W")) s->RequestStop();
    });
    const session::WriteReport report = s->Write(record, WriteMode::Update);
    EXPECT_TRUE(report.outcome.Ok()) << report.outcome.message;
    EXPECT_EQ(Received("DW,W").size(), 1);
    EXPECT_EQ(sim->state().integer("Intervals"), 300);

    // The stop request remains in force after that write: the next Write and ReadAll are
    // Cancelled, and no command at all reaches the simulator.
    sim->clearCounters();
    record.setIntervals(600);
    EXPECT_EQ(s->Write(record, WriteMode::Update).outcome.kind, OutcomeKind::Cancelled);
    EXPECT_EQ(s->ReadAll(record).kind, OutcomeKind::Cancelled);
    EXPECT_TRUE(sim->commands().isEmpty());
}

TEST_F(SessionTest, EditsAWriteDidNotSendStayPendingInTheRecord) {
    Start("KR");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // SerialNumber mode sends only the serial number and clears its change flag. The dummy serial
    // edited at the same time stays pending until a FactoryNumber write sends it; the simulator
    // pads texts, so they are trimmed before comparing.
    record.setDummySerial("F-0042");
    record.setSerialNo("KR17-77777");
    ASSERT_TRUE(s->Write(record, WriteMode::SerialNumber).outcome.Ok());
    EXPECT_EQ(sim->state().text("SerialNo").trimmed(), "KR17-77777");
    EXPECT_FALSE(record.Change_SerialNo());
    EXPECT_EQ(record.DummySerial(), "F-0042");
    EXPECT_TRUE(record.Change_DummySerial());
    ASSERT_TRUE(s->Write(record, WriteMode::FactoryNumber).outcome.Ok());
    EXPECT_EQ(sim->state().text("DummySerial").trimmed(), "F-0042");
}
