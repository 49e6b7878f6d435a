/*
 * Tests the settings record, a CSV log to which WriteSettingsRecord appends one row per action,
 * writing the header first when the file is new. The file is KM17_Setting plus a suffix and .csv
 * in a given folder; the separator and decimal mark follow the default locale, and times come from
 * SetClock, which FixedClock pins. SettingsRecordHeader and SettingsRecordRow give the same column
 * count, with texts chosen from the record's codes and model, and a write that fails shows one
 * message and leaves the file as it was.
 */
#include "records/settings_record.h"

#include "model/datetime.h"
#include "model/instrument.h"
#include "model/text_table.h"
#include "records_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every PC time is 2024/05/06 12:00:00 while it lives; the destructor hands SetClock an empty
// function.
class FixedClock {
public:
    FixedClock() {
        SetClock([] { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); });
    }
    ~FixedClock() { SetClock({}); }
};

// A KN record with its first gas enabled and a value in every gas column.
clsInstrument recordWithGas() {
    clsInstrument r;
    r.setModelTyp("KN");
    r.setSpecNo("SPEC");
    r.setSerialNo("SN9");
    r.setRomNumber(123);
    r.setSUM("ABCD");
    // An offset of 1.5 days puts the instrument time at 2024/05/05 00:00:00, 36 hours before the
    // fixed PC time.
    r.setSysDateOffset(1.5);
    r.setAlarmMode(2);
    r.setAlarmO2(2);
    r.setCalCheck(7);
    r.setBumpCheck(1);
    r.setDispCalLimit(1);
    r.setGasName(0, "O2");
    r.setGasEnabled(0, true);
    r.setGasPoint(0, 1);
    r.setWarning(0, 19.5f);
    r.setAlarm(0, 18);
    // STEL -101 and TWA -107 both come out as '*****'.
    r.setStel(0, -101);
    r.setTwa(0, -107);
    // 0.25 shows with one decimal in five places, as '  0.3'.
    r.setAutoCalib(0, 0.25f);
    r.setCalibDate(0, ToDateTime(2024, 1, 2, 3, 4, 5));
    r.setCalibBefore(0, 20.04f);
    r.setCalibAfter(0, 20.9f);
    r.setBumpDates(0, ToDateTime(2024, 2, 3));
    r.setBumpResult(0, 1);
    r.setBumpConcentration(0, 18);
    r.setSZ(0, 0.5f);
    r.setS1(0, 1234.75f);
    r.setJH("0000000000");
    r.setSE(30);
    return r;
}

// Rows of the file, split by the separator (no field of these records is quoted).
QList<QStringList> rows(const QString& path, const QString& sep) {
    QList<QStringList> out;
    for (const QString& line : QString::fromUtf8(ReadAll(path)).split('\n', Qt::SkipEmptyParts))
        out << line.split(sep);
    return out;
}

} // namespace

// Two writes give the header plus two rows, and every row, header included, has
// SettingsRecordColumns fields; action code 0 writes 'Read' and code 2 writes 'WriteID'.
TEST(SettingsRecord, ColumnsUnderBothSeparators) {
    FixedClock clock;
    struct Case {
        QLocale locale;
        const char* sep;
        const char* zero;
        const char* span;
    };
    for (const Case& c :
         {Case{EnglishLocale(), ",", "0.5", "1234.75"}, Case{GermanLocale(), ";", "0,5", "1234,75"}}) {
        // Separator and decimal mark follow the default locale: ',' and '.' in English, ';' and
        // ',' in German.
        LocaleGuard guard(c.locale);
        RecordingMessages messages;
        QTemporaryDir dir;
        EXPECT_EQ(SettingsRecordSeparator(), c.sep);
        ASSERT_TRUE(WriteSettingsRecord(recordWithGas(), 0, "", dir.path()));
        ASSERT_TRUE(WriteSettingsRecord(recordWithGas(), 2, "", dir.path()));
        // Both writes go to KM17_Setting.csv because the suffix is empty.
        const auto all = rows(dir.filePath("KM17_Setting.csv"), c.sep);
        ASSERT_EQ(all.size(), 3);
        for (const QStringList& row : all)
            EXPECT_EQ(row.size(), SettingsRecordColumns);
        EXPECT_EQ(all[0][0], "Action");
        const QStringList& row = all[1];
        // ROM 123 is zero-padded to five digits.
        EXPECT_EQ(row.mid(0, 8), (QStringList{"Read", "2024/05/06 12:00:00", "2024/05/05 00:00:00", "KN",
                                              "SPEC", "SN9", "00123", "ABCD"}));
        // Code texts: AlarmMode 2 is 'Latch + Reset', DispCalLimit 1 is 'ON', AlarmO2 2 is 'H-HH'
        // and BumpCheck 1 is 'Can't use'.
        EXPECT_EQ(row[10], "Latch + Reset");
        EXPECT_EQ(row[13], "ON");
        EXPECT_EQ(row[14], "7"); // a code without a text keeps its column
        EXPECT_EQ(row[17], "H-HH");
        EXPECT_EQ(row[33], "Can't use");
        // Gas limits and readings take five characters with one decimal, so CalibBefore 20.04
        // shows as ' 20.0', while ZERO and SPAN are plain numbers in the locale's decimal mark.
        EXPECT_EQ(row.mid(38, 14),
                  (QStringList{"O2", " 19.5", " 18.0", "*****", "*****", "  0.3", "2024/01/02 03:04:05",
                               " 20.0", " 20.9", "2024/02/03 00:00:00", "  1.0", " 18.0", c.zero, c.span}));
        // TWA/A-1H shows '-' for a KN record.
        EXPECT_EQ(row[53], "-");
        EXPECT_EQ(all[2][0], "WriteID");
        EXPECT_TRUE(messages.texts.isEmpty());
    }
}

