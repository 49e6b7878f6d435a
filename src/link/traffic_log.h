// The traffic log "SerialLog.log": every frame sent and received, line errors and progress
// lines, one timestamped line per call. The file is opened and closed for every line so that it
// is complete on disk even if the program ends abruptly.
#pragma once

#include <QString>

class TrafficLog {
public:
    explicit TrafficLog(const QString& folder = QString());

    // The program folder; empty means the current directory at the time of the call.
    QString Folder() const { return folder_; }
    void setFolder(const QString& folder) { folder_ = folder; }
    QString FilePath() const;
    // "SerialLog<n>.log" for n 1..9, the older generations.
    QString GenerationPath(int n) const;

    // Appends "hh:mm:ss text" and CR LF; a failure to write drops the line silently.
    void AddLog(const QString& text) const;

    // Start-up: shifts SerialLog.log into generation 1 and the generations one up (at most 9).
    void Rotate() const;
    // Start-up: deletes the current log if it is still there.
    void Reset() const;

    // Control characters as readable names: "[STX]", "[EOT]", "[1F]"; CR and LF stay as they are.
    static QString RenderControls(const QString& frame);

private:
    QString PathOf(const QString& fileName) const;
    QString folder_;
};
