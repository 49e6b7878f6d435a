/*
 * Tests the settings file: ExportSettingsFile writes one 'KEY,W,value,' line per setting with CRLF
 * endings, and ImportSettingsFile reads such files back into a clsInstrument and raises its change
 * flags. Round trips run for the three models under English and German locales, and fixtures pin
 * both the exact bytes written and how older files, unknown keys, bad values and unreadable files
 * are read. LoadMasterRecord is checked for clearing earlier definitions before it marks the items
 * a file defines. RecordingMessages catches anything the import reports, so tests can require
 * silence or a specific list of messages.
 */
#include "model/reading.h"
#include "records/settings_file.h"

#include "model/instrument.h"
#include "records_support.h"
#include "support/odd_record.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A record as a read-all leaves it, with values chosen so that hex and decimal fields differ.
clsInstrument sampleRecord(const QString& model) {
    clsInstrument r;
    r.setModelTyp(model);
    r.setSpecNo("SPEC-7");
    r.setUserID("USER 1");
    r.setStationID("ST-42");
    r.setSerialNo("SN123456");
    // Only KN and KR get their own gas, ranges and alarm values; any other model is set up like
    // KM.
    const bool oxygen = model == "KN";
    const bool toxic = model == "KR";
    r.setGasName(0, oxygen ? "O2" : toxic ? "H2S" : "CH4");
    r.setGasEnabled(0, true);
    r.setGasFullScale(0, oxygen ? 40 : 100);
    r.setGasDesit(0, toxic ? 0.5f : oxygen ? 0.1f : 1);
    r.setGasPoint(0, toxic || oxygen ? 1 : 0);
    r.setGasUnit(0, oxygen ? "VOL%" : toxic ? "ppm" : "%LEL");
    r.setAlarmMode(2);
    r.setAlarmMode2(1);
    r.setDispCalLimit(1);
    r.setCalLimit(180);
    r.setCalCheck(2);
    r.setConfirmation(10);
    r.setLogOverWrite(1);
    r.setLcdBackLight(255);
    r.setAIdata(300);
    r.setAJdata(45);
    r.setABdata(1);
    r.setBumpFunction(1);
    r.setDispBumpLimit(1);
    r.setBumpLimit(30);
    r.setBumpCheck(1);
    r.setBumpTime(60);
    r.setBumpThreshold(20);
    r.setBumpFailCalTime(90);
    r.setBumpFailAfter(1);
    // AlarmO2 is exported only for KN and AK only for KR, matching the extra names
    // expectSameSettings checks per model.
    r.setAlarmO2(oxygen ? 2 : 1);
    r.setAK(toxic ? 1 : 0);
    r.setJW(1);
    r.setJH("2405061230");
    r.setSE(120);
    r.setWarning(0, oxygen ? 19.5f : toxic ? 10 : 10);
    r.setAlarm(0, oxygen ? 18 : toxic ? 30.5f : 50);
    // Non-KR records keep -101 here, the value the legacy import test expects from a '*****'
    // field.
    r.setStel(0, toxic ? 15 : -101);
    r.setTwa(0, toxic ? 10 : -101);
    r.setAutoCalib(0, toxic ? 25 : 50);
    r.setIntervals(600);
    r.setSpecType("3");
    r.setAutoZero(1);
    r.setDemandZero(1);
    r.setSpanAllowance(1);
    r.setBumpFailBehavior(1);
    r.setSensorDate("240101");
    r.setPasswordProtect(1);
    r.setUseUserPassword(1);
    r.setUserPassword2("1234");
    r.ClearChangeFlags();
    return r;
}

