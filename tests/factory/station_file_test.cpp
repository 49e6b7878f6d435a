// Station list files: both separators, TAB on import, the 256-line bound and bad input.
#include "factory/station_file.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Sets the default locale for its lifetime. m_saved is built before the constructor body runs, so
// it holds the earlier default, and the destructor restores it.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// Writes the bytes as given to in.csv in the folder, replacing any earlier content. The file
// closes when f goes out of scope, before the caller reads it.
QString writeRaw(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Builds StationFileLines names. Every third one is empty, and the others have two leading spaces
// and the characters '-', '_' and '/', such as "  ST-0_A/B".
QStringList sampleNames() {
    QStringList names;
    for (int i = 0; i < StationFileLines; ++i)
        names.append(i % 3 == 2 ? QString() : QStringLiteral("  ST-%1_A/B").arg(i));
    return names;
}
} // namespace

class StationFileLocale : public ::testing::TestWithParam<QLocale::Language> {};

// Under German the separator is ';', otherwise ','. Each line holds its 1-based number, the
// separator and the name, and ends in CR LF. Splitting on LF therefore leaves one empty piece
// after the last line, and line index 2 carries the empty third name.
TEST_P(StationFileLocale, RoundTripAndLayout) {
    LocaleScope locale{QLocale(GetParam())};
    const QString sep = GetParam() == QLocale::German ? QStringLiteral(";") : QStringLiteral(",");
    EXPECT_EQ(QString(StationListSeparator()), sep);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Station.csv"));
    const QStringList names = sampleNames();
    ASSERT_TRUE(WriteStationFile(path, names));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), StationFileLines + 1); // the last line ends the file
    EXPECT_EQ(lines[0], ("1" + sep + "  ST-0_A/B\r").toLatin1());
    EXPECT_EQ(lines[2], ("3" + sep + "\r").toLatin1());
    EXPECT_EQ(lines[255], ("256" + sep + "  ST-255_A/B\r").toLatin1());

    // Reading back gives the same names, leading spaces and empty entries included.
    EXPECT_EQ(ReadStationFile(path), names);
}

INSTANTIATE_TEST_SUITE_P(Separators, StationFileLocale, ::testing::Values(QLocale::English, QLocale::German));

TEST(StationFile, ImportRules) {
    LocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    struct Case {
        const char* content;
        QStringList names;
    };
    const Case cases[] = {
        // The numbers are not used; TAB separates like the list separator.
        {"10;ALPHA\r\n11\tBETA\r\n12;GAMMA", {"ALPHA", "BETA", "GAMMA"}},
        // A name holding the separator is joined back.
        {"1;A;B;C\n", {"A;B;C"}},
        // A line without a name gives an empty name, not the previous line's fields.
        {"1;LONGNAME;X\n2\n3;\n", {"LONGNAME;X", "", ""}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadStationFile(writeRaw(dir, c.content)), c.names) << c.content;
}

// Of 300 numbered lines only the first 256 are read, so the last name is N256.
TEST(StationFile, ReadsAtMost256Lines) {
    QTemporaryDir dir;
    QByteArray content;
    for (int i = 1; i <= 300; ++i)
        content += QByteArray::number(i) + ",N" + QByteArray::number(i) + "\r\n";
    const QStringList names = ReadStationFile(writeRaw(dir, content));
    ASSERT_EQ(names.size(), 256);
    EXPECT_EQ(names.last(), QStringLiteral("N256"));
}

TEST(StationFile, StopsQuietlyOnUnreadableInput) {
    QTemporaryDir dir;
    EXPECT_TRUE(ReadStationFile(dir.filePath(QStringLiteral("missing.csv"))).isEmpty());

    // More fields than the splitter holds, and a line far too long for a station: the names
    // before them are kept.
    const QByteArray manyFields = "2" + QByteArray(600, ',').replace(",", ",x") + "\n";
    // Each of the 600 commas becomes ",x", giving a line of 601 fields. Reading stops there,
    // keeping "OK" and dropping "LATER".
    EXPECT_EQ(ReadStationFile(writeRaw(dir, "1,OK\n" + manyFields + "3,LATER\n")), QStringList{"OK"});
    // A 10000-character name ends the reading the same way.
    EXPECT_EQ(ReadStationFile(writeRaw(dir, "1,OK\n2," + QByteArray(10000, 'A') + "\n3,LATER\n")),
              QStringList{"OK"});
}

TEST(StationFile, WriteFailureIsReported) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(WriteStationFile(dir.filePath(QStringLiteral("no/such/folder/Station.csv")), {"A"}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(StationFile, StationTextValidity) {
    EXPECT_TRUE(IsStationText(QString()));
    EXPECT_TRUE(IsStationText(QString(16, QLatin1Char('A'))));
    EXPECT_FALSE(IsStationText(QString(17, QLatin1Char('A'))));
    EXPECT_FALSE(IsStationText(QStringLiteral("A#")));
}

// A name starting with '=', '-', '+', '@' or an apostrophe is written with one extra leading
// apostrophe, so "'=D" becomes "''=D", while "E-F" is written as is. Reading removes that
// apostrophe again.
TEST(StationFile, FormulaLikeNamesAreWrittenAsTextAndReadBackUnchanged) {
    LocaleScope locale{QLocale(QLocale::English)};
    QTemporaryDir dir;
    const QString path = dir.filePath("Station.csv");
    const QStringList names = {"=1+2", "-A", "+B", "@C", "'=D", "E-F"};
    ASSERT_TRUE(WriteStationFile(path, names));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "1,'=1+2\r\n2,'-A\r\n3,'+B\r\n4,'@C\r\n5,''=D\r\n6,E-F\r\n");
    EXPECT_EQ(ReadStationFile(path), names);
}

TEST(StationFile, ExportRefusesADeviceAndImportAFolder) {
    QTemporaryDir dir;
    QString error;
    // A device path is refused with its own message, and reading a folder gives no names.
    EXPECT_FALSE(WriteStationFile("/dev/null", {"A"}, &error));
    EXPECT_EQ(error, "/dev/null: it is a device");
    EXPECT_TRUE(ReadStationFile(dir.path()).isEmpty());
}
