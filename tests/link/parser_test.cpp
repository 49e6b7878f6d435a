// Replies as an instrument frames them, fed to the parser without a transport: what each reply
// shape accepts, refuses, stores, logs and does to the change flags.
#include "parser_fixture.h"

#include "model/datetime.h"
#include "model/reading.h"

namespace {
using namespace parser_test;

// ---- Preparation ----

TEST_F(Parser, ShortReplyIsAFormatErrorBeforeAnythingElse) {
    QString reply = Frame("XP,R,"); // 14 characters
    // This length is too short for any key, so the reply is a format error before any lookup.
    ASSERT_EQ(reply.size(), 14);
    const QString sent = reply;
    EXPECT_FALSE(ParseResponse(reply, context, host));
    EXPECT_EQ(host.log, QStringList{FormatError});
    // A refused short reply is not rewritten in place.
    EXPECT_EQ(reply, sent);
}

TEST_F(Parser, UnknownKeyIsRefusedSilently) {
    // An unknown code and an unknown access letter are both refused without a log entry.
    EXPECT_FALSE(Parse("ZZ,R,", "1"));
    EXPECT_FALSE(Parse("XP,X,", "1"));
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(Parser, CarriageReturnsSeparateFieldsAndAreReplacedInPlace) {
    // Carriage returns act as separators. ParseResponse takes the reply by reference and replaces
    // them with commas in the caller's string. The fields are 0x3C = 60, 0x14 = 20 and 0x5A = 90.
    QString reply = Frame("BU,R,", "003C\r0014\r005A\r1");
    EXPECT_TRUE(ParseResponse(reply, context, host));
    EXPECT_FALSE(reply.contains('\r'));
    EXPECT_TRUE(reply.contains("003C,0014"));
    EXPECT_EQ(record.BumpFailCalTime(), 90);
}

TEST_F(Parser, CharactersOutsidePrintableAsciiAreDropped) {
    // 0xE9 is dropped, leaving "001E", which is 30.
    EXPECT_TRUE(Parse("XP,R,", QString("00") + QChar(0xE9) + "1E"));
    EXPECT_EQ(record.Intervals(), 30);
}

TEST_F(Parser, MoreFieldsThanTheTokenizerHoldsAreRefused) {
    QStringList many;
    for (int i = 0; i < 256; ++i)
        many << "1";
    // 256 fields are accepted. One more is refused and logged as a format error.
    EXPECT_TRUE(Parse("YA,R,", many.join(',')));
    many << "1";
    EXPECT_FALSE(Parse("YA,R,", many.join(',')));
    EXPECT_EQ(host.log, QStringList{FormatError});
}

TEST_F(Parser, WithoutARecordOnlyRepliesThatStoreNothingAreAccepted) {
    // With no record, every reply that would store to it or compare with it is refused, including
    // the connect probe. The ACK-only, confirm, YA, A1 write and dump replies are accepted.
    context.Instrument = nullptr;
    struct Case {
        QString reply;
        bool accepted;
    } cases[] = {
        {Frame("XP,R,", "0001"), false},
        {Frame("XP,W,", "0001"), false},
        {Frame("RC,R,", "17-SERIES,KM"), false},
        {Frame("DN,R,", "1.0"), false},
        {Frame("LI,R,", "0"), false},
        {Frame("MP,W,", "1,1234"), false},
        {Frame("SZ,W,", "", ACK), true},
        {Frame("XC,C,", "", ACK), true},
        {Frame("YA,R,", "1"), true},
        {Frame("A1,W,", "10"), true},
        {Frame("EF,R,", "0,1,0,00"), true},
    };
    for (auto& c : cases)
        EXPECT_EQ(Parse(c.reply), c.accepted) << c.reply.toStdString();
    // The probe was refused, so nothing connected.
    EXPECT_FALSE(context.Connected);
    EXPECT_EQ(host.connects, 0);
}

// Replies no instrument would send must end in a result, never an exception or a crash.
TEST_F(Parser, HostileRepliesNeverEscapeTheParser) {
    const auto repeat = [](const QString& field, int n) { return QStringList(n, field).join(','); };
    // The bodies cover empty and empty-field replies, bare carriage returns, non-hex text,
    // negatives, over-long hex, "1e40" (beyond float range), a huge dump address, 29 and 30
    // fields, and 300 fields.
    const QString bodies[] = {"",
                              ",,,,",
                              "\r\r",
                              "ZZZZZZZZZZZZZZZZZZZZZZZZ",
                              "-1,-1,-1,-1",
                              "FFFFFFFFFFFFFFFFF,99999999999",
                              "1e40",
                              "0,99999999999,0,AB",
                              repeat("x", 29),
                              repeat("FFFFFFFFF", 30),
                              repeat("F", 300)};
    const char* codes[] = {"IN", "HN", "XS", "XZ", "BS", "UJ", "JH", "PS", "AP", "AU", "AI", "AJ", "AB",
                           "SC", "XP", "BK", "SE", "RA", "XB", "PN", "PM", "XT", "SD", "SM", "BL", "BV",
                           "AK", "JW", "XW", "UQ", "AT", "BJ", "PG", "SJ", "SG", "A1", "A2", "AS", "AW",
                           "SA", "BU", "WB", "MP", "LS", "LI", "GJ", "UZ", "AO", "HC", "SO", "BO", "VP",
                           "VS", "HA", "DN", "RC", "SZ", "S1", "XC", "XY", "RO", "UX", "UD", "DW", "XH",
                           "UP", "SN", "EP", "EF", "ES", "BP", "YA", "YV", "ZZ"};
    // 74 codes × 4 access letters × 11 bodies × 4 statuses, run with and without a record, gives
    // 26048 parses.
    for (clsInstrument* target : {&record, static_cast<clsInstrument*>(nullptr)}) {
        context.Instrument = target;
        for (const char* code : codes)
            for (QChar access : QString("RWCE"))
                for (const QString& body : bodies)
                    for (QChar status : {QChar(), ACK, NAK, SUB}) {
                        const QString reply = Frame(code + QString(',') + access + ',', body, status);
                        EXPECT_NO_THROW(Parse(reply)) << reply.toStdString();
                    }
    }
}

// ---- Read-one ----

struct ReadCase {
    const char* code;
    QString field;
    const char* property;
    QString stored; // empty: refused, nothing stored
};

TEST_F(Parser, ReadOneStoresTheFieldAndLowersTheFlag) {
    // Text is trimmed. "FFFF" and "8000" read as signed 16-bit, giving -1 and -32768. Lower-case
    // hex is accepted. BJ "7" is accepted but stored as 0. Five hex digits, or "40000" for SM, is
    // refused.
    const ReadCase cases[] = {
        {"IN", "  AB123  ", "SerialNo", "AB123"},
        {"HN", "X9", "DummySerial", "X9"},
        {"XS", "ST1", "StationID", "ST1"},
        {"XZ", "U1", "UserID", "U1"},
        {"BS", "S-01", "SpecNo", "S-01"},
        {"UJ", "2", "SpecType", "2"},
        {"JH", "2401011230", "JH", "2401011230"},
        {"PS", "240115", "SensorDate", "240115"},
        {"AP", "0002", "AlarmMode", "2"},
        {"AU", "0001", "AlarmMode2", "1"},
        {"AI", "001E", "AIdata", "30"},
        {"AJ", "003C", "AJdata", "60"},
        {"AB", "0001", "ABdata", "1"},
        {"SC", "00B4", "CalLimit", "180"},
        {"XP", "FFFF", "Intervals", "-1"},
        {"XP", "8000", "Intervals", "-32768"},
        {"BK", "001E", "BumpLimit", "30"},
        {"SE", "0078", "SE", "120"},
        {"RA", "0003", "RA", "3"},
        {"XB", "0001", "Confirmation", "1"},
        {"PN", "0001", "SpanAllowance", "1"},
        {"PM", "0001", "BumpFailBehavior", "1"},
        {"XT", "00ff", "LcdBackLight", "255"},
        {"SD", "1", "DispCalLimit", "1"},
        {"SM", "2", "CalCheck", "2"},
        {"SM", "2.5", "CalCheck", "2"}, // halves go to the even integer
        {"BL", "1", "BumpCheck", "1"},
        {"BV", "1", "BumpFunction", "1"},
        {"AK", "1", "AK", "1"},
        {"JW", "1", "JW", "1"},
        {"XW", "1", "LogOverWrite", "1"},
        {"UQ", "0", "autoBackLight", "0"},
        {"AT", "2", "AlarmO2", "2"},
        {"BJ", "1", "DispBumpLimit", "1"},
        {"BJ", "7", "DispBumpLimit", "0"},
        {"PG", "1", "PasswordProtect", "1"},
        {"SJ", "1", "AutoZero", "1"},
        {"SG", "1", "DemandZero", "1"},
        // refusals: the encoding's test fails or the value does not fit
        {"UJ", "3", "SpecType", ""},
        {"PS", "24011G", "SensorDate", ""},
        {"XP", "12G4", "Intervals", ""},
        {"XP", "10000", "Intervals", ""},
        {"SM", "abc", "CalCheck", ""},
        {"SM", "40000", "CalCheck", ""},
        {"BJ", "x", "DispBumpLimit", ""},
        {"PG", "A", "PasswordProtect", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.field.toStdString());
        record.ClearDatas();
        // The property's own value is written back, which raises its flag without changing it. A
        // refused read then shows the original value with the flag up.
        Edit(c.property, Info(c.property).get(record, 0));
        const QString before = Value(c.property);
        const bool accepted = !c.stored.isEmpty();
        EXPECT_EQ(Parse(QString(c.code) + ",R,", c.field), accepted);
        EXPECT_EQ(Value(c.property), accepted ? c.stored : before);
        EXPECT_EQ(Flag(c.property), !accepted);
    }
    // No read-one reply logs anything, whether accepted or refused.
    EXPECT_TRUE(host.log.isEmpty());
}

// ---- Echo-compare ----

TEST_F(Parser, WriteRepliesMustEchoTheRecordValue) {
    struct Case {
        const char* code;
        QString field;
        const char* property;
        QVariant value;
        bool accepted;
    } cases[] = {
        {"AP", "0002", "AlarmMode", 2, true},
        {"AP", "0003", "AlarmMode", 2, false},
        {"AP", "00G2", "AlarmMode", 2, false},
        {"XP", "FFFF", "Intervals", -1, true},
        {"SM", "2", "CalCheck", 2, true},
        {"IN", " AB1 ", "SerialNo", "AB1", true},
        {"IN", "AB2", "SerialNo", "AB1", false},
        {"UJ", "1", "SpecType", "1", true},
        {"UJ", "3", "SpecType", "3", false},
        {"JH", "2401011230", "JH", "2401011230", true},
        {"JH", " 2401011230", "JH", "2401011230", false},
        {"PS", "24011G", "SensorDate", "24011G", false},
        {"SD", "1", "DispCalLimit", 5, true},
        {"SD", "5", "DispCalLimit", 5, false},
        {"BJ", "0", "DispBumpLimit", 0, true},
        {"SJ", "1 ", "AutoZero", 1, true},
        {"PG", "1", "PasswordProtect", 3, true},
        {"XS", "anything", "StationID", "ST1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.field.toStdString());
        Edit(c.property, c.value);
        EXPECT_EQ(Parse(QString(c.code) + ",W,", c.field, ACK), c.accepted);
        EXPECT_TRUE(Flag(c.property)) << "a write reply leaves the flag to the write sequence";
    }
    EXPECT_TRUE(host.log.isEmpty());
}

// ---- Ack, Confirm, Accept and the status replies ----

TEST_F(Parser, AckRepliesNeedAnAck) {
    for (const char* key :
         {"SZ,W,", "XC,W,", "XY,W,", "RO,W,", "UX,W,", "UD,W,", "DW,W,", "XH,E,", "UP,W,"}) {
        SCOPED_TRACE(key);
        // Each key must accept an ACK silently, and refuse a NAK with ResponseError.
        host.log.clear();
        EXPECT_TRUE(Parse(key, "", ACK));
        EXPECT_TRUE(host.log.isEmpty());
        EXPECT_FALSE(Parse(key, "", NAK));
        EXPECT_EQ(host.log, QStringList{ResponseError});
    }
}

TEST_F(Parser, ConfirmRepliesSetTheConfirmationAndAreAlwaysAccepted) {
    for (const char* key : {"XC,C,", "XY,C,", "UX,C,"}) {
        SCOPED_TRACE(key);
        // The reply is accepted either way. ACK sets WriteConfirmed and NAK clears it.
        EXPECT_TRUE(Parse(key, "", ACK));
        EXPECT_TRUE(context.WriteConfirmed);
        EXPECT_TRUE(Parse(key, "", NAK));
        EXPECT_FALSE(context.WriteConfirmed);
    }
    EXPECT_TRUE(host.log.isEmpty());
}

// NAK refuses every command, reads and writes alike: its empty field is never a value, and a
// refused write never passes for an echo of an empty value.
TEST_F(Parser, NakRefusesEveryReadAndWrite) {
    const char* codes[] = {"IN", "HN", "XS", "XZ", "BS", "UJ", "JH", "PS", "AP", "XP", "SD",
                           "BJ", "A1", "SA", "BU", "WB", "MP", "LS", "GJ", "UZ", "HC", "SO",
                           "VP", "DN", "RC", "SZ", "S1", "DW", "SN", "EF", "BP", "YA"};
    // With an empty UserID, a blank XZ echo would match if NAK were ignored.
    Edit("UserID", "");
    Edit("SerialNo", "SN-1");
    for (const char* code : codes)
        for (const char* access : {",R,", ",W,"}) {
            const QString key = code + QString(access);
            EXPECT_FALSE(Parse(key, "", NAK)) << key.toStdString();
        }
    EXPECT_FALSE(Parse("XZ,W,", "                ", NAK)); // even when it echoes the value
    // The IN read under NAK left SerialNo's value and raised flag as Edit set them.
    EXPECT_EQ(Value("SerialNo"), "SN-1");
    EXPECT_TRUE(Flag("SerialNo"));
    // A confirm poll's NAK means "not yet", an answer.
    EXPECT_TRUE(Parse("XC,C,", "", NAK));
}

// Writes whose reply carries no value to compare are acknowledged by ACK or by their own fields.
TEST_F(Parser, WritesWithoutAValueToCompareNeedAnAckOrTheirEcho) {
    struct Case {
        const char* sent; // fields after the command key
        const char* key;
        QString fields;
        QChar status;
        bool accepted;
    };
    // Without ACK the reply must repeat the sent fields. Trailing spaces in the sent text need not
    // be repeated. A missing or different field refuses the reply.
    const Case cases[] = {
        {"CH4 100.0  1.0%LEL", "GJ,W,", "", ACK, true},
        {"CH4 100.0  1.0%LEL", "GJ,W,", "CH4 100.0  1.0%LEL", {}, true},
        {"CH4 100.0  1.0%LEL", "GJ,W,", "CH4  50.0  1.0%LEL", {}, false},
        {"EAST GATE       ", "XS,W,", "EAST GATE", {}, true},
        {"EAST GATE       ", "XS,W,", "WEST GATE", {}, false},
        {"05,0A,03,2", "BU,W,", "05,0A,03,2", {}, true},
        {"05,0A,03,2", "BU,W,", "05,0A,03", {}, false},
        {"1,2,0", "WB,W,", "1,2,1", {}, false},
        {"1", "BP,W,", "1", ACK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + c.fields.toStdString());
        // The echo is compared with LastSentFrame, so it is set for each case.
        context.LastSentFrame = Frame(c.key, c.sent);
        EXPECT_EQ(Parse(c.key, c.fields, c.status), c.accepted);
    }
}

// A reply to another command than the one sent answers nothing that was asked.
TEST_F(Parser, ReplyToAnotherCommandIsRefused) {
    context.LastSentFrame = Frame("XS,R,");
    // The reply's code is XZ while XS was sent, so it is refused and logged. UserID keeps the
    // value a fresh record has.
    EXPECT_FALSE(Parse("XZ,R,", "U1"));
    EXPECT_EQ(record.UserID(), clsInstrument().UserID());
    EXPECT_EQ(host.log, QStringList{ResponseError});
    EXPECT_TRUE(Parse("XS,R,", "ST1"));
    // After a block request the list's blocks are what is expected.
    context.LastSentFrame = Frame(ACK + QString("EF,R,"));
    EXPECT_TRUE(Parse("EF,R,", "0000,2,16,00"));
}

TEST_F(Parser, StatusReplies) {
    // The trimmed field becomes the zero status, and SUB clears it. Under ACK, an empty or
    // two-character field is refused and the status is kept.
    EXPECT_TRUE(Parse("SZ,C,", " 0 ", ACK));
    EXPECT_EQ(context.ZeroStatus, "0");
    EXPECT_TRUE(Parse("SZ,C,", "", SUB));
    EXPECT_EQ(context.ZeroStatus, "");
    EXPECT_TRUE(host.log.isEmpty());
    context.ZeroStatus = "1";
    EXPECT_FALSE(Parse("SZ,C,", "", ACK));
    EXPECT_FALSE(Parse("SZ,C,", "12", ACK));
    EXPECT_EQ(context.ZeroStatus, "1");
    EXPECT_EQ(host.log, QStringList({ResponseError, ResponseError}));

    // A one-character field sets SpanStatus. Two characters are still accepted but clear it.
    EXPECT_TRUE(Parse("S1,W,", "2", ACK));
    EXPECT_EQ(context.SpanStatus, "2");
    EXPECT_TRUE(Parse("S1,W,", "23", ACK));
    EXPECT_EQ(context.SpanStatus, "");

    // ACK stores the returned text. NAK refuses the reply and clears the text.
    EXPECT_TRUE(Parse("SN,W,", "20.9", ACK));
    EXPECT_EQ(context.ReturnedText, "20.9");
    EXPECT_FALSE(Parse("SN,W,", "20.9", NAK));
    EXPECT_EQ(context.ReturnedText, "");
}

} // namespace
