// The main window's configuration file: written at the exit, a bad line reported, a failed save said.
#include "main_window_fixture.h"

#include "records/config.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

// Start with false builds no simulator. The exit question is answered from ScriptedMessages. A No
// answer makes close() return false and writes nothing. A Yes answer lets the window close and
// writes KM17UserConfig.ini.
TEST_F(MainWindowTest, ClosingAsksAndWritesTheConfiguration) {
    Start(QStringLiteral("KM"), false);
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    messages.answers = {MsgResult::No};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages.shown.back().text, LoadText(5373));
    EXPECT_FALSE(QFile::exists(config));
    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QFile::exists(config));
}

// Timeout 40000 is refused and reported in one box. That box names the file, the refused line and
// the .bak path. The suffix and Retry lines are still applied, and Timeout stays at 3.
TEST_F(MainWindowTest, BadConfigurationLineIsReportedOnceAndTheRestKept) {
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    const QByteArray original = "Timeout\t40000\r\nFactory Record Suffix\t_site\r\nRetry\t9\r\n";
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    Start(QStringLiteral("KM"), false);
    const QString report =
        LoadText(5241, QDir::toNativeSeparators(config), LoadText(5243, 1, QStringLiteral("Timeout 40000")),
                 QDir::toNativeSeparators(config + QStringLiteral(".bak")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, report);
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("txtSuffix"))->text(), QStringLiteral("_site"));
    EXPECT_EQ(window->Link().Timeout(), 3);
    EXPECT_EQ(window->Link().Retry(), 9);

    // At exit the .bak file still holds the original bytes exactly. The rewritten file holds the
    // kept suffix and the link's Timeout of 3 in place of the refused 40000.
    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    QFile backup(config + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), original);
    QFile rewritten(config);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    const QByteArray text = rewritten.readAll();
    EXPECT_TRUE(text.contains("Factory Record Suffix\t_site\r\n"));
    EXPECT_TRUE(text.contains("Timeout\t3\r\n"));
    // Two boxes in all, the load report and the exit question, so the bad line was reported only
    // once.
    EXPECT_EQ(messages.shown.size(), 2u); // only the End question more
}

// A directory where the file belongs stands for a full disk or a read-only folder.
TEST_F(MainWindowTest, UnsavedConfigurationAfterPowerOffIsReportedAndKeptForTheExit) {
    const QString config = QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"));
    Start(QStringLiteral("KN"));
    Read();
    auto* suffix = window->findChild<QLineEdit*>(QStringLiteral("txtSuffix"));
    suffix->clear();
    QTest::keyClicks(suffix, QStringLiteral("_kept"));
    // A directory with the configuration file's name makes the save at power-off fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("KM17UserConfig.ini")));

    messages.answers = {MsgResult::Yes};
    // Power-off still completes and logs 5407. The failed save shows 5244 with the native path,
    // and the typed suffix stays in its field for the next attempt.
    window->cmdPowerOff_Click();
    EXPECT_TRUE(Logged(5407));
    EXPECT_TRUE(messages.Showed(LoadText(5244, QDir::toNativeSeparators(config))));
    EXPECT_EQ(suffix->text(), QStringLiteral("_kept"));

    // Refusing to close without saving keeps the window; once the way is clear the exit saves.
    messages.answers = {MsgResult::Yes, MsgResult::No};
    // The first answer accepts the exit and the second refuses the Yes/No close-without-saving
    // question, so close() returns false.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages.shown.back().buttons, MsgButtons::YesNo);
    // With the directory gone the exit save succeeds, and ConfigSaveFailed is cleared.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("KM17UserConfig.ini")));
    messages.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->ConfigSaveFailed());
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Factory Record Suffix\t_kept\r\n"));
}

// Both answers are Yes, so the window closes although the save failed. ConfigSaveFailed stays
// true, and the last box begins with the 5244 text naming the path.
TEST_F(MainWindowTest, ClosingWithoutSavingIsReported) {
    Start(QStringLiteral("KM"), false);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("KM17UserConfig.ini")));
    messages.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->ConfigSaveFailed());
    EXPECT_TRUE(messages.shown.back().text.startsWith(LoadText(
        5244, QDir::toNativeSeparators(QDir(dir.path()).filePath(QStringLiteral("KM17UserConfig.ini"))))));
}
