// The build carries no multimedia library, so playback is a logged no-op.
#include "app/sound.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSound, "km17.sound")
}

void PlayWaveFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        qCDebug(lcSound) << "sound file missing:" << path;
        return;
    }
    qCDebug(lcSound) << "no playback service, not played:" << path;
}
