// Files the program writes for people and spreadsheets: whole-file replacement that never touches
// anything but a regular file, backups that never share a name, and instrument texts that a
// spreadsheet shows instead of running.
#include "model/datetime.h"
#include "model/instrument.h"
#include "records/file_replace.h"
#include "records/settings_backup.h"
#include "records/settings_record.h"
#include "records/spreadsheet_text.h"
#include "records_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

// For a folder, a FIFO and a device, ReplaceFileContents returns false and gives an error of the
// form "<native path>: <reason>".
TEST(FileReplace, RefusesEverythingButRegularFiles) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char* reason;
    } targets[] = {{dir.path(), "it is a folder"}, {fifo, "it is a FIFO"}, {"/dev/null", "it is a device"}};
    for (const auto& t : targets) {
        QString error;
        EXPECT_FALSE(ReplaceFileContents(t.path, "x", &error)) << t.path.toStdString();
        EXPECT_EQ(error, QDir::toNativeSeparators(t.path) + ": " + t.reason);
    }
    // The FIFO must still be a FIFO afterwards, and no "*.part" file, hidden or not, may be left
    // in the folder.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Writing through a symbolic link replaces the target's contents, keeps the link as a link, and
// keeps the target's access rights.
TEST(FileReplace, FollowsLinksAndKeepsAccessRights) {
    QTemporaryDir dir;
    const QString target = dir.filePath("real.seq");
    ASSERT_TRUE(WriteAll(target, "old"));
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.seq")));
    ASSERT_TRUE(ReplaceFileContents(dir.filePath("link.seq"), "new"));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.seq")).isSymLink());
    EXPECT_EQ(ReadAll(target), "new");
    // The 0x0FFF mask keeps Qt's user, group and other bits and drops the owner bits.
    EXPECT_EQ(QFile::permissions(target) & 0x0FFF, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

TEST(FileReplace, FullDiskKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("set.seq");
    ASSERT_TRUE(WriteAll(target, "old"));
    QString error;
    {
        // 1000 bytes cannot be written under a 100-byte limit, so the call must fail, leave "old"
        // in place and leave no second file.
        FileSizeLimit limit(100);
        EXPECT_FALSE(ReplaceFileContents(target, QByteArray(1000, 'n'), &error));
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(target) + ": ")) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Six threads write in the same fixed second. Serial numbers alternate between empty and one
// shared value, so the names cannot be told apart by time or serial number. Each path must still
// be distinct and hold its own writer's user ID, checked over five trials that start from an empty
// backups folder.
TEST(SettingsBackup, ParallelWritesInOneSecondEachKeepTheirOwn) {
    SetClock([] { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); });
    QTemporaryDir dir;
    constexpr int kWriters = 6;
    for (int trial = 0; trial < 5; ++trial) {
        QDir(dir.filePath("backups")).removeRecursively();
        std::vector<QString> paths(kWriters);
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.emplace_back([&, i] {
                clsInstrument r;
                r.setSerialNo(i % 2 ? QString() : QStringLiteral("KM17-1"));
                r.setUserID(QStringLiteral("writer%1").arg(i));
                paths[i] = WriteSettingsBackup(r, dir.path());
            });
        for (std::thread& t : writers)
            t.join();
        QSet<QString> distinct;
        for (int i = 0; i < kWriters; ++i) {
            ASSERT_FALSE(paths[i].isEmpty());
            distinct.insert(paths[i]);
            EXPECT_TRUE(ReadAll(paths[i]).contains(QStringLiteral("writer%1").arg(i).toLatin1()))
                << paths[i].toStdString();
        }
        EXPECT_EQ(distinct.size(), kWriters);
    }
    SetClock({});
}

// A leading '=', '+', '-' or '@' gets a quote in front. A quote followed by one of these is
// doubled, while a quote followed by ordinary text, or a lone quote, is kept as it is. This lets
// every field be turned back into its exact text.
TEST(SpreadsheetText, FormulaTextsAreMarkedAndComeBack) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"=1+1", "'=1+1"},         {"+A1", "'+A1"}, {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"}, {"'=x", "''=x"}, {"'abc", "'abc"},
        {"abc=", "abc="},          {"", ""},        {"'", "'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpreadsheetText(c.text), c.field) << c.text;
        EXPECT_EQ(FromSpreadsheetText(c.field), c.text) << c.field;
    }
}

TEST(SpreadsheetText, SettingsRecordMarksInstrumentTexts) {
    clsInstrument r;
    r.setModelTyp("KM");
    r.setSerialNo("=HYPERLINK(\"x\")");
    r.setUserID("@cmd");
    r.setStationID("-1+2");
    // In the row, column 5 holds the serial number, column 8 the station ID and column 9 the user
    // ID; the model type "KM" does not start with a formula character, so it is left as it is.
    const QStringList row = SettingsRecordRow(r, 0);
    EXPECT_EQ(row[5], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(row[8], "'-1+2");
    EXPECT_EQ(row[9], "'@cmd");
    EXPECT_EQ(row[3], "KM");
}
