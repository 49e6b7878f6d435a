/*
 * Tests the user configuration module: the defaults from InitUserConfig, password scrambling,
 * number parsing under different locales, and the round trip through WriteUserConfig and
 * ReadUserConfig in a temporary folder. Most tests write either a whole configuration or a few
 * hand-made lines to UserConfigPath. They read it back into a fresh configuration and compare the
 * result with an edited copy of the defaults. ReadUserConfig returns a ConfigReadStatus saying
 * whether the file was found, whether it was complete, and which lines were skipped, with their
 * line number, text and reason. Locale, clock and file size limit are changed only through scoped
 * helpers or reset with SetClock({}), so later tests see the normal state.
 */
#include "records/config.h"

#include "model/datetime.h"
#include "records/number_text.h"
#include "records_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

// Every test starts from the state InitUserConfig gives for the "EN" argument, so an expected
// result can be built by editing a copy of it.
UserConfig freshConfig() {
    UserConfig c;
    InitUserConfig(c, QStringLiteral("EN"));
    return c;
}

// Reads a configuration made of the given lines into a fresh configuration.
UserConfig readLines(const QString& folder, const QByteArray& lines, ConfigReadStatus* status = nullptr) {
    // A failed write is reported as a test failure, but reading still runs so the test can go on.
    EXPECT_TRUE(WriteAll(UserConfigPath(folder), lines));
    UserConfig c = freshConfig();
    // Keys missing from the lines keep their freshConfig values, and the status is copied out only
    // when the caller gave a place for it.
    const ConfigReadStatus s = ReadUserConfig(c, folder);
    if (status) *status = s;
    return c;
}

// Lists the data keys in order: the text is split on CRLF, empty lines and lines starting with ';'
// are dropped, and the key is the text before the first tab.
QStringList dataKeys(const QByteArray& file) {
    QStringList keys;
    for (const QString& line : QString::fromUtf8(file).split(QStringLiteral("\r\n"))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        const QString key = line.section(QLatin1Char('\t'), 0, 0);
        // Only back-to-back repeats collapse, so the 64 ChgGas lines count once, while a key that
        // came back after another key would appear twice and fail the order check.
        if (keys.isEmpty() || keys.last() != key) keys << key;
    }
    return keys;
}

} // namespace

TEST(Password, ScramblingPair) {
    EXPECT_EQ(ScramblePassword("abc"), "GLILKL");
    // Each function is applied twice, to empty text, punctuation with a tab, a 40-character run
    // and non-Latin text, and the original must come back every time.
    for (const QString& p : {QString("8264"), QString("tlv"), QString(), QString("pass word;'\t"),
                             QString(40, QChar('z')), QString::fromUtf8("パス")})
        EXPECT_EQ(UnscramblePassword(UnscramblePassword(ScramblePassword(ScramblePassword(p)))), p)
            << p.toStdString();
    // Damaged text gives some password, never a crash; an odd last character is ignored.
    EXPECT_EQ(UnscramblePassword("GLILK"), "ab");
    // Control bytes and a byte above 0x7F must not make the function throw.
    EXPECT_NO_THROW(UnscramblePassword(QString::fromLatin1("\x01\x02\xff ~;")));
}

// A decimal point must parse the same way whether the locale writes numbers with a point or with a
// comma.
TEST(ParseSingle, AcceptsPointUnderEitherLocaleAndRaisesOnBadText) {
    for (const QLocale& locale : {EnglishLocale(), GermanLocale()}) {
        LocaleGuard guard(locale);
        EXPECT_FLOAT_EQ(ParseSingle("9.75"), 9.75f);
        EXPECT_FLOAT_EQ(ParseSingle(" -101 "), -101.0f);
        EXPECT_THROW(ParseSingle("abc"), std::invalid_argument);
        EXPECT_THROW(ParseSingle(""), std::invalid_argument);
        // 1e39 is above the largest float, so it raises overflow_error rather than the
        // invalid_argument given for text that is not a number.
        EXPECT_THROW(ParseSingle("1e39"), std::overflow_error);
    }
    // A decimal comma is accepted only when the locale uses one, so this case stays outside the
    // loop.
    LocaleGuard guard(GermanLocale());
    EXPECT_FLOAT_EQ(ParseSingle("9,75"), 9.75f);
}

