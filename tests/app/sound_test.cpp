// Which sound plays: the file beside the program first, then the program's own, never an error.
#include "app/sound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Sound, FileBesideTheProgramThenOwnSoundThenNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString beside = QDir(dir.path()).filePath(QStringLiteral("OK.wav"));
    {
        QFile file(beside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    EXPECT_EQ(WaveSource(beside), QUrl::fromLocalFile(beside));

    for (const char* name : {"OK.wav", "NG.wav"}) {
        const QUrl own =
            WaveSource(QDir(dir.path()).filePath(QStringLiteral("missing/") + QLatin1String(name)));
        EXPECT_EQ(own.scheme(), QStringLiteral("qrc")) << name;
        QFile file(QLatin1Char(':') + own.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = file.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << name;
    }
    EXPECT_TRUE(WaveSource(QDir(dir.path()).filePath(QStringLiteral("Other.wav"))).isEmpty());
    EXPECT_TRUE(WaveSource(dir.path()).isEmpty());

    // The tests run without an audio device: playing is a quiet no-op, not a failure.
    PlayWaveFile(beside);
    PlayWaveFile(QDir(dir.path()).filePath(QStringLiteral("NG.wav")));
    PlayWaveFile(QDir(dir.path()).filePath(QStringLiteral("Other.wav")));
}
