// Wave playback for the service checks. A sound is only a courtesy to the technician: a machine
// without audio, or a missing file, must never fail or hold up a check.
#pragma once

#include <QString>

// Starts playing the wave file and returns at once. Without a playback service in this build,
// or without the file, it only notes that in the debug log.
void PlayWaveFile(const QString& path);