TEST(UserConfigDefaults, StartUpState) {
    const UserConfig c = freshConfig();
    EXPECT_EQ(c.settings.timeout, 3);
    EXPECT_EQ(c.settings.retry, 3);
    EXPECT_FLOAT_EQ(c.settings.calibRange, 50);
    EXPECT_FLOAT_EQ(c.settings.convFactor, 0.05f);
    EXPECT_FLOAT_EQ(c.settings.factoryAutoCal, 50);
    EXPECT_EQ(c.settings.password, "8264");
    EXPECT_EQ(std::tuple(c.settings.calUnitOnWait, c.settings.calSpanOnWait, c.settings.calSpanOffWait),
              std::tuple(45, 90, 45));
    // The default record gets the CH4 template because a fresh record has no full scale.
    EXPECT_EQ(c.defaults.GasName(0), "CH4");
    EXPECT_FLOAT_EQ(c.defaults.GasFullScale(0), 100);
    EXPECT_FLOAT_EQ(c.defaults.Stel(0), -1);
    // changedGas is indexed as [group][entry] from zero; [3][0] is the CO template in the
    // defaults.
    const ChangedGasEntry& co = c.settings.changedGas[3][0];
    EXPECT_EQ(co.name, "CO");
    EXPECT_TRUE(co.enabled);
    EXPECT_FLOAT_EQ(co.stel, 200);
    EXPECT_FLOAT_EQ(c.settings.changedGas[0][3].step, 0.05f);
    // The -101 no-value marker is already present in the defaults, not only after a file is read.
    EXPECT_FLOAT_EQ(c.settings.changedGas[1][0].stel, -101);
    EXPECT_FALSE(c.settings.changedGas[0][4].enabled);

    // An empty password is not kept: ApplyPostLoadDefaults fills it in, here with a value
    // different from the "8264" default.
    UserConfig emptyPassword = freshConfig();
    emptyPassword.settings.password.clear();
    ApplyPostLoadDefaults(emptyPassword, "JP");
    EXPECT_EQ(emptyPassword.settings.password, "Talvo");
}

TEST(UserConfigDefaults, ChangedGasEntryGoesIntoTheRecord) {
    clsInstrument r;
    // Group 2, entry 1 holds the H2S template; the entry's fields must land in gas 0 of the
    // record, including its Change_Warn flag.
    ApplyChangedGas(freshConfig().settings.changedGas[2][1], r);
    EXPECT_TRUE(r.GasEnabled(0));
    EXPECT_EQ(r.GasName(0), "H2S");
    EXPECT_EQ(r.GasPoint(0), 1);
    EXPECT_FLOAT_EQ(r.GasDesit(0), 0.1f);
    EXPECT_FLOAT_EQ(r.Stel(0), 5);
    EXPECT_FLOAT_EQ(r.AutoCalib(0), 16);
    EXPECT_TRUE(r.Change_Warn(0));
}

// Runs the round trip under each locale, so the file must not depend on the decimal separator in
// use.
class UserConfigRoundTrip : public ::testing::TestWithParam<QLocale> {};