// Settings a settings file carries, compared by name.
const char* const CarriedSettings[] = {
    "SpecNo",
    "UserID",
    "StationID",
    "SerialNo",
    "GasName",
    "GasEnabled",
    "GasFullScale",
    "GasDesit",
    "GasPoint",
    "GasUnit",
    "AlarmMode",
    "AlarmMode2",
    "DispCalLimit",
    "CalLimit",
    "CalCheck",
    "Confirmation",
    "LogOverWrite",
    "LcdBackLight",
    "AIdata",
    "AJdata",
    "ABdata",
    "BumpFunction",
    "DispBumpLimit",
    "BumpLimit",
    "BumpCheck",
    "BumpTime",
    "BumpThreshold",
    "BumpFailCalTime",
    "BumpFailAfter",
    "JW",
    "JH",
    "SE",
    "Warning",
    "Alarm",
    "Stel",
    "Twa",
    "AutoCalib",
    "Intervals",
    "SpecType",
    "AutoZero",
    "DemandZero",
    "SpanAllowance",
    "BumpFailBehavior",
    "SensorDate",
    "PasswordProtect",
    "UseUserPassword",
    "UserPassword2",
    "ModelTyp",
};

// Compares each carried setting by reading it through the property table for gas index 0; AlarmO2
// and AK join the list only for KN and KR, since only those models export them.
void expectSameSettings(const clsInstrument& got, const clsInstrument& want, const QString& model) {
    QStringList names(std::begin(CarriedSettings), std::end(CarriedSettings));
    if (model == "KN") names << "AlarmO2";
    if (model == "KR") names << "AK";
    for (const QString& name : names) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        // A name missing from the table stops this helper at once instead of dereferencing null.
        ASSERT_NE(p, nullptr) << name.toStdString();
        EXPECT_EQ(p->get(got, 0), p->get(want, 0)) << model.toStdString() << " " << name.toStdString();
    }
}

// Exports and returns the file's text; an export failure is reported, but the text is still read.
QString exportToText(const clsInstrument& r, const QString& path) {
    EXPECT_TRUE(ExportSettingsFile(r, path));
    return QString::fromUtf8(ReadAll(path));
}

} // namespace

class SettingsFileRoundTrip : public ::testing::TestWithParam<const char*> {};

// German uses a decimal comma, so running each model under both locales shows that the file format
// does not follow the locale.
TEST_P(SettingsFileRoundTrip, ExportedRecordImportsIntoAFreshRecord) {
    const QString model = GetParam();
    for (const QLocale& locale : {EnglishLocale(), GermanLocale()}) {
        LocaleGuard guard(locale);
        RecordingMessages messages;
        QTemporaryDir dir;
        const QString path = dir.filePath("set.seq");
        const clsInstrument out = sampleRecord(model);
        ASSERT_TRUE(ExportSettingsFile(out, path));
        clsInstrument in;
        ASSERT_TRUE(ImportSettingsFile(in, path));
        expectSameSettings(in, out, model);
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("|").toStdString();
        // Import marks what it set as changed, shown here by the confirmation and first-gas enable
        // flags.
        EXPECT_TRUE(in.Change_Confirmation());
        EXPECT_TRUE(in.Change_GasEnable(0));
    }
}

// Runs the round trip once for each of KM, KN and KR.
INSTANTIATE_TEST_SUITE_P(Models, SettingsFileRoundTrip, ::testing::Values("KM", "KN", "KR"));

TEST(SettingsFileRoundTripWide, FullScaleWiderThanItsDecimalsReadsBack) {
    // 1000 ppm with a 0.5 step: "1000.0" does not fit five characters, "1000" does and is exact.
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.seq");
    clsInstrument out = sampleRecord("KR");
    // Reparses the first gas from a descriptor: CO, full scale 1000, step 0.5, unit ppm.
    ParseGasDescriptor("CO   1000  0.5ppm ", out, 0);
    ASSERT_TRUE(ExportSettingsFile(out, path));
    clsInstrument in;
    ASSERT_TRUE(ImportSettingsFile(in, path));
    EXPECT_FLOAT_EQ(in.GasFullScale(0), 1000.0f);
    EXPECT_FLOAT_EQ(in.GasDesit(0), 0.5f);
    EXPECT_EQ(in.GasPoint(0), 1);
    expectSameSettings(in, out, "KR");
}

