// Where the files go: --folder, the build tree's current directory, or an installed program's
// data folder, whatever directory it was started in.
#include "records/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProgramFolder, GivenFolderThenBuildTreeThenDataFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bin = tmp.filePath("build/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // The build tree reached through another path is still the build tree.
    ASSERT_TRUE(QFile::link(tmp.filePath("build"), tmp.filePath("alias")));
    const QString start = tmp.filePath("start");
    const QString data = tmp.filePath("data");

    const struct {
        QString given;
        QString programDir;
        QString expected;
    } cases[] = {
        {"files", "/usr/bin", start + "/files"}, {"../files/", bin, tmp.filePath("files")},
        {"/srv/km17", "/usr/bin", "/srv/km17"},  {"", bin, start},
        {"", tmp.filePath("alias/bin"), start},  {"", bin + "/", start},
        {"", "/usr/bin", data + "/km17"},        {"", "/opt/km17/bin", data + "/km17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseProgramFolder(c.given, {c.programDir, bin, start, data}), c.expected)
            << c.given.toStdString() << " from " << c.programDir.toStdString();
}
