// The main window with settings files: loading, storing, and the dialogs' folder.
#include "main_window_fixture.h"

#include <QDir>
#include <QFile>

TEST_F(MainWindowTest, ImportOfBrokenFileLeavesTheRecordAlone) {
    Start(QStringLiteral("KM"), false);
    const QString good = QDir(dir.path()).filePath(QStringLiteral("good.seq"));
    const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.seq"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\nA1,W,   20,\r\n");
        QFile bad(broken);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("XZ,W,USER-B          ,\r\nXT,W,ZZZZ,\r\n");
    }
    messages.openAnswer = good;
    window->cmdImportSetting_Click();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("USER-A"));
    EXPECT_FLOAT_EQ(window->MainRecord().Warning(0), 20.0f);
    EXPECT_TRUE(window->SettingsLoaded());

    messages.openAnswer = broken;
    window->cmdImportSetting_Click();
    EXPECT_EQ(window->MainRecord().UserID(), QStringLiteral("USER-A"));
    EXPECT_TRUE(messages.Showed(LoadText(5233, QDir::toNativeSeparators(broken))));
}

// An empty record exported is a template that switches the sensor off when written back.
TEST_F(MainWindowTest, StoreLocalFileNeedsReadOrLoadedSettings) {
    Start(QStringLiteral("KM"));
    ASSERT_TRUE(WaitConnected());
    const QString stored = QDir(dir.path()).filePath(QStringLiteral("stored.seq"));
    const auto store = [&] {
        QFile::remove(stored);
        messages.shown.clear();
        messages.saveAnswer = stored;
        window->findChild<QPushButton*>("cmdExportSetting")->click();
        return QFile::exists(stored);
    };
    EXPECT_FALSE(store());
    EXPECT_TRUE(messages.Showed(LoadText(9342)));

    const QString loaded = QDir(dir.path()).filePath(QStringLiteral("loaded.seq"));
    {
        QFile file(loaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\n");
    }
    messages.openAnswer = loaded;
    window->cmdImportSetting_Click();
    EXPECT_TRUE(store());
    EXPECT_TRUE(messages.shown.empty());

    // A read that fails has cleared what was loaded: nothing to store or write any more.
    sim->faults().drop = {{QStringLiteral("XP"), 0}};
    window->cmdInformation_Click();
    ASSERT_TRUE(Logged(5416));
    EXPECT_FALSE(store());
    EXPECT_FALSE(Button("cmdUpdate")->isEnabled());

    sim->faults().drop.clear();
    window->cmdInformation_Click();
    EXPECT_TRUE(store());
}

// Settings files: dialogs open in the program folder, a stored name without suffix gets ".seq",
// a loaded file is logged, and each warning of a loaded file is shown once.
TEST_F(MainWindowTest, SettingsFilesInTheProgramFolderWithSuffixLogAndOneWarningEach) {
    Start(QStringLiteral("KM"), false);
    const QString loaded = QDir(dir.path()).filePath(QStringLiteral("loaded.seq"));
    {
        QFile file(loaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XZ,W,USER-A          ,\r\nQQ,W,1,\r\n");
    }
    messages.openAnswer = loaded;
    window->cmdImportSetting_Click();
    int warnings = 0;
    for (const auto& message : messages.shown)
        warnings += message.text == QStringLiteral("unknown QQ");
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(window->InfoText().contains(LoadText(5235, QDir::toNativeSeparators(loaded))));

    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"stored", "stored.seq"}, {"stored.txt", "stored.txt"}, {"dotted.name.seq", "dotted.name.seq"}};
    for (const auto& c : cases) {
        messages.saveAnswer = QDir(dir.path()).filePath(QLatin1String(c.chosen));
        window->cmdExportSetting_Click();
        EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QLatin1String(c.written)))) << c.chosen;
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("stored"))));
    ASSERT_FALSE(messages.folders.isEmpty());
    for (const QString& folder : messages.folders)
        EXPECT_EQ(folder, dir.path());
}