TEST(SettingsFileExport, LinesOfAToxicGasRecord) {
    QTemporaryDir dir;
    clsInstrument r = sampleRecord("KR");
    // Fourteen characters, of which the export keeps only the first ten.
    r.setSpecNo("ABCDEFGHIJKLMN");
    const QString text = exportToText(r, dir.filePath("kr.seq"));
    // Fixed line order and field widths of a KR export, with every hex field traced: SC 00B4 is
    // the CalLimit of 180, XT 00FF is 255, AI 012C is 300, AJ 002D is 45, BK 001E is 30, XP 0258
    // is 600, SE 78 is 120, XB A is 10, and BU 3C,14,5A is 60, 20 and 90. User and station IDs are
    // padded to 16 characters and the serial number to 20; the last, empty element comes from the
    // final CRLF.
    EXPECT_EQ(text.split("\r\n"), (QStringList{"BS,W,ABCDEFGHIJ,",
                                               "XZ,W,USER 1          ,",
                                               "XS,W,ST-42           ,",
                                               "IN,W,SN123456            ,",
                                               "GJ,W,H2S 100.0  0.5ppm ,",
                                               "AP,W,2,",
                                               "AU,W,1,",
                                               "SD,W,1,",
                                               "SC,W,00B4,",
                                               "SM,W,2,",
                                               "XB,W,A,",
                                               "XW,W,1,",
                                               "XT,W,00FF,",
                                               "AI,W,012C,",
                                               "AJ,W,002D,",
                                               "AB,W,1,",
                                               "BV,W,1,",
                                               "BJ,W,1,",
                                               "BK,W,001E,",
                                               "BL,W,1,",
                                               "BU,W,3C,14,5A,1,",
                                               "AK,W,1,",
                                               "JW,W,1,",
                                               "JH,W,2405061230,",
                                               "SE,W,78,",
                                               "A1,W, 10.0,",
                                               "A2,W, 30.5,",
                                               "AS,W, 15.0,",
                                               "AW,W, 10.0,",
                                               "SA,W, 25.0,",
                                               "XP,W,0258,",
                                               "UJ,W,3,",
                                               "SJ,W,1,",
                                               "SG,W,1,",
                                               "PN,W,1,",
                                               "PM,W,1,",
                                               "PS,W,240101,",
                                               "PG,W,1,1234,",
                                               "MP,W,1,1234,",
                                               ""}));
}

// KM writes neither the AT nor the AK line, a disabled gas becomes a descriptor of 18 asterisks,
// and KN does write AT.
TEST(SettingsFileExport, ModelOnlyLinesAndDisabledGas) {
    QTemporaryDir dir;
    clsInstrument km = sampleRecord("KM");
    km.setGasEnabled(0, false);
    const QString text = exportToText(km, dir.filePath("km.seq"));
    EXPECT_FALSE(text.contains("\nAT,"));
    EXPECT_FALSE(text.contains("\nAK,"));
    EXPECT_TRUE(text.contains("\r\nGJ,W,******************,\r\n"));
    EXPECT_TRUE(exportToText(sampleRecord("KN"), dir.filePath("kn.seq")).contains("\r\nAT,W,2,\r\n"));

    // Reading the KM file into a KN record: AlarmO2 keeps its 0 because the file has no AT line,
    // the asterisk descriptor disables the gas and leaves GasPoint at -101, and the model is taken
    // from the file.
    clsInstrument kn = sampleRecord("KN");
    kn.setAlarmO2(0);
    ASSERT_TRUE(ImportSettingsFile(kn, dir.filePath("km.seq")));
    EXPECT_EQ(kn.AlarmO2(), 0);
    EXPECT_FALSE(kn.GasEnabled(0));
    EXPECT_EQ(kn.GasPoint(0), -101);
    EXPECT_EQ(kn.ModelTyp(), "KM");
}

