// Records operations without ever standing in the way of the work on an instrument: an event
// the database cannot take waits in a journal in the program folder and is written, once, on
// the next successful connection.
#pragma once

#include "fleet/fleet_event.h"
#include "fleet/fleet_store.h"

#include <QString>
#include <functional>

// The journal file in the program folder: one JSON event a line.
QString FleetJournalPath(const QString& folder);

// Appends events to the journal. False with error set when the file cannot be written.
bool AppendFleetJournal(const QString& folder, const QList<FleetEvent>& events, QString* error = nullptr);
// Events waiting in the journal; lines that cannot be read are kept out of the result.
QList<FleetEvent> ReadFleetJournal(const QString& folder);

class FleetRecorder {
public:
    enum class Result { Stored, Journaled, Lost };

    // tell receives the one message the user sees when the database first fails.
    FleetRecorder(FleetLocation location, QString folder, std::function<void(const QString&)> tell = {});

    // Stores the event, or keeps it in the journal when the database fails. Lost only when
    // the journal cannot be written either.
    Result Record(const FleetEvent& event);
    // Writes what waits in the journal. True when the journal is empty afterwards.
    bool Replay();

    FleetStore& Store() { return store_; }
    QString Error() const { return error_; }

    // Opens the database when it is not open; a failure is told once.
    bool Connect();

private:
    void Told(const QString& message);

    FleetLocation location_;
    QString folder_;
    std::function<void(const QString&)> tell_;
    FleetStore store_;
    QString error_;
    bool told_ = false;
};