// The header has exactly SettingsRecordColumns texts in this order, and rows use the same
// positions.
TEST(SettingsRecord, HeaderTexts) {
    const QStringList header = SettingsRecordHeader();
    ASSERT_EQ(header.size(), SettingsRecordColumns);
    EXPECT_EQ(header, (QStringList{"Action",
                                   "PC Date/Time",
                                   "17-Series Date/Time",
                                   "Type",
                                   "Spec No",
                                   "Serial No.",
                                   "ROM",
                                   "SUM",
                                   "Station ID",
                                   "User ID",
                                   "Alarm pattern(1st)",
                                   "Alarm pattern(2nd)",
                                   "Cal.Interval(Days)",
                                   "Cal.Limit Display",
                                   "Cal.Limit Check",
                                   "Interval Trend Time (Sec)",
                                   "Logger Over Write",
                                   "OXY Alarm type",
                                   "LCD Backlight Time(1-255sec)",
                                   "Auto Stop Time(sec)",
                                   "Reset Time (sec)",
                                   "Buzzer Volume Selection",
                                   "Auto Zero Adjustment",
                                   "Zero Adjustment on demand",
                                   "Maximum Span",
                                   "Bump Fail Behavior",
                                   "Sensor use start day",
                                   "Power Off Password Protection",
                                   "Enable User Password",
                                   "User Password",
                                   "Bump Test Function",
                                   "Bump Test Time Limit(0-30days)",
                                   "Bump Test Limit Display",
                                   "Bump Test Limit Check",
                                   "Bump Test Time(5-90sec)",
                                   "Bump Test Threshold(10-50%)",
                                   "Calibration Time(60-120sec) after Bump Test Failed",
                                   "Calibration after Bump Test Failed",
                                   "Gas",
                                   "Warning",
                                   "Alarm",
                                   "STEL",
                                   "TWA",
                                   "Auto Cal.",
                                   "Last Calibration Date",
                                   "Before Last Calibration",
                                   "After Last Calibration",
                                   "Last Bump Test Date",
                                   "Last Bump Test Result",
                                   "Last Bump Test Concentration",
                                   "ZERO",
                                   "SPAN",
                                   "Confirmation Lamp",
                                   "TWA/A-1H",
                                   "Auto Awakening",
                                   "Awakening Date Time",
                                   "One Touch Cal. Time(0-120sec)"}));
}

// In Japanese every column whose heading has a text in the table is in Japanese; only headings
// without one stay English.
TEST(SettingsRecord, JapaneseHeaderUsesEveryTableText) {
    // The language is set back to English before any assertion, so a failing check cannot leave
    // Japanese texts for later tests.
    SetTextLanguage(QStringLiteral("JP"));
    const QStringList header = SettingsRecordHeader();
    SetTextLanguage(QString());
    const QStringList english = SettingsRecordHeader();
    ASSERT_EQ(header.size(), english.size());
    EXPECT_EQ(header[1], QStringLiteral("PC 日時"));
    EXPECT_EQ(header[4], QStringLiteral("仕様番号"));
    const QStringList untranslated{"Action",
                                   "Type",
                                   "ROM",
                                   "SUM",
                                   "Last Calibration Date",
                                   "Before Last Calibration",
                                   "After Last Calibration",
                                   "Last Bump Test Date",
                                   "Last Bump Test Result",
                                   "Last Bump Test Concentration",
                                   "ZERO",
                                   "SPAN",
                                   "STEL",
                                   "TWA",
                                   "TWA/A-1H"};
    for (int i = 0; i < header.size(); ++i) {
        if (!untranslated.contains(english[i])) {
            EXPECT_NE(header[i], english[i]) << i << " " << english[i].toStdString();
        }
    }
}

