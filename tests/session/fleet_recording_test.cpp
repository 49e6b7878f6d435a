// The session puts every operation into the fleet records, and a database that fails never
// stops the work: the user is told once and the events wait in the journal.
#include "session_fixture.h"

#include "fleet/fleet_recorder.h"
#include "fleet/fleet_store.h"

#include <QSignalSpy>

using session::WriteMode;

TEST_F(SessionTest, OperationsGoIntoTheFleetRecordsWithWhatAWriteChanged) {
    Start("KR");
    s->EnableFleet(dir.filePath("fleet.sqlite"), "km17ctl");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    // Raising only the alarm makes it the single change the write event must carry, named "Alarm".
    record.setAlarm(0, record.Alarm(0) + 5);
    ASSERT_TRUE(s->Write(record, WriteMode::Update).outcome.Ok());
    ASSERT_TRUE(s->Zero().Ok());
    // The line loses the power-off command, so that operation fails and must still be recorded, as
    // failed.
    sim->faults().drop = {{QStringLiteral("RO"), 0}};
    EXPECT_FALSE(s->PowerOff().Ok());

    FleetStore store;
    ASSERT_TRUE(store.Open(FleetParseLocation(dir.filePath("fleet.sqlite"), nullptr)));
    const QList<FleetEvent> history = store.History(record.SerialNo().trimmed());
    QStringList kinds;
    for (const FleetEvent& e : history)
        kinds << FleetOperationName(e.kind) + (e.ok ? "" : " failed");
    // Events come back in the order the operations ran, the power-off marked failed rather than
    // left out.
    EXPECT_EQ(kinds, (QStringList{"read", "write", "zero", "power-off failed"}));
    ASSERT_EQ(history.size(), 4);
    ASSERT_EQ(history[1].changes.size(), 1);
    EXPECT_EQ(history[1].changes[0].name, "Alarm");
    EXPECT_EQ(history[1].program, "km17ctl");
    EXPECT_FALSE(store.TestRecords(record.SerialNo().trimmed()).isEmpty());
}

TEST_F(SessionTest, UnreachableFleetRecordsNeverStopTheWork) {
    Start("KN");
    QSignalSpy told(s.get(), &session::Session::fleetUnavailable);
    // The folder does not exist, so the store cannot be opened and every event goes to the journal
    // instead.
    s->EnableFleet(dir.filePath("no/such/folder/fleet.sqlite"), "km17setup");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    ASSERT_TRUE(s->SetClock(QDateTime::currentDateTime()).Ok());
    // Two operations met the missing store, yet the user is told only once.
    EXPECT_EQ(told.size(), 1);
    // Both the read and the clock setting wait in the journal of the session folder.
    EXPECT_EQ(ReadFleetJournal(dir.path()).size(), 2);
}

TEST_F(SessionTest, MaintenanceActionsGoIntoTheFleetRecordsWithTheirOutcome) {
    Start("KM");
    s->EnableFleet(dir.filePath("fleet.sqlite"), "km17setup");
    ASSERT_TRUE(s->Service(session::ServiceOp::ClearLoggerData).Ok());
    // The instrument refuses the factory-defaults command.
    sim->faults().nak = {{QStringLiteral("UX,W"), 0}};
    EXPECT_FALSE(s->Service(session::ServiceOp::FactoryDefaults).Ok());

    FleetStore store;
    ASSERT_TRUE(store.Open(FleetParseLocation(dir.filePath("fleet.sqlite"), nullptr)));
    // No read was done here, so the serial the records are kept under is taken from the simulator.
    const QString serial = sim->state().text(km17sim::Key::SerialNo).trimmed();
    const QList<FleetEvent> history = store.History(serial);
    QStringList kinds;
    for (const FleetEvent& e : history)
        kinds << FleetOperationName(e.kind) + (e.ok ? "" : " failed");
    EXPECT_EQ(kinds, (QStringList{"clear-logger", "factory-defaults failed"}));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].program, "km17setup");
    // The failed event keeps the refusal's message, which names the refused command.
    EXPECT_TRUE(history[1].message.contains("UX,W")) << history[1].message.toStdString();
}
