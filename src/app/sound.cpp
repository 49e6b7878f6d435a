/*
 * Resolves a wave path to something playable and plays it through one shared sound effect.
 * WaveSource prefers the file on disk and otherwise looks the bare file name up among the
 * program's built-in sounds. It registers those resources the first time the fallback is needed.
 * PlayWaveFile gives up quietly, with only a debug line, when nothing resolves, when there is no
 * audio output, or when the build lacks multimedia support.
 */
#include "app/sound.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#if defined(KM17_HAVE_MULTIMEDIA)
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

// Q_INIT_RESOURCE has to be used outside any namespace.
static void initSoundResources() {
    Q_INIT_RESOURCE(sounds);
}

namespace {
Q_LOGGING_CATEGORY(lcSound, "km17.sound")
} // namespace

QUrl WaveSource(const QString& path) {
    const QFileInfo file(path);
    if (file.isFile()) return QUrl::fromLocalFile(file.absoluteFilePath());
    // The static initialiser runs initSoundResources once, on the first call that gets past the
    // file check, so the resources exist before QFile::exists looks for them.
    static const bool ready = (initSoundResources(), true);
    Q_UNUSED(ready);
    const QString own = QStringLiteral(":/sounds/") + file.fileName();
    // A path ending in a separator has an empty file name; the check keeps it from matching the
    // resource folder itself.
    if (file.fileName().isEmpty() || !QFile::exists(own)) return {};
    return QUrl(QStringLiteral("qrc") + own);
}

void PlayWaveFile(const QString& path) {
    const QUrl source = WaveSource(path);
    if (source.isEmpty()) {
        qCDebug(lcSound) << "no sound for:" << path;
        return;
    }
#if defined(KM17_HAVE_MULTIMEDIA)
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        qCDebug(lcSound) << "no audio device, not played:" << source;
        return;
    }
    // One effect for the whole run: the next sound replaces the one still playing.
    static QSoundEffect* effect = new QSoundEffect;
    effect->stop();
    effect->setSource(source);
    effect->play();
#else
    qCDebug(lcSound) << "no playback in this build, not played:" << source;
#endif
}