// Nearly every setting is moved away from its default, so a field that is not written or not read
// shows up as a difference.
TEST_P(UserConfigRoundTrip, WrittenAndReadBackGivesTheSameSettings) {
    LocaleGuard guard(GetParam());
    QTemporaryDir dir;
    UserConfig out = freshConfig();
    AppSettings& s = out.settings;
    s.executeCount = 41;
    s.serialLog = true;
    s.recordSuffix = "_line 2";
    s.timeout = 7;
    s.delay = 250;
    s.retry = 5;
    s.autoLoad = true;
    s.font = SharedFont{"Noto Sans Mono CJK", 9.75, true, false, true};
    s.calibRange = 60;
    s.factoryAutoCal = 2.5f;
    s.graphColor = 0x00FF8040;
    s.gasLocked[0] = true;
    s.convFactor = 0.125f;
    s.changedGas[2][5] =
        ChangedGasEntry{true, "NH3", true, "ppm", 100, 0.5f, 1, 25, 50, -101, 12.5f, 0, 35, 0};
    s.calUnitOnWait = 30;
    s.calSpanOnWait = 60;
    s.calSpanOffWait = 20;
    s.printWidth = {2.5f, 7};
    s.completelyView = false;
    s.trendBefore = -10;
    s.trendAfter = 99;
    s.password = "Secret 99";
    s.fleetDatabase = "postgresql://fleet:pw@db.local:5433/fleet?host=/run/pg";
    out.defaults.setCalLimit(180);
    out.defaults.setFlowValue(140);
    out.defaults.setUseUserPassword(1);
    out.defaults.setWarning(0, 0.25f);
    // The window placement is compared on its own, because in.settings does not hold it.
    out.window = {2, 12000, 9000};
    ASSERT_TRUE(WriteUserConfig(out, dir.path()));

    UserConfig in = freshConfig();
    const ConfigReadStatus status = ReadUserConfig(in, dir.path());
    EXPECT_TRUE(status.found);
    EXPECT_TRUE(status.complete());

    AppSettings expected = s;
    expected.executeCount = 42;                 // the file counts completed runs
    EXPECT_FLOAT_EQ(in.defaults.Stel(0), -101); // the template's -1 comes back as the no-value marker
    EXPECT_EQ(in.settings, expected);
    EXPECT_EQ(in.window, out.window);
    // The properties are looked up by name in clsInstrument's property table, so a name missing
    // from the table fails with that name in the message.
    for (const char* name :
         {"CalLimit",     "LcdBackLight", "AlarmMode", "Intervals", "DispCalLimit", "CalCheck",
          "LogOverWrite", "FlowValue",    "AlarmO2",   "AutoZero",  "DemandZero",   "UseUserPassword",
          "GasName",      "GasEnabled",   "GasPoint",  "GasUnit",   "Warning",      "Alarm",
          "GasDesit",     "GasFullScale", "AutoCalib"}) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->get(in.defaults, 0), p->get(out.defaults, 0)) << name;
    }
    // Twa behaves like Stel: the -1 written from the template is read back as -101, which is why
    // Stel and Twa are left out of the loop above.
    EXPECT_FLOAT_EQ(out.defaults.Twa(0), -1);
    EXPECT_FLOAT_EQ(in.defaults.Twa(0), -101);
}

// The parameter name is the locale name with underscores removed, so xx_YY becomes xxYY.
INSTANTIATE_TEST_SUITE_P(Locales, UserConfigRoundTrip, ::testing::Values(EnglishLocale(), GermanLocale()),
                         [](const auto& info) { return info.param.name().replace('_', "").toStdString(); });

