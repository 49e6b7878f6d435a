// Wave playback for the service checks. A sound is only a courtesy to the technician: a machine
// without audio, or a missing file, must never fail or hold up a check.
#pragma once

#include <QString>
#include <QUrl>

// What to play for the path: the file when it exists; otherwise, for "OK.wav" and "NG.wav", the
// program's own sound of that name; otherwise nothing (an empty URL).
QUrl WaveSource(const QString& path);

// Starts playing the wave source of the path and returns at once. Without an audio device, or
// in a build without Qt Multimedia, it only notes that in the debug log.
void PlayWaveFile(const QString& path);