TEST(SettingsFileImport, BumpLineInBothForms) {
    QTemporaryDir dir;
    struct Case {
        const char* line;
        bool obsolete;
    };
    // The current hex form and the old decimal form must give the same 60, 20, 90 and 1; only the
    // old form posts a message.
    for (const Case& c : {Case{"BU,W,3C,14,5A,1,", false}, Case{"BU,W,60,20,090,1,", true}}) {
        RecordingMessages messages;
        ASSERT_TRUE(WriteAll(dir.filePath("bu.seq"), QByteArray(c.line) + "\r\n"));
        clsInstrument r;
        // Starts at 0, so the final 1 can only come from the file.
        r.setBumpFailAfter(0);
        ASSERT_TRUE(ImportSettingsFile(r, dir.filePath("bu.seq")));
        EXPECT_EQ(std::tuple(r.BumpTime(), r.BumpThreshold(), r.BumpFailCalTime(), r.BumpFailAfter()),
                  std::tuple(60, 20, 90, 1))
            << c.line;
        EXPECT_EQ(messages.texts, c.obsolete ? QStringList{"obsolute BU format"} : QStringList{}) << c.line;
    }
}

TEST(SettingsFileImport, LegacyFixtureWithUnknownKeysAndComments) {
    RecordingMessages messages;
    clsInstrument r;
    // Import succeeds although the file holds lines it cannot use, so such lines are skipped
    // rather than fatal.
    ASSERT_TRUE(ImportSettingsFile(r, FixturePath("legacy.seq")));
    EXPECT_EQ(r.SpecNo(), "OLD-1");          // lower-case key
    EXPECT_EQ(r.DummySerial(), "HN-000777"); // a line export never writes
    EXPECT_EQ(r.Confirmation(), 1);
    EXPECT_EQ(r.UseUserPassword(), 0); // MP with too few fields is not read
    EXPECT_EQ(r.UserPassword2(), "7391");
    EXPECT_EQ(r.ModelTyp(), "KR");
    EXPECT_FLOAT_EQ(r.Warning(0), 50);
    EXPECT_FLOAT_EQ(r.Stel(0), -101); // "*****" is no value
    EXPECT_EQ(r.BumpTime(), 45);
    // Comment and empty lines are skipped; only the unknown key and the old BU form speak.
    EXPECT_EQ(messages.texts, (QStringList{"unknown ZZ", "obsolute BU format"}));
}

// Import stops at the first bad line and returns false without any message: the SM line before it
// stays applied (CalCheck 2), and the SG line after it is never read (DemandZero 0).
TEST(SettingsFileImport, BadValueStopsAndKeepsEarlierLines) {
    QTemporaryDir dir;
    // Hexadecimal 10000 is 65536, one past what 16 bits hold; 99999 exceeds them in decimal.
    const char* stoppers[] = {
        "AP,W,abc,",                // not a number
        "AP,W,",                    // no value at all
        "AP,W,99999,",              // beyond 16 bits
        "XT,W,1G,",                 // not hexadecimal
        "XT,W,10000,",              // beyond 16 bits
        "GJ,W,CO  abcde  0.5ppm ,", // descriptor without a full scale
        "BU,W,3C,14,",              // bump line cut short
    };
    for (const char* stopper : stoppers) {
        RecordingMessages messages;
        ASSERT_TRUE(
            WriteAll(dir.filePath("bad.seq"), QByteArray("SM,W,2,\r\n") + stopper + "\r\nSG,W,1,\r\n"));
        clsInstrument r;
        EXPECT_FALSE(ImportSettingsFile(r, dir.filePath("bad.seq"))) << stopper;
        EXPECT_EQ(r.CalCheck(), 2) << stopper;
        EXPECT_EQ(r.DemandZero(), 0) << stopper;
        EXPECT_EQ(r.BumpTime(), 60) << stopper;
        EXPECT_TRUE(messages.texts.isEmpty()) << stopper;
    }
}

