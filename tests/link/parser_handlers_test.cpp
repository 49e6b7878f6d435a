// Replies of the commands with several fields, readings and records, fed to the parser without a
// transport.
#include "parser_fixture.h"

#include "model/datetime.h"
#include "model/reading.h"

namespace {
using namespace parser_test;

// ---- Readings: alarm points and calibration gas ----

TEST_F(Parser, AlarmPointsTakeReadingsIntoGasSlotZero) {
    // Each of these five codes is paired with every reply below. All five must therefore treat the
    // same four reply shapes the same way.
    const struct {
        const char* code;
        const char* property;
    } rows[] = {{"A1", "Warning"}, {"A2", "Alarm"}, {"AS", "Stel"}, {"AW", "Twa"}, {"SA", "AutoCalib"}};
    // The number "25.5" is stored as written. "*****" is stored as -101 and not refused. A
    // non-number, or a second field, refuses the reply.
    const struct {
        QString fields;
        QString stored; // empty: refused
    } replies[] = {{"25.5", "25.5"}, {"*****", "-101"}, {"abc", ""}, {"1,2", ""}};
    for (const auto& row : rows)
        for (const auto& reply : replies) {
            SCOPED_TRACE(std::string(row.code) + " " + reply.fields.toStdString());
            // Edit sets the property to 7 and raises its change flag. A refused read then shows as
            // a kept "7" with the flag still up.
            Edit(row.property, 7.0f);
            const bool accepted = !reply.stored.isEmpty();
            // An accepted read stores the value and lowers the flag. A refused read leaves both
            // the value and the flag as Edit set them.
            EXPECT_EQ(Parse(QString(row.code) + ",R,", reply.fields), accepted);
            EXPECT_EQ(Value(row.property), accepted ? reply.stored : "7");
            EXPECT_EQ(Flag(row.property), !accepted);
            // The write reply goes through the same conversion and is compared with the stored
            // value. After an accepted read the echo matches, even for "*****" against -101. After
            // a refused read, the kept 7 matches neither "abc" nor "1,2".
            EXPECT_EQ(Parse(QString(row.code) + ",W,", reply.fields, ACK), accepted) << "value check";
        }
    // Every code in the table writes gas slot 0 only, so slot 1 of the alarm keeps its 0.
    EXPECT_EQ(record.Alarm(1), 0.0f) << "slot 1 is never written";
}

TEST_F(Parser, ReadingsUseADecimalPointUnderADecimalCommaLocale) {
    // While this guard lives, the process uses a locale whose decimal separator is a comma. The
    // readings below must still treat '.' as the decimal point.
    GermanLocale german;
    EXPECT_TRUE(Parse("A2,R,", "12.5"));
    EXPECT_FLOAT_EQ(record.Alarm(0), 12.5f);
    // A DN reading lands in LimitValue of slot 0, as in the live-reading test further down.
    EXPECT_TRUE(Parse("DN,R,", "0.25"));
    EXPECT_FLOAT_EQ(record.LimitValue(0), 0.25f);
}

// ---- Multi-field settings ----

TEST_F(Parser, BumpSettings) {
    // The flags start raised, so a successful read can be seen lowering all four of them.
    record.SetChangeFlags(true, false);
    // There are four hex fields: 0x2D = 45, 0x19 = 25, 0x64 = 100, and 0.
    EXPECT_TRUE(Parse("BU,R,", "002D,0019,0064,0"));
    EXPECT_EQ(record.BumpTime(), 45);
    EXPECT_EQ(record.BumpThreshold(), 25);
    EXPECT_EQ(record.BumpFailCalTime(), 100);
    EXPECT_EQ(record.BumpFailAfter(), 0);
    EXPECT_FALSE(record.Change_BumpTime() || record.Change_BumpThreshold() ||
                 record.Change_BumpFailCalTime() || record.Change_BumpFailAfter());

    // Three fields where four are needed is refused without a log entry. The WB, LS and LI replies
    // that are short a field log FormatError instead.
    EXPECT_FALSE(Parse("BU,R,", "003C,0014,005A"));
    EXPECT_TRUE(host.log.isEmpty());
    // A bad field ends the reply; the fields before it stay stored.
    EXPECT_FALSE(Parse("BU,R,", "003C,00G4,005A,1"));
    // "003C" (60) was stored before "00G4" stopped the parse. The threshold keeps the 25 from the
    // earlier reply.
    EXPECT_EQ(record.BumpTime(), 60);
    EXPECT_EQ(record.BumpThreshold(), 25);
}

TEST_F(Parser, LeakCheckSkipsCodesOutOfRange) {
    // The mode is preset to 2 so the test can tell whether the out-of-range 5 in the reply was
    // stored.
    record.setLcBhMode(2);
    record.SetChangeFlags(true, false);
    // The mode 5 is out of range and is skipped: the mode stays 2 and its flag stays raised. The
    // in-range 1 and 1 are stored and their flags lowered, and the reply as a whole is accepted.
    EXPECT_TRUE(Parse("WB,R,", "5,1,1"));
    EXPECT_EQ(record.LcBhMode(), 2);
    EXPECT_TRUE(record.Change_LcBhMode());
    EXPECT_EQ(record.BhTime(), 1);
    EXPECT_FALSE(record.Change_BhTime());
    EXPECT_EQ(record.LcBuzzer(), 1);
    EXPECT_FALSE(record.Change_LcBuzzer());

    // Two fields where three are needed is logged as a format error, unlike the short BU reply
    // above.
    EXPECT_FALSE(Parse("WB,R,", "1,1"));
    EXPECT_EQ(host.log, QStringList{FormatError});
    // The mode "1" comes before the non-number field, so it is stored even though the reply is
    // refused.
    EXPECT_FALSE(Parse("WB,R,", "1,x,1"));
    EXPECT_EQ(record.LcBhMode(), 1);
}

TEST_F(Parser, UserPassword) {
    record.SetChangeFlags(true, false);
    // The password is kept as text, with its leading zeros, and is not converted.
    EXPECT_TRUE(Parse("MP,R,", "1,0042"));
    EXPECT_EQ(record.UseUserPassword(), 1);
    EXPECT_EQ(record.UserPassword2(), "0042");
    EXPECT_FALSE(record.Change_UseUserPassword() || record.Change_UserPassword2());
    // A non-numeric first field refuses the whole reply. The second field "1234" is not stored
    // either.
    EXPECT_FALSE(Parse("MP,R,", "x,1234"));
    EXPECT_EQ(record.UserPassword2(), "0042");

    // The echo compare ignores the trailing space. It needs both the flag and the password to
    // match the record, so a change in either refuses the reply.
    EXPECT_TRUE(Parse("MP,W,", "1,0042 ", ACK));
    EXPECT_FALSE(Parse("MP,W,", "0,0042", ACK));
    EXPECT_FALSE(Parse("MP,W,", "1,0043", ACK));
}

// Fields of one gas-table entry after its name: full scale, resolution, unit, element volume,
// ratio and the eight curve coefficients.
QStringList GasEntry(const QString& name, const QString& elemVol = "0010") {
    // The ratio is an IEEE single in hex: 3F800000 is 1.0, which the ratio check below expects.
    // The element volume is hex too.
    QStringList f{name, "100", "0.05", "%LEL", elemVol, "3F800000"};
    // The coefficients alternate: even indexes get C2CA0000 and odd indexes get 42C80000.
    for (int i = 0; i < 8; ++i)
        f << (i % 2 ? "42C80000" : "C2CA0000"); // 100 and -101
    return f;
}

TEST_F(Parser, GasSettingsFillBothEntriesAndLowerTheirFlags) {
    record.SetChangeFlags(true, false);
    // The layout is an index, 14 entry fields, a second index, then 14 more. That makes 30 fields
    // in all.
    const QStringList fields =
        QStringList{"0"} + GasEntry("CH4", "FFFFFFFF") + QStringList{"1"} + GasEntry("C3H8");
    EXPECT_TRUE(Parse("LS,R,", fields.join(',')));
    EXPECT_EQ(record.LS_Name(0), "CH4");
    // "FFFFFFFF" reads as -1, so the element volume is taken as a signed 32-bit hex value.
    EXPECT_EQ(record.LS_elem_vol(0), -1);
    EXPECT_EQ(record.LS_Name(1), "C3H8");
    EXPECT_FLOAT_EQ(record.LS_FullScale(1), 100.0f);
    EXPECT_FLOAT_EQ(record.LS_Digit(1), 0.05f);
    // The point count comes from the resolution: "0.05" has two digits after the point, which
    // gives 2.
    EXPECT_EQ(record.LS_Point(1), 2);
    EXPECT_EQ(record.LS_Unit(1), "%LEL");
    // "0010" is hex, so the element volume is 16.
    EXPECT_EQ(record.LS_elem_vol(1), 16);
    EXPECT_FLOAT_EQ(record.LS_Ratio(1), 1.0f);
    // The first coefficient, at an even index, is -101. Linear2_d gets an odd-index coefficient,
    // 100.
    EXPECT_DOUBLE_EQ(record.LS_Linear1_a(1), -101.0);
    EXPECT_DOUBLE_EQ(record.LS_Linear2_d(1), 100.0);
    // One reply lowers the flags of both entries.
    EXPECT_FALSE(record.Change_LSData(0) || record.Change_LSData(1));

    // Without the leading index the reply has 29 fields, which is a format error and is logged.
    EXPECT_FALSE(Parse("LS,R,", fields.mid(1).join(',')));
    EXPECT_EQ(host.log, QStringList{FormatError});
    // A field that does not convert refuses the reply; what came before it stays.
    QStringList bad = fields;
    // Index 0 holds the entry index and index 1 the name, so index 2 is entry 0's full scale.
    bad[2] = "abc";
    // This puts "old" in the name and raises entry 0's flag. The checks then show that "CH4" was
    // stored before the full scale failed, and that the flag was not lowered.
    record.setLS_Name(0, "old");
    EXPECT_FALSE(Parse("LS,R,", bad.join(',')));
    EXPECT_EQ(record.LS_Name(0), "CH4");
    EXPECT_TRUE(record.Change_LSData(0));
}

TEST_F(Parser, GasLibraryStoresTwoEntriesFifteenApart) {
    // "000F" is 15, the first entry's number. The second entry goes 15 further, to 30. The reply
    // has 1 + 14 + 14 = 29 fields.
    QStringList fields = QStringList{"000F"} + GasEntry("CH4") + GasEntry("H2");
    EXPECT_TRUE(Parse("LI,R,", fields.join(',')));
    EXPECT_EQ(record.LI_Name(15), "CH4");
    EXPECT_EQ(record.LI_Name(30), "H2");
    EXPECT_EQ(record.LI_elem_vol(30), 16);
    EXPECT_EQ(record.LI_Point(30), 2);

    // Without the entry number only 28 fields remain, which is a format error.
    EXPECT_FALSE(Parse("LI,R,", fields.mid(1).join(',')));
    EXPECT_EQ(host.log, QStringList{FormatError});

    // The reply is accepted before it stores: an entry number whose second entry would lie
    // beyond the list, or a field that does not convert, ends it without refusing it.
    fields[0] = "0010";
    // With 16 the second entry would go to 31, past the last index, 30. Nothing is stored, yet the
    // reply still counts as accepted.
    EXPECT_TRUE(Parse("LI,R,", fields.join(',')));
    EXPECT_EQ(record.LI_Name(16), "");
    // With 1 the entries would go to 1 and 16. The spoiled full scale stops the parse after entry
    // 1's name, so entry 16 is never reached.
    fields[0] = "0001";
    fields[2] = "abc";
    EXPECT_TRUE(Parse("LI,R,", fields.join(',')));
    EXPECT_EQ(record.LI_Name(1), "CH4");
    EXPECT_EQ(record.LI_Name(16), "");
    // A non-hex entry number refuses the reply outright.
    fields[0] = "00G1";
    EXPECT_FALSE(Parse("LI,R,", fields.join(',')));
}

TEST_F(Parser, GasDescriptorLeavesThePointFlagRaised) {
    record.SetChangeFlags(true, false);
    // The descriptor is a single field in fixed columns: name, full scale, and the resolution with
    // its unit attached. The trailing space belongs to the format. "0.5" gives a point count of 1.
    EXPECT_TRUE(Parse("GJ,R,", "CO    500  0.5ppm "));
    EXPECT_EQ(record.GasName(0), "CO");
    EXPECT_FLOAT_EQ(record.GasFullScale(0), 500.0f);
    EXPECT_EQ(record.GasPoint(0), 1);
    EXPECT_EQ(record.GasUnit(0), "ppm");
    EXPECT_TRUE(record.GasEnabled(0));
    // The read lowers the enable flag but leaves the point flag raised, as the test name says.
    EXPECT_FALSE(record.Change_GasEnable(0));
    EXPECT_TRUE(record.Change_GasPoint(0));

    // One character short, or a letter in the full scale, is refused silently. The 500 stored
    // earlier is kept.
    EXPECT_FALSE(Parse("GJ,R,", "CO    500  0.5ppm"));
    EXPECT_FALSE(Parse("GJ,R,", "CO    5x0  0.5ppm "));
    EXPECT_EQ(record.GasFullScale(0), 500.0f);
    EXPECT_TRUE(host.log.isEmpty());
    // A second field is a format error and is logged.
    EXPECT_FALSE(Parse("GJ,R,", "CO    500  0.5ppm ,x"));
    EXPECT_EQ(host.log, QStringList{FormatError});
}

TEST_F(Parser, SlotDigitsReachSlotZeroOnly) {
    struct Case {
        QString reply;
        bool accepted;
        // -1 means slot 0 keeps the 7 preset in the loop, and its flag stays raised.
        int stored; // -1: slot 0 untouched
        QStringList log;
    } cases[] = {
        {Frame("UZ,R,", "1000"), true, 1, {}},
        {Frame("UZ,R,", "0111"), true, 0, {}},
        {Frame("UZ,R,", "10A0"), false, 1, {}},
        {Frame("UZ,R,", "X000"), false, -1, {}},
        {Frame("UZ,R,", "100"), false, -1, {FormatError}},
        {Frame("AO,R,", "1000"), true, 1, {}},
        {Frame("UZ,W,", "1000", ACK), true, -1, {}},
        {Frame("UZ,W,", "10", ACK), false, -1, {ResponseError}},
        {Frame("AO,W,", "1000", ACK), false, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // Each case starts clean, with slot 0's zero and over-scale set to 7 and their flags
        // raised.
        record.ClearDatas();
        host.log.clear();
        record.setZero(0, 7);
        record.setOverScale(0, 7);
        // Only the AO read is checked against OverScale. The AO write is checked against Zero,
        // which it also leaves alone.
        const bool overScale = c.reply.contains("AO,R");
        EXPECT_EQ(Parse(c.reply), c.accepted);
        EXPECT_EQ(overScale ? record.OverScale(0) : record.Zero(0), c.stored < 0 ? 7 : c.stored);
        EXPECT_EQ(overScale ? record.Change_OverScale(0) : record.Change_Zero(0), c.stored < 0);
        EXPECT_EQ(host.log, c.log);
    }
}

// ---- Clock, history and identity ----

TEST_F(Parser, ClockReadSetsTheDateAndItsOffsetFromThePresent) {
    // The clock is pinned one day after the reply's date, so the stored offset comes out as 1.0.
    SetClock([] { return QDateTime(QDate(2014, 3, 6), QTime(9, 7, 2)); });
    // The field is YYMMDDhhmmss: 14-03-05 09:07:02.
    EXPECT_TRUE(Parse("HC,R,", "140305090702"));
    // The pinned clock is cleared, so later parses read the ordinary clock.
    SetClock({});
    EXPECT_DOUBLE_EQ(record.SysDate(), ToDateTime(2014, 3, 5, 9, 7, 2));
    EXPECT_NEAR(record.SysDateOffset(), 1.0, 1e-9);
    EXPECT_TRUE(host.log.isEmpty());

    // Eleven characters, one short, is refused without a log entry.
    EXPECT_FALSE(Parse("HC,R,", "14030509070"));
    EXPECT_TRUE(host.log.isEmpty());
    // Month 13 and a non-digit second are both improper dates. Each one logs the field, and
    // FailLine records the key "HC,R".
    for (const QString field : {"141305090702", "14030525070x"}) {
        host.log.clear();
        EXPECT_FALSE(Parse("HC,R,", field));
        EXPECT_EQ(host.log, QStringList{"<<< improper date at HC >>> " + field});
        EXPECT_EQ(record.FailLine(), "HC,R");
    }
    // Neither refused reply overwrote the date stored from the first reply.
    EXPECT_DOUBLE_EQ(record.SysDate(), ToDateTime(2014, 3, 5, 9, 7, 2));
}

TEST_F(Parser, ClockWriteMustRepeatTheSentFrame) {
    // The write reply must repeat the last sent frame exactly. A one-digit difference in the
    // seconds is refused as a response error.
    context.LastSentFrame = Frame("HC,W,", "140305090702");
    EXPECT_TRUE(Parse(context.LastSentFrame));
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_FALSE(Parse("HC,W,", "140305090703"));
    EXPECT_EQ(host.log, QStringList{ResponseError});
}

TEST_F(Parser, CalibrationAndBumpHistory) {
    struct Case {
        const char* key;
        QString field;
        bool accepted;
        DateTime date;
        float first, second;
    } cases[] = {
        {"SO,R,", "140305090702 12.5 50.0", true, ToDateTime(2014, 3, 5, 9, 7, 2), 12.5f, 50.0f},
        {"BO,R,", "140305090702 12.5 50.0", true, ToDateTime(2014, 3, 5, 9, 7, 2), 12.5f, 50.0f},
        {"SO,R,", "140305xxxxxx--.--  abc", true, ToDateTime(2014, 3, 5), -101.0f, -101.0f},
        {"SO,R,", "140305090702  -1.0 50.0", false, 1.0, 2.0f, 3.0f},
        {"SO,R,", "140305090702 12.5,50.0", false, 1.0, 2.0f, 3.0f},
        // an impossible date is not rolled over, and the time is never added to an older date
        {"SO,R,", "141305090702 12.5 50.0", true, 1.0, 12.5f, 50.0f},
        {"SO,R,", "------090702 12.5 50.0", true, 1.0, 12.5f, 50.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + c.field.toStdString());
        // BO fills the bump history and SO the calibration history, with the same field layout.
        const bool bump = QString(c.key) == "BO,R,";
        // Both histories start from date 1.0 and values 2.0 and 3.0, so a value that was not
        // overwritten shows as one of these.
        record.setCalibDate(0, 1.0);
        record.setCalibBefore(0, 2.0f);
        record.setCalibAfter(0, 3.0f);
        record.setBumpDates(0, 1.0);
        record.setBumpResult(0, 2.0f);
        record.setBumpConcentration(0, 3.0f);
        EXPECT_EQ(Parse(c.key, c.field), c.accepted);
        EXPECT_DOUBLE_EQ(bump ? record.BumpDates(0) : record.CalibDate(0), c.date);
        EXPECT_FLOAT_EQ(bump ? record.BumpResult(0) : record.CalibBefore(0), c.first);
        EXPECT_FLOAT_EQ(bump ? record.BumpConcentration(0) : record.CalibAfter(0), c.second);
    }
}

TEST_F(Parser, IdentityAndAnalogReplies) {
    // The decimal digits are stored as an integer.
    EXPECT_TRUE(Parse("VP,R,", "20140305"));
    EXPECT_EQ(record.RomNumber(), 20140305);
    EXPECT_FALSE(Parse("VP,R,", "v1"));
    // An eleven-digit number is refused, and the stored number is kept.
    EXPECT_FALSE(Parse("VP,R,", "99999999999"));
    EXPECT_EQ(record.RomNumber(), 20140305);

    // The text is stored as it came, with its case unchanged.
    EXPECT_TRUE(Parse("VS,R,", "a1B2"));
    EXPECT_EQ(record.SUM(), "a1B2");
    EXPECT_FALSE(Parse("VS,R,", "XYZ"));
    EXPECT_EQ(record.SUM(), "a1B2");

    // There are eight hex channels, then an IEEE single in hex. "zz" is skipped and leaves 0.
    // "FFFF" is read as signed, giving -1. "42C80000" gives 100.0.
    EXPECT_TRUE(Parse("HA,R,", "0001,0002,zz,0004,0005,0006,0007,FFFF,42C80000"));
    EXPECT_EQ(record.AnalogValue(0), 1);
    EXPECT_EQ(record.AnalogValue(2), 0) << "a field that is not hex is skipped";
    EXPECT_EQ(record.AnalogValue(7), -1);
    EXPECT_FLOAT_EQ(record.AdrealValue(), 100.0f);
    // A value that does not convert ends the reply; the channels before it stay.
    EXPECT_FALSE(Parse("HA,R,", "0009,0002,0003,0004,0005,0006,0007,0008,42C8"));
    EXPECT_EQ(record.AnalogValue(0), 9);
    // A single five-digit hex field is refused without a log entry.
    EXPECT_FALSE(Parse("HA,R,", "1FFFF"));
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(Parser, LiveReadingRaisesDenstyAndTextNeverBecomesANumber) {
    // Each text follows a number, so a kept previous value (or 0) would show.
    const struct {
        QString field;
        float value;
        QString shown;
    } cases[] = {
        {" 20.9", 20.9f, "20.9"},
        {"OVER", -107.0f, "OVER"},
        {"*****", -121.0f, "*****"},
        {"Fail(Sen.)", -132.0f, "Fail(Sen.)"},
        {"Fail(RAM)", -153.0f, "Fail(RAM)"},
        {"over", -107.0f, "OVER"},
        {"E-12x", -101.0f, "-----"},
        {"     ", -101.0f, "-----"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        // The host collects every emitted reading. Clearing before each pair makes index 0 the
        // 12.5 and index 1 the reading under test.
        host.densty.clear();
        ASSERT_TRUE(Parse("DN,R,", "12.5"));
        EXPECT_TRUE(Parse("DN,R,", c.field));
        ASSERT_EQ(host.densty.size(), 2u);
        EXPECT_FLOAT_EQ(host.densty[1], c.value);
        // The same code that is emitted is also stored as slot 0's LimitValue.
        EXPECT_FLOAT_EQ(record.LimitValue(0), c.value);
        // FormatReading turns the code back into text. -107 comes back as "OVER", so lower-case
        // "over" is normalised. Unknown text and blanks come back as "-----".
        EXPECT_EQ(FormatReading(host.densty[1], 1), c.shown);
    }
}

TEST_F(Parser, AlarmTestReplyFailsOnlyWhenRefused) {
    // The record's RA is what was read; the test code is not compared with it, nor stored.
    Edit("RA", 0);
    // Edit raised RA's flag. Lowering it here shows that no reply raises it again.
    record.setChange_RA(false);
    const struct {
        QString field;
        QChar status;
        bool accepted;
    } cases[] = {
        {"80", ACK, true}, // the code sent
        {"00", ACK, true}, // the register, unchanged
        {"", ACK, true},   {"80", {}, true}, {"80", NAK, false}, {"", NAK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString() + (c.status == NAK ? " NAK" : ""));
        host.log.clear();
        // Any field, and no status at all, is accepted. Only NAK refuses, and it logs
        // ResponseError.
        EXPECT_EQ(Parse("RA,W,", c.field, c.status), c.accepted);
        EXPECT_EQ(host.log, c.accepted ? QStringList() : QStringList{ResponseError});
        EXPECT_EQ(record.RA(), 0);
        EXPECT_FALSE(record.Change_RA());
    }
}

TEST_F(Parser, ConnectProbeConnectsOnce) {
    // A first field that is not the series name does not connect.
    EXPECT_FALSE(Parse("RC,R,", "OTHER,KM"));
    EXPECT_FALSE(context.Connected);
    // A match connects once, stores the model, and logs the finished sequence.
    EXPECT_TRUE(Parse("RC,R,", "17-Series,KM"));
    EXPECT_TRUE(context.Connected);
    EXPECT_EQ(record.ModelTyp(), "KM");
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(host.log, QStringList{"---StartUp Connect Sequence Finished---\r\n"});
    // The series name is matched without regard to case. A later probe updates the model but does
    // not connect or log again.
    EXPECT_TRUE(Parse("RC,R,", "17-series,KR"));
    EXPECT_EQ(record.ModelTyp(), "KR");
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(host.log.size(), 1);
}

// ---- Sensor values ----

TEST_F(Parser, SensorZeroAndSpanValues) {
    // "00001234" is hex 0x1234, stored as 4660.0.
    EXPECT_TRUE(Parse("SZ,R,", "00001234"));
    EXPECT_FLOAT_EQ(record.SZ(0), 4660.0f);
    // Non-hex and nine digits are refused silently. A second field is refused and logged.
    EXPECT_FALSE(Parse("SZ,R,", "XYZ"));
    EXPECT_FALSE(Parse("SZ,R,", "100000000"));
    EXPECT_FLOAT_EQ(record.SZ(0), 4660.0f);
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_FALSE(Parse("SZ,R,", "1,2"));
    EXPECT_EQ(host.log, QStringList{FormatError});

    const struct {
        QString field;
        float stored; // 0: refused
    } spans[] = {{"0010", 16.0f}, {"42C80000", 100.0f}, {"12.25", 12.25f}, {"00G0", 0},
                 {"ZZZZZZZZ", 0}, {"abc", 0},           {"12.5", 0} /* four characters are always hex */};
    for (const auto& s : spans) {
        // S1 is reset to 0 so a refused reply shows the 0 that the table uses to mark refusal.
        record.setS1(0, 0.0f);
        EXPECT_EQ(Parse("S1,R,", s.field), s.stored != 0) << s.field.toStdString();
        EXPECT_FLOAT_EQ(record.S1(0), s.stored);
    }
}

// ---- Memory dump pages ----

TEST_F(Parser, DumpDataIsCutIntoPaddedLines) {
    const QString data = "0123456789ABCDEF0123456789ABCDEF"
                         "41420000";
    // The 40 characters are cut into lines of 32, each 16 addresses on from the last. The
    // 8-character tail is padded with 24 'F's. The two lines fill slots 0 and 1, so the next slot
    // is 2.
    EXPECT_TRUE(Parse("EF,R,", "0,3,0," + data));
    EXPECT_EQ(context.DumpSlot, 2);
    EXPECT_EQ(context.DumpPage[0].Address, 256);
    EXPECT_EQ(context.DumpPage[0].Hex, data.left(32));
    EXPECT_EQ(context.DumpPage[1].Address, 272);
    EXPECT_EQ(context.DumpPage[1].Hex, "41420000" + QString(24, 'F'));
    // A page goes to the host only once its sixteenth line is filled.
    EXPECT_TRUE(host.pages.empty());
}

TEST_F(Parser, SixteenthLineWritesThePage) {
    context.DumpSlot = 14;
    // 96 characters make three lines. Slots 14 and 15 complete the page, which is handed over. The
    // third line opens a new page at slot 0 with address 32, leaving DumpSlot at 1.
    EXPECT_TRUE(Parse("EP,R,", "0,1,0," + QString(96, 'A')));
    ASSERT_EQ(host.pages.size(), 1u);
    EXPECT_EQ(host.pages[0][14].Address, 0);
    EXPECT_EQ(host.pages[0][15].Address, 16);
    EXPECT_EQ(context.DumpSlot, 1);
    EXPECT_EQ(context.DumpPage[0].Address, 32);
}

TEST_F(Parser, DumpRepliesWithoutDataAreAcceptedAndStoreNothing) {
    // Replies with a non-numeric field, no data, or an over-long or too-large number are accepted,
    // but store nothing. The slot stays 0.
    for (const QString fields : {"0,x,0,AB", "0,1,0", "0,99999999999,0,AB", "0,99999999,0,AB"})
        EXPECT_TRUE(Parse("ES,R,", fields)) << fields.toStdString();
    EXPECT_EQ(context.DumpSlot, 0);
    context.DumpSlot = 40; // a slot the page does not have starts a new page
    // The slot goes back to 0 for the new page, and the stored line moves it to 1.
    EXPECT_TRUE(Parse("ES,R,", "0,1,0,AB"));
    EXPECT_EQ(context.DumpSlot, 1);
}

} // namespace