// The German locale shows that numbers are written with a decimal comma, and the fixed clock makes
// the "Last update" header line predictable.
TEST(UserConfigFile, LayoutAndNumberFormat) {
    LocaleGuard guard(GermanLocale());
    SetClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    QTemporaryDir dir;
    UserConfig c = freshConfig();
    // Six decimals go in; the file keeps four, rounded, as "9,1235".
    c.settings.font.size = 9.123456;
    // A delay of zero is not written as 0: the file gets 300.
    c.settings.delay = 0;
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    // The clock is reset at once, so later tests use the real time.
    SetClock({});
    const QByteArray file = ReadAll(UserConfigPath(dir.path()));
    const QStringList lines = QString::fromUtf8(file).split("\r\n");
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{";", ";            KM-17 Data logger program",
                           ";      Last update = " + FormatGeneralDate(ToDateTime(2024, 5, 6, 7, 8, 9))}));
    EXPECT_EQ(lines.at(8), "");
    EXPECT_EQ(lines.at(9), "Execute Count\t1");
    EXPECT_TRUE(lines.contains("Delay\t300"));
    EXPECT_TRUE(lines.contains("Font\t''\t9,1235\tFalse\tFalse\tFalse"));
    // The gas enabled flag is written as "TRUE" while the other flags use "False", so both
    // spellings are pinned here.
    EXPECT_TRUE(
        lines.contains("Gas Inst\t1\t'CH4'\tTRUE\tFalse\t0\t'%LEL'\t10\t50\t-1\t-1\t1\t100\t50\t50\t65535"));
    EXPECT_TRUE(
        lines.contains("ChgGas\t1\t4\t'CH4'\tTRUE\tFalse\t2\t'VOL%'\t0,5\t2,5\t-101\t-101\t0,05\t5\t2,5"));
    EXPECT_TRUE(lines.contains("Conv Param\t0,05\tFalse"));
    EXPECT_TRUE(lines.contains("KM-17\t" + ScramblePassword(ScramblePassword("8264"))));
    // The count fixes how many changed-gas lines the file holds.
    EXPECT_EQ(file.count("ChgGas\t"), 64);
    EXPECT_FALSE(file.contains("ChgGas\t5\t")); // group 5 and entry 17 are never written
    EXPECT_FALSE(file.contains("\t17\t'"));
    // The whole key order is fixed, and keys such as LIMITDAYS that are only read are not written.
    EXPECT_EQ(dataKeys(file), (QStringList{"Execute Count",
                                           "Serial Log File",
                                           "Factory Record Suffix",
                                           "IrCOMM Num",
                                           "COMM Settings",
                                           "Timeout",
                                           "Delay",
                                           "Retry",
                                           "Auto Load Mode",
                                           "Font",
                                           "Graph Color",
                                           "Calib. Range",
                                           "DefaultValue1",
                                           "DefaultValue2",
                                           "Gas Inst",
                                           "Conv Param",
                                           "ChgGas",
                                           "CalUnitOnWait",
                                           "CalSpanOnWait",
                                           "CalSpanOffWait",
                                           "Data Select",
                                           "Size Values",
                                           "Prt Width",
                                           "Completely View",
                                           "Trend Search",
                                           "KM-17"}));
}

TEST(UserConfigRead, SingleLineFiles) {
    QTemporaryDir dir;
    const UserConfig defaults = freshConfig();
    struct Case {
        const char* line;
        std::function<void(AppSettings&, WindowPlacement&)> expect;
    };
    // The keys match without regard to case; a bad Timeout keeps the default, while a bad Delay
    // becomes 100 instead.
    const Case cases[] = {
        {"Timeout\t7", [](AppSettings& s, WindowPlacement&) { s.timeout = 7; }},
        {"timeout\t7", [](AppSettings& s, WindowPlacement&) { s.timeout = 7; }},
        {"Timeout\tabc", [](AppSettings&, WindowPlacement&) {}},
        {"Delay\tabc", [](AppSettings& s, WindowPlacement&) { s.delay = 100; }},
        {"Size Values\t1\t9000\t7000",
         [](AppSettings&, WindowPlacement& w) {
             // A window state of 1 in the file is read as 0.
             w = {0, 9000, 7000};
         }},
        {"Size Values\t2\tx\t7000",
         [](AppSettings&, WindowPlacement& w) {
             // A width that is not a number falls back to 7680, while state and height are still
             // taken.
             w = {2, 7680, 7000};
         }},
        {"LIMITDAYS\t14", [](AppSettings& s, WindowPlacement&) { s.limitDays = 14; }},
        {"Calib. Range\t62.5", [](AppSettings& s, WindowPlacement&) { s.calibRange = 62; }},
        {"Conv Param\t0.3\tTrue", [](AppSettings& s, WindowPlacement&) { s.convFactor = 0.3f; }},
        {"Serial Log File\ton", [](AppSettings& s, WindowPlacement&) { s.serialLog = true; }},
        {"Font\t'Arial'", [](AppSettings& s, WindowPlacement&) { s.font.name = "Arial"; }},
        {"Unknown Key\t1", [](AppSettings&, WindowPlacement&) {}},
        {"Timeout", [](AppSettings&, WindowPlacement&) {}},
        {"; Timeout\t7", [](AppSettings&, WindowPlacement&) {}},
        {"ChgGas\t2\t3\t'NO2'\tTRUE\tTrue\t1\t'ppm'\t1\t2\t-1\t-1\t0.1\t20\t5",
         [](AppSettings& s, WindowPlacement&) {
             // The -1 values in the line become -101 in the settings.
             s.changedGas[1][2] =
                 ChangedGasEntry{true, "NO2", true, "ppm", 20, 0.1f, 1, 1, 2, -101, -101, 0, 5, 0};
         }},
    };
    // All cases share one folder; each readLines call overwrites the file, so no case sees an
    // earlier one.
    for (const Case& c : cases) {
        const UserConfig got = readLines(dir.path(), QByteArray(c.line) + "\r\n");
        UserConfig want = defaults;
        c.expect(want.settings, want.window);
        EXPECT_EQ(got.settings, want.settings) << c.line;
        EXPECT_EQ(got.window, want.window) << c.line;
    }
}

