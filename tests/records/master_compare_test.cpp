/*
 * Checks CompareMaster, which compares a working instrument record against a master record read
 * from a settings file, and the check-data comparison of a logger image against a reference file.
 * Masters are made the way the program makes them: a record is exported with ExportSettingsFile
 * and read back with LoadMasterRecord, so only the items that file defines take part in the
 * comparison. A comparison yields loaded and equal flags plus a list of InfoLine texts and
 * colours, and CompareSoundFile picks the sound from the equal flag alone. The check-data tests
 * cover how the reference name is chosen by gas and which bytes of the image count.
 */
#include "records/master_compare.h"

#include "model/instrument.h"
#include "records/settings_file.h"
#include "records_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Working record with one enabled gas; every test derives its variants from this one, and a master
// built from it matches it item by item.
clsInstrument working() {
    clsInstrument r;
    r.setModelTyp("KM");
    r.setUserID("U1");
    r.setStationID("S1");
    r.setSerialNo("SN1");
    r.setGasName(0, "CH4");
    r.setGasEnabled(0, true);
    r.setGasFullScale(0, 100);
    r.setGasDesit(0, 1);
    r.setGasPoint(0, 0);
    r.setGasUnit(0, "%LEL");
    r.setWarning(0, 10);
    r.setAlarm(0, 50);
    r.setAutoCalib(0, 50);
    r.setAlarmMode(1);
    r.setCalLimit(90);
    r.setAlarmO2(0);
    r.setUserPassword2("1111");
    // Resets the record's change flags after the setters above, so it starts with none set.
    r.ClearChangeFlags();
    return r;
}

// EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
// the temporary folder and its file are removed on return, after the master has already been read
// from them.
clsInstrument masterFrom(const clsInstrument& source) {
    QTemporaryDir dir;
    const QString path = dir.filePath("master.seq");
    EXPECT_TRUE(ExportSettingsFile(source, path));
    clsInstrument master;
    EXPECT_TRUE(LoadMasterRecord(master, path));
    return master;
}

// Keeps only the texts, in list order, so order checks need not spell out colours.
QStringList texts(const MasterComparison& c) {
    QStringList out;
    for (const InfoLine& l : c.lines)
        out << l.text;
    return out;
}

} // namespace

// A default-constructed record as master counts as not loaded, and then no line at all is
// produced.
TEST(MasterComparison, NothingWithoutAMaster) {
    const MasterComparison c = CompareMaster(clsInstrument(), working());
    EXPECT_FALSE(c.loaded);
    EXPECT_TRUE(c.lines.empty());
}

TEST(MasterComparison, EqualInstrumentGivesTheGreenLine) {
    const MasterComparison c = CompareMaster(masterFrom(working()), working());
    EXPECT_TRUE(c.loaded);
    EXPECT_TRUE(c.equal);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], (InfoLine{" Compare MASTER OK", CompareOkColour}));
    EXPECT_EQ(CompareSoundFile(c.equal), "OK.wav");
}

// Each differing item adds one fail-coloured line in a fixed item order; the user and station ID
// lines read without the '<> MASTER' suffix the other lines carry.
TEST(MasterComparison, EachDifferenceGivesARedLineInItemOrder) {
    const clsInstrument master = masterFrom(working());
    clsInstrument w = working();
    w.setUserID("U2");
    w.setStationID("S2");
    w.setGasUnit(0, "VOL%");
    w.setAlarm(0, 40);
    w.setUserPassword2("2222");
    w.setAlarmO2(2); // only a KN compares the oxygen alarm type
    const MasterComparison c = CompareMaster(master, w);
    EXPECT_FALSE(c.equal);
    EXPECT_EQ(texts(c), (QStringList{"User ID", "Station ID", "Gas <> MASTER", "Alarm <> MASTER",
                                     "User Password <> MASTER"}));
    for (const InfoLine& l : c.lines)
        EXPECT_EQ(l.colour, CompareFailColour);
    EXPECT_EQ(CompareSoundFile(c.equal), "NG.wav");

    // Rebuilding both the master and the working record as KN brings the oxygen alarm type into
    // the comparison, so the AlarmO2 difference set earlier now shows.
    clsInstrument oxygen = working();
    oxygen.setModelTyp("KN");
    const clsInstrument oxygenMaster = masterFrom(oxygen);
    w.setModelTyp("KN");
    EXPECT_TRUE(texts(CompareMaster(oxygenMaster, w)).contains("OXY Alarm type <> MASTER"));
}