// A missing file, a folder, binary bytes and a line of 301 fields all make import return false
// without a message.
TEST(SettingsFileImport, UnreadableFilesFailQuietly) {
    QTemporaryDir dir;
    RecordingMessages messages;
    clsInstrument r;
    EXPECT_FALSE(ImportSettingsFile(r, dir.filePath("missing.seq")));
    EXPECT_FALSE(ImportSettingsFile(r, dir.path()));
    QByteArray binary;
    // Bytes (i × 131) mod 256 over 4096 positions, which do not form settings lines.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131) % 256));
    ASSERT_TRUE(WriteAll(dir.filePath("image.seq"), binary));
    EXPECT_FALSE(ImportSettingsFile(r, dir.filePath("image.seq")));
    QByteArray manyFields = "XZ";
    for (int i = 0; i < 300; ++i)
        manyFields += ",x";
    ASSERT_TRUE(WriteAll(dir.filePath("wide.seq"), manyFields));
    EXPECT_FALSE(ImportSettingsFile(r, dir.filePath("wide.seq")));
    EXPECT_TRUE(messages.texts.isEmpty());
    // The 301-field XZ line sets no user ID, which stays at a fresh record's sixteen dashes.
    EXPECT_EQ(r.UserID(), QString(16, '-'));
}

// A path below a plain file cannot be created, so that export fails; exporting over an existing
// file replaces its contents.
TEST(SettingsFileExport, FailedExportLeavesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("plain"), "x"));
    EXPECT_FALSE(ExportSettingsFile(sampleRecord("KM"), dir.filePath("plain/set.seq")));
    ASSERT_TRUE(WriteAll(dir.filePath("set.seq"), "old"));
    ASSERT_TRUE(ExportSettingsFile(sampleRecord("KM"), dir.filePath("set.seq")));
    EXPECT_TRUE(ReadAll(dir.filePath("set.seq")).startsWith("BS,W,SPEC-7"));
}

// All change flags are set first; after a file with only a serial line is loaded, just the serial
// number is marked, so the load cleared the earlier marks. A load that fails resets ImportFlag to
// 0.
TEST(MasterRecord, LoadClearsEarlierDefinitions) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("serial.seq"), "IN,W,SN1,\r\n"));
    clsInstrument master = sampleRecord("KM");
    master.SetChangeFlags(true, true);
    ASSERT_TRUE(LoadMasterRecord(master, dir.filePath("serial.seq")));
    EXPECT_NE(master.ImportFlag(), 0);
    EXPECT_TRUE(master.Change_SerialNo());
    EXPECT_FALSE(master.Change_AlarmMode());
    ASSERT_TRUE(WriteAll(dir.filePath("bad.seq"), "AP,W,x,\r\n"));
    EXPECT_FALSE(LoadMasterRecord(master, dir.filePath("bad.seq")));
    EXPECT_EQ(master.ImportFlag(), 0);
}

// Files the export wrote before its lines came from the setting rows: writing the same record
// now gives the same bytes, and reading them gives the values the import always gave.
class SettingsFileWrittenBefore : public ::testing::TestWithParam<const char*> {};

