// A note in the program folder for the length of a write: if the program dies half-way (crash,
// kill, power cut of the PC), the next run on that instrument finds the note and warns that the
// instrument may hold settings it has not committed, which it drops at power-off.
#pragma once

#include <QString>
#include <optional>

struct WriteNote {
    QString model;
    QString serial;
    QString started; // "yyyy/mm/dd hh:nn:ss"
    QString backup;  // the backup taken before the write
};

// One note per instrument, "KM17_WriteUnfinished_<serial>.txt", so a write to another instrument
// never removes the note of one that was left half-written.
QString WriteNotePath(const QString& folder, const QString& serial);
// False when the note cannot be written; the write must not start then.
bool PutWriteNote(const QString& folder, const WriteNote& note);
void RemoveWriteNote(const QString& folder, const QString& serial);
std::optional<WriteNote> FindWriteNote(const QString& folder, const QString& serial);

// The warning for an instrument just read, when the note names it; empty otherwise.
QString UnfinishedWriteWarning(const QString& folder, const QString& model, const QString& serial);