// A master file holding only the serial-number line: items it does not define, such as AlarmMode
// and UserID, are ignored even when they differ, while a different serial number is reported.
TEST(MasterComparison, MasterDefiningOnlyTheSerialNumber) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("m.seq"), "IN,W,SN1,\r\n"));
    clsInstrument master;
    ASSERT_TRUE(LoadMasterRecord(master, dir.filePath("m.seq")));
    clsInstrument w = working();
    w.setAlarmMode(2);
    w.setUserID("other");
    EXPECT_TRUE(CompareMaster(master, w).equal);
    w.setSerialNo("SN2");
    EXPECT_EQ(texts(CompareMaster(master, w)), QStringList{"Serial No. <> MASTER"});
}

TEST(CheckData, ReferenceByGas) {
    EXPECT_EQ(CheckDataReferenceName("O2"), "KM17_CheckOXY.DAT");
    EXPECT_EQ(CheckDataReferenceName("CO"), "KM17_CheckCO.DAT");
    EXPECT_EQ(CheckDataReferenceName("H2S"), "KM17_CheckH2S.DAT");
    EXPECT_EQ(CheckDataReferenceName("CH4"), "KM17_CheckKM.DAT");
    EXPECT_EQ(CheckDataReferenceName(""), "KM17_CheckKM.DAT");
}

TEST(CheckData, ByteComparisonOfTheLoggerArea) {
    QTemporaryDir dir;
    // Byte i holds i mod 251, so flipping any byte with ~ makes it differ from the reference.
    QByteArray reference(LoggerImageSize, '\0');
    for (int i = 0; i < reference.size(); ++i)
        reference[i] = char(i % 251);
    ASSERT_TRUE(WriteAll(dir.filePath("ref.dat"), reference));
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
        CheckDataResult expected;
    };
    // Bytes 28672 to 32639 are the 128-byte records 224 to 254 (224 × 128 = 28672, 255 × 128 =
    // 32640), which the comparison skips; a byte just outside on either side, or the first or last
    // byte, makes the images differ. An image shorter than the reference differs, while extra
    // bytes past its end are ignored.
    const Case cases[] = {
        {"same", [](QByteArray&) {}, CheckDataResult::Equal},
        {"records 224 to 254 differ",
         [](QByteArray& b) {
             for (int i = 28672; i <= 32639; ++i)
                 b[i] = char(~b[i]);
         },
         CheckDataResult::Equal},
        {"byte 28671", [](QByteArray& b) { b[28671] = char(~b[28671]); }, CheckDataResult::Different},
        {"byte 32640", [](QByteArray& b) { b[32640] = char(~b[32640]); }, CheckDataResult::Different},
        {"last byte", [](QByteArray& b) { b[32767] = char(~b[32767]); }, CheckDataResult::Different},
        {"first byte", [](QByteArray& b) { b[0] = char(~b[0]); }, CheckDataResult::Different},
        {"short image", [](QByteArray& b) { b.truncate(1000); }, CheckDataResult::Different},
        {"longer image", [](QByteArray& b) { b.append("tail"); }, CheckDataResult::Equal},
    };
    for (const Case& c : cases) {
        QByteArray image = reference;
        c.change(image);
        ASSERT_TRUE(WriteAll(dir.filePath("KM17.DAT"), image));
        EXPECT_EQ(CompareCheckData(dir.filePath("ref.dat"), dir.filePath("KM17.DAT")), c.expected) << c.what;
    }
    // A missing reference or a missing image gives FileError rather than Different.
    EXPECT_EQ(CompareCheckData(dir.filePath("missing.dat"), dir.filePath("KM17.DAT")),
              CheckDataResult::FileError);
    EXPECT_EQ(CompareCheckData(dir.filePath("ref.dat"), dir.filePath("missing.dat")),
              CheckDataResult::FileError);
}