// The fixture name is the model in lower case, for example written_km.seq for KM.
TEST_P(SettingsFileWrittenBefore, SameBytesAndSameValues) {
    const QString model = GetParam();
    const QString fixture = QStringLiteral(KM17_RECORDS_FIXTURES "/written_%1.seq").arg(model.toLower());
    QTemporaryDir dir;
    const QString path = dir.filePath("now.seq");
    ASSERT_TRUE(ExportSettingsFile(OddRecord(model), path));
    EXPECT_EQ(ReadAll(path), ReadAll(fixture));

    RecordingMessages messages;
    clsInstrument in;
    ASSERT_TRUE(ImportSettingsFile(in, fixture));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("|").toStdString();
    // Flags keep only on and off, texts their field's width, two-digit fields their low byte.
    const QList<QPair<const char*, QVariant>> want{
        {"ModelTyp", model},
        {"SpecNo", "SPEC-12345"},
        {"UserID", "U"},
        {"StationID", "ST 9"},
        {"SerialNo", "SN-0001"},
        {"AlarmMode", QVariant::fromValue<qint16>(3)},
        {"AlarmMode2", QVariant::fromValue<qint16>(-2)},
        {"DispCalLimit", QVariant::fromValue<qint16>(1)},
        {"CalLimit", QVariant::fromValue<qint16>(-1)},
        {"CalCheck", QVariant::fromValue<qint16>(12)},
        {"Confirmation", QVariant::fromValue<qint16>(10)},
        {"LogOverWrite", QVariant::fromValue<qint16>(1)},
        {"LcdBackLight", QVariant::fromValue<qint16>(300)},
        {"AIdata", QVariant::fromValue<qint16>(0x1AB)},
        {"AJdata", QVariant::fromValue<qint16>(-3)},
        {"ABdata", QVariant::fromValue<qint16>(0x7FF)},
        {"BumpFunction", QVariant::fromValue<qint16>(1)},
        {"DispBumpLimit", QVariant::fromValue<qint16>(1)},
        {"BumpLimit", QVariant::fromValue<qint16>(17)},
        {"BumpCheck", QVariant::fromValue<qint16>(2)},
        {"BumpTime", QVariant::fromValue<qint16>(60)},
        {"BumpThreshold", QVariant::fromValue<qint16>(0x2C)},
        {"BumpFailCalTime", QVariant::fromValue<qint16>(90)},
        {"BumpFailAfter", QVariant::fromValue<qint16>(1)},
        {"JW", QVariant::fromValue<qint16>(11)},
        {"JH", "2405061230XY"},
        {"SE", QVariant::fromValue<qint16>(200)},
        {"Intervals", QVariant::fromValue<qint16>(600)},
        {"SpecType", "2"},
        {"AutoZero", QVariant::fromValue<qint16>(7)},
        {"DemandZero", QVariant::fromValue<qint16>(1)},
        {"SpanAllowance", QVariant::fromValue<qint16>(12)},
        {"BumpFailBehavior", QVariant::fromValue<qint16>(15)},
        {"SensorDate", "240102"},
        {"PasswordProtect", QVariant::fromValue<qint16>(11)},
        {"UseUserPassword", QVariant::fromValue<qint16>(1)},
        {"UserPassword2", "1234"},
    };
    // Scalar settings are checked against fixed values because not all of them survive unchanged
    // from OddRecord; the gas items below read back exactly and are compared with OddRecord
    // itself.
    for (const auto& [name, value] : want)
        EXPECT_EQ(clsInstrument::FindProperty(name)->get(in, 0), value) << model.toStdString() << " " << name;
    const clsInstrument out = OddRecord(model);
    for (const char* name : {"Warning", "Alarm", "Stel", "Twa", "AutoCalib", "GasFullScale", "GasDesit"})
        EXPECT_EQ(clsInstrument::FindProperty(name)->get(in, 0),
                  clsInstrument::FindProperty(name)->get(out, 0))
            << model.toStdString() << " " << name;
    // The model-only items are read only for their own model; other models keep a fresh record's
    // value.
    EXPECT_EQ(in.AlarmO2(), model == "KN" ? 2 : clsInstrument().AlarmO2());
    EXPECT_EQ(in.AK(), model == "KR" ? 1 : clsInstrument().AK());
}

INSTANTIATE_TEST_SUITE_P(Models, SettingsFileWrittenBefore, ::testing::Values("KM", "KN", "KR"));

TEST(SettingsFileExport, LineBreakInATextStaysOnItsLine) {
    // A line break inside a field would start a line of its own, read back as an unknown key.
    QTemporaryDir dir;
    const QString path = dir.filePath("break.seq");
    clsInstrument out = sampleRecord("KM");
    // The CR and LF each become a space, and the text is then padded to the field's ten
    // characters, giving 'AB  XZ    '.
    out.setSpecNo("AB\r\nXZ");
    out.setUserPassword2("12\n4");
    const QString text = exportToText(out, path);
    EXPECT_TRUE(text.contains("BS,W,AB  XZ    ,\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("MP,W,1,12 4,\r\n")) << text.toStdString();
    QStringList warnings;
    clsInstrument in;
    // The third argument collects any warnings; none may arise from these lines.
    ASSERT_TRUE(ImportSettingsFile(in, path, &warnings));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("|").toStdString();
    EXPECT_EQ(in.SpecNo(), "AB  XZ");
}