TEST(UserConfigRead, DecimalCommaFontSize) {
    LocaleGuard guard(GermanLocale());
    QTemporaryDir dir;
    // Under the German locale a font size is read with either separator; the line also ends in a
    // bare LF and the name has no quotes.
    EXPECT_DOUBLE_EQ(readLines(dir.path(), "Font\tArial\t9.75\n").settings.font.size, 9.75);
    EXPECT_DOUBLE_EQ(readLines(dir.path(), "Font\tArial\t9,75\n").settings.font.size, 9.75);
}

TEST(UserConfigRead, ShortLineDoesNotReuseFieldsOfAnEarlierLine) {
    QTemporaryDir dir;
    const UserConfig c = readLines(dir.path(), "Font\t'Wide Font'\t12\tTrue\tTrue\tTrue\nFont\t'Narrow'\n");
    // A later Font line with only a name resets size and style to 9 and false rather than keeping
    // the 12 and True values of the line before.
    EXPECT_EQ(c.settings.font, (SharedFont{"Narrow", 9, false, false, false}));
}

// Each bad line is put in as the third line, between two good lines before it and five after it,
// so a reader that stops or goes out of step would change the later values.
TEST(UserConfigRead, BadLineIsSkippedAloneAndReadingGoesOn) {
    QTemporaryDir dir;
    const QByteArray before = "Timeout\t7\r\nRetry\t5\r\n";
    const QByteArray after = "Factory Record Suffix\t_B\r\n"
                             "Font\t'Wide Font'\t12\tTrue\tFalse\tFalse\r\n"
                             "DefaultValue1\t180\t30\t1\t5\t0\t0\r\n"
                             "ChgGas\t2\t3\t'NO2'\tTRUE\tTrue\t1\t'ppm'\t1\t2\t-1\t-1\t0.1\t20\t5\r\n"
                             "Size Values\t0\t9000\t7000\r\n";
    const char* badLines[] = {
        "Timeout\t40000", // beyond 16 bits
        "Timeout\t6554",  // beyond the option's range
        "Timeout\t0",
        "Retry\t32767",
        "Retry\t-3",
        "Execute Count\t99999999999", // beyond 32 bits
        "Calib. Range\t1e12",
        "Prt Width\t1e39\t1",                                                      // beyond the float range
        "Trend Search\t1\t40000",                                                  // second field bad
        "Gas Inst\t2\t'CO'\tTRUE\tFalse\t0\t'ppm'\t1\t2\t3\t4\t1\t500\t80\t80\t0", // only gas 1 exists
        "Gas Inst\t1\t'CO'\tTRUE\tFalse\t99999\t'ppm'\t1\t2\t3\t4\t1\t500\t80\t80\t0",
        "ChgGas\t6\t1\t'X'\tTRUE\tFalse\t0\t'ppm'\t1\t2\t3\t4\t1\t5\t1",    // group 6
        "ChgGas\t1\t18\t'X'\tTRUE\tFalse\t0\t'ppm'\t1\t2\t3\t4\t1\t5\t1",   // entry 18
        "ChgGas\t1\t1\t'X'\tTRUE\tFalse\t0\t'ppm'\t1\t2\t3\t1e40\t1\t5\t1", // last fields bad
    };
    // The same lines without the bad one give the result that every case is compared with.
    UserConfig expected = readLines(dir.path(), before + after);
    // Shows that the lines after the gap were read at all; otherwise the comparisons below would
    // prove nothing.
    ASSERT_EQ(expected.settings.recordSuffix, "_B");
    for (const char* bad : badLines) {
        ConfigReadStatus status;
        const UserConfig got = readLines(dir.path(), before + bad + "\r\n" + after, &status);
        // Exactly one line is skipped, it is counted from one, and it is reported with its exact
        // text and a non-empty reason.
        ASSERT_EQ(status.skipped.size(), 1) << bad;
        EXPECT_EQ(status.skipped[0].line, 3) << bad;
        EXPECT_EQ(status.skipped[0].text, QString::fromUtf8(bad));
        EXPECT_FALSE(status.skipped[0].reason.isEmpty()) << bad;
        EXPECT_TRUE(got.fileHadUnreadableLines) << bad;
        // The bad line changed nothing, every other line was taken.
        EXPECT_EQ(got.settings, expected.settings) << bad;
        EXPECT_EQ(got.window, expected.window) << bad;
        EXPECT_EQ(got.defaults.GasName(0), expected.defaults.GasName(0)) << bad;
        EXPECT_EQ(got.defaults.GasPoint(0), expected.defaults.GasPoint(0)) << bad;
        // 180 comes from the DefaultValue1 line, so that line was still read after the bad one.
        EXPECT_EQ(got.defaults.CalLimit(), 180) << bad;
    }
    EXPECT_FALSE(expected.fileHadUnreadableLines);
}