// A fresh KR record has no enabled gas, so all 14 gas columns read '-----' and no other column
// does; action 1 writes 'Write', the oxygen alarm column is '-' outside KN, and AK 1 shows 'A-1H'.
TEST(SettingsRecord, DisabledGasAndModelColumns) {
    clsInstrument r;
    r.setModelTyp("KR");
    r.setAK(1);
    const QStringList row = SettingsRecordRow(r, 1);
    ASSERT_EQ(row.size(), SettingsRecordColumns);
    EXPECT_EQ(row[0], "Write");
    EXPECT_EQ(row.mid(38, 14), QStringList(14, "-----").toList());
    EXPECT_EQ(row.count("-----"), 14);
    EXPECT_EQ(row[17], "-");
    EXPECT_EQ(row[53], "A-1H");
}

TEST(SettingsRecord, SuffixDeletedFileAndTextsWithTheSeparator) {
    LocaleGuard guard(EnglishLocale());
    QTemporaryDir dir;
    clsInstrument r = recordWithGas();
    r.setUserID("Plant 3, line \"B\"");
    const QString path = dir.filePath("KM17_Setting_x.csv");
    // Slashes are dropped from the suffix, so '/../_x' stays inside the folder as
    // KM17_Setting.._x.csv.
    EXPECT_EQ(SettingsRecordPath("_x", dir.path()), path);
    EXPECT_EQ(SettingsRecordPath("/../_x", dir.path()), dir.filePath("KM17_Setting.._x.csv"));
    ASSERT_TRUE(WriteSettingsRecord(r, 0, "_x", dir.path()));
    const QString line = QString::fromUtf8(ReadAll(path)).split('\n').at(1);
    // A text holding the separator is quoted, with its own quotes doubled, as CSV requires.
    EXPECT_TRUE(line.contains(",\"Plant 3, line \"\"B\"\"\",")) << line.toStdString();

    // Once the file is removed, the next write starts a new one with the header before the row.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(WriteSettingsRecord(r, 1, "_x", dir.path()));
    const QStringList lines = QString::fromUtf8(ReadAll(path)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Action,PC Date/Time,"));
    EXPECT_TRUE(lines[1].startsWith("Write,"));
}

// A plain file given as the folder cannot hold the record: the write fails, shows one message and
// leaves the plain file untouched.
TEST(SettingsRecord, WriteErrorIsShownAndNothingIsWritten) {
    QTemporaryDir dir;
    RecordingMessages messages;
    ASSERT_TRUE(WriteAll(dir.filePath("plain"), "x"));
    EXPECT_FALSE(WriteSettingsRecord(recordWithGas(), 0, "", dir.filePath("plain")));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_FALSE(messages.texts[0].isEmpty());
    EXPECT_EQ(ReadAll(dir.filePath("plain")), "x");

    // A full disk: the row that does not fit is not left half written.
    ASSERT_TRUE(WriteSettingsRecord(recordWithGas(), 0, "", dir.path()));
    const QByteArray before = ReadAll(dir.filePath("KM17_Setting.csv"));
    {
        // The limit is 20 bytes past the current size, less than a row needs, so the append fails
        // and the file keeps its earlier bytes.
        FileSizeLimit full(before.size() + 20);
        EXPECT_FALSE(WriteSettingsRecord(recordWithGas(), 1, "", dir.path()));
    }
    EXPECT_EQ(ReadAll(dir.filePath("KM17_Setting.csv")), before);
    EXPECT_EQ(messages.texts.size(), 2);
    {
        // With a 20-byte limit even the header of a new file does not fit, and no file is left
        // behind.
        FileSizeLimit full(20);
        EXPECT_FALSE(WriteSettingsRecord(recordWithGas(), 1, "_new", dir.path()));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("KM17_Setting_new.csv")));
    EXPECT_EQ(messages.texts.size(), 3);

    // A folder in the place of the file.
    EXPECT_FALSE(WriteSettingsRecord(recordWithGas(), 0, "", dir.filePath("sub")));
    // A write to the missing folder 'sub' has just failed; now a folder stands where the file
    // should be, and that write fails too, each failure adding one message for five in all.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub/KM17_Setting.csv"));
    EXPECT_FALSE(WriteSettingsRecord(recordWithGas(), 0, "", dir.filePath("sub")));
    EXPECT_EQ(messages.texts.size(), 5);
}