TEST(UserConfigRead, LinkTuningWithinTheCommandLineBounds) {
    QTemporaryDir dir;
    // Timeout is accepted from 1 to 3000 and Retry from 1 to 1000; one step above either limit
    // keeps the default of 3.
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"Timeout\t1\r\nRetry\t1\r\n", {1, 1}},
        {"Timeout\t3000\r\nRetry\t1000\r\n", {3000, 1000}},
        {"Timeout\t3001\r\nRetry\t1001\r\n", {3, 3}},
    };
    for (const auto& [lines, want] : cases) {
        const UserConfig c = readLines(dir.path(), lines);
        EXPECT_EQ(std::pair(int(c.settings.timeout), int(c.settings.retry)), want) << lines;
    }
}

// Before the rewrite, a file that had a skipped line is copied byte for byte to the backup path.
// The rewrite drops that line, so reading the new file is complete and still gives suffix _A.
TEST(UserConfigFile, FileWithUnreadableLinesIsKeptBeforeTheRewrite) {
    QTemporaryDir dir;
    const QByteArray original = "Timeout\t40000\r\nFactory Record Suffix\t_A\r\n";
    UserConfig c = readLines(dir.path(), original);
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    EXPECT_EQ(ReadAll(UserConfigBackupPath(dir.path())), original);
    UserConfig back = freshConfig();
    EXPECT_TRUE(ReadUserConfig(back, dir.path()).complete());
    EXPECT_EQ(back.settings.recordSuffix, "_A");

    // A clean file leaves the backup of the earlier one alone.
    ASSERT_TRUE(WriteUserConfig(back, dir.path()));
    // Writing a configuration read from a clean file must not replace the earlier backup.
    EXPECT_EQ(ReadAll(UserConfigBackupPath(dir.path())), original);

    // No backup, no rewrite: the user's file must survive.
    QTemporaryDir full;
    // The skipped Retry line requires a backup of roughly 4000 bytes, which the 1000-byte limit
    // prevents, so the write is refused and the file stays as it was.
    const QByteArray big = "Retry\t0\r\n; " + QByteArray(4000, 'x') + "\r\n";
    UserConfig d = readLines(full.path(), big);
    bool written = true;
    {
        FileSizeLimit limit(1000);
        written = WriteUserConfig(d, full.path());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(UserConfigPath(full.path())), big);
}

// The fixture checks keys written by hand, including LIMITDAYS, a bold font, and gas values with
// Stel read back as -101 and Twa as 25.
TEST(UserConfigRead, HandEditedFixture) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(FixturePath("hand_edited.ini"), UserConfigPath(dir.path())));
    UserConfig c = freshConfig();
    EXPECT_TRUE(ReadUserConfig(c, dir.path()).complete());
    EXPECT_EQ(c.settings.timeout, 5);
    EXPECT_EQ(c.settings.limitDays, 30);
    EXPECT_EQ(c.settings.font.name, "DejaVu Sans");
    EXPECT_TRUE(c.settings.font.bold);
    EXPECT_EQ(c.settings.password, "8264");
    EXPECT_EQ(c.defaults.GasName(0), "CO");
    EXPECT_FLOAT_EQ(c.defaults.Stel(0), -101);
    EXPECT_FLOAT_EQ(c.defaults.Twa(0), 25);

    // The hand-added LIMITDAYS is gone once the program rewrites the file.
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    // The check uses toUpper, so the key must be gone in any spelling of its case.
    EXPECT_FALSE(ReadAll(UserConfigPath(dir.path())).toUpper().contains("LIMITDAYS"));
}

TEST(UserConfigRead, DamagedFilesNeverCrash) {
    QTemporaryDir dir;
    QByteArray binary;
    // The bytes are computed from their index, so the same binary content is read on every run.
    for (int i = 0; i < 20000; ++i)
        binary.append(char((i * 7919) % 256));
    QByteArray manyFields = "Trend Search";
    for (int i = 0; i < 400; ++i)
        manyFields += "\t1";
    // The cases are binary noise, 400 fields on one line, a quote that is never closed, control
    // bytes after the password key, and lines made only of tabs; each must be found and read
    // without an exception.
    for (const QByteArray& content : {binary, manyFields, QByteArray("Font\t'unterminated\t9\n"),
                                      QByteArray("KM-17\t\x01\x02\x03\n"), QByteArray("\t\t\t\n\n")}) {
        ConfigReadStatus status;
        EXPECT_NO_THROW(readLines(dir.path(), content, &status));
        EXPECT_TRUE(status.found);
    }
}

TEST(UserConfigFile, FirstRunCountsOneRun) {
    QTemporaryDir dir;
    UserConfig c = freshConfig();
    // With no file, found is false and the settings stay exactly as freshConfig made them.
    EXPECT_FALSE(ReadUserConfig(c, dir.path()).found);
    EXPECT_EQ(c.settings, freshConfig().settings);
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    // Writing does not change the count in memory; only the value written to the file is one
    // higher.
    EXPECT_EQ(c.settings.executeCount, 0); // only the written value is one higher
    UserConfig next = freshConfig();
    ReadUserConfig(next, dir.path());
    EXPECT_EQ(next.settings.executeCount, 1);

    // A count at the top of its range stays readable.
    c.settings.executeCount = std::numeric_limits<qint32>::max();
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    EXPECT_TRUE(ReadUserConfig(next, dir.path()).complete());
    EXPECT_EQ(next.settings.executeCount, std::numeric_limits<qint32>::max());
}

TEST(UserConfigFile, FailedWriteKeepsThePreviousFile) {
    QTemporaryDir dir;
    UserConfig c = freshConfig();
    c.settings.timeout = 9;
    ASSERT_TRUE(WriteUserConfig(c, dir.path()));
    const QByteArray before = ReadAll(UserConfigPath(dir.path()));

    // A full disk: no file may grow beyond 100 bytes while the new configuration is written.
    c.settings.timeout = 4;
    bool written = true;
    {
        FileSizeLimit full(100);
        written = WriteUserConfig(c, dir.path());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(UserConfigPath(dir.path())), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{UserConfigFileName});

    // A folder that cannot exist because its path runs through a regular file.
    ASSERT_TRUE(WriteAll(dir.filePath("plain"), "x"));
    EXPECT_FALSE(WriteUserConfig(c, dir.filePath("plain/sub")));
    UserConfig back = freshConfig();
    ReadUserConfig(back, dir.path());
    EXPECT_EQ(back.settings.timeout, 9);
}
