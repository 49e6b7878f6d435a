/*
 * Exercises the reading helpers: recognising status codes, formatting and parsing gas readings for
 * a locale, rounding to a step, five-character fields, decimal patterns, parsing gas descriptors
 * into a clsInstrument slot, converting hex text to a float, looking up intervals and sensor
 * types, and writing blank image files. Locale-sensitive tests wrap each call in a LocaleScope, so
 * English and German separators are both checked and the default locale is put back afterwards.
 * The descriptor tests build a clsInstrument, fill slot 0 through ParseGasDescriptor and then read
 * it back through its getters and GasLabel, so the parser has to run before any getter.
 */
#include "model/reading.h"

#include "model/instrument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace {

// Switches the default locale for one test and restores it.
class LocaleScope {
public:
    // m_saved is initialised before this body runs, so it holds the default locale that was in
    // force before setDefault replaces it, and the destructor puts that locale back.
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// English uses a decimal point and German a decimal comma, and the expected strings below tell the
// two apart by that separator.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Written out independently of the implementation, so a wrong constant there shows up here.
const std::map<float, QString> kStatusTexts{
    {56797.0f, "*****"},     {-121.0f, "*****"},      {65287.0f, "?????"},     {-118.0f, "?????"},
    {65535.0f, "-----"},     {-101.0f, "-----"},      {-102.0f, "NORMAL"},     {-103.0f, "WARNING"},
    {-104.0f, "ALARM"},      {-105.0f, "STEL"},       {-106.0f, "TWA"},        {-107.0f, "OVER"},
    {-130.0f, "Fail(Air)"},  {-131.0f, "Fail(Span)"}, {-132.0f, "Fail(Sen.)"}, {-133.0f, "Fail(Com.)"},
    {-134.0f, "Fail(Ram)"},  {-135.0f, "Fail(Rom)"},  {-136.0f, "Fail(Ext.)"}, {-150.0f, "Fail(ALK.)"},
    {-151.0f, "Fail(NIMH)"}, {-152.0f, "Fail(FLOW)"}, {-153.0f, "Fail(RAM)"},  {-154.0f, "Fail(ROM)"},
    {-155.0f, "Fail(FRAM)"}, {-156.0f, "Fail(FLA.)"}, {-157.0f, "Fail(CLO.)"}, {-170.0f, "CAL ON"},
    {-171.0f, "CAL OFF"},    {-172.0f, "CLEAR"},      {-173.0f, "LEL"},        {-174.0f, "ppm"},
    {-175.0f, "vol"},        {-176.0f, "ELE ON"},     {-177.0f, "ELE OFF"},    {-178.0f, "CAT ON"},
    {-179.0f, "CAT OFF"},    {-180.0f, "AIR"},
};

// Each status code must print as its text whatever number of decimals is asked for, including an
// out-of-range count such as -5.
TEST(Reading, StatusCodesShowTheirTexts) {
    for (const auto& [value, text] : kStatusTexts) {
        EXPECT_TRUE(IsStatusCode(value)) << value;
        for (qint16 decimals : {0, 2, -5})
            EXPECT_EQ(FormatReading(value, decimals), text) << value;
    }
}

TEST(Reading, EveryOtherValueIsANumber) {
    // Every whole value across the code range and around the large codes that is not in the table.
    for (int v = -260; v <= 70000; ++v) {
        // Every int in this range is exactly representable as a float, so the lookup by float key
        // matches the table entries exactly.
        const float f = float(v);
        if (kStatusTexts.count(f)) continue;
        // ASSERT rather than EXPECT stops the loop at the first mismatch instead of reporting up
        // to seventy thousand failures.
        ASSERT_FALSE(IsStatusCode(f)) << v;
        ASSERT_EQ(FormatReading(f, 0), QString::number(v)) << v;
    }
    // Exact comparison: the neighbours of a code are numbers.
    for (const auto& [value, text] : kStatusTexts) {
        // nextafter toward 0 and toward a large negative value gives the nearest floats on either
        // side of each code, for example just above and just below -101.
        EXPECT_FALSE(IsStatusCode(std::nextafter(value, 0.0f))) << value;
        EXPECT_FALSE(IsStatusCode(std::nextafter(value, -1e9f))) << value;
    }
    // NaN compares unequal to every value, so it must never be taken for a code.
    EXPECT_FALSE(IsStatusCode(std::numeric_limits<float>::quiet_NaN()));
}

TEST(Reading, FormatReadingNumbers) {
    struct Case {
        float value;
        qint16 decimals;
        const char* english;
        const char* german;
    };
    // 2.5 with no decimals gives 3 and 0.125 gives 0.13, so halves round away from zero here,
    // unlike RoundToDigit. Asking for 5 or -1 decimals prints no fraction, and -0.001 prints with
    // no minus sign.
    const Case cases[] = {
        {12.345f, 2, "12.35", "12,35"},
        {12.345f, 5, "12", "12"},
        {12.345f, 3, "12.345", "12,345"},
        {-100.0f, 0, "-100", "-100"},
        {2.5f, 0, "3", "3"},
        {0.125f, 2, "0.13", "0,13"},
        {1234.5f, 1, "1234.5", "1234,5"},
        {-0.001f, 2, "0.00", "0,00"},
        {7.0f, -1, "7", "7"},
        {-12.5f, 1, "-12.5", "-12,5"},
        {100000.0f, 0, "100000", "100000"},
    };
    for (const auto& c : cases) {
        {
            LocaleScope scope(kEnglish);
            EXPECT_EQ(FormatReading(c.value, c.decimals), c.english) << c.value << " " << c.decimals;
        }
        LocaleScope scope(kGerman);
        EXPECT_EQ(FormatReading(c.value, c.decimals), c.german) << c.value << " " << c.decimals;
    }
}

// ParseReading answers -101, the value that prints as "-----", for any text it cannot read. Status
// words are matched after trimming and without regard to case.
TEST(Reading, ParseReading) {
    struct Case {
        const char* text;
        float english;
        float german;
    };
    // 1e39 overflows a float and is refused like nan and inf, so only finite numbers pass.
    const Case cases[] = {
        {"12.5", 12.5f, 12.5f},
        {"  3.25 ", 3.25f, 3.25f},
        {"-101", -101.0f, -101.0f},
        {"+0.5", 0.5f, 0.5f},
        {"1e2", 100.0f, 100.0f},
        {"12,5", -101.0f, 12.5f}, // a comma is a decimal point only where the locale has one
        {"1,234.5", -101.0f, -101.0f},
        {"   over", -107.0f, -107.0f},
        {"OVER", -107.0f, -107.0f},
        {"Alr", -104.0f, -104.0f},
        {"ALARM", -101.0f, -101.0f}, // only "ALR" names the alarm
        {"warning", -103.0f, -103.0f},
        {"STEL", -105.0f, -105.0f},
        {"TWA", -106.0f, -106.0f},
        {"Normal", -102.0f, -102.0f},
        {"", -101.0f, -101.0f},
        {"   ", -101.0f, -101.0f},
        {"OV", -101.0f, -101.0f},
        {"12.5x", -101.0f, -101.0f},
        {"nan", -101.0f, -101.0f},
        {"inf", -101.0f, -101.0f},
        {"1e39", -101.0f, -101.0f}, // beyond the float range
    };
    for (const auto& c : cases) {
        {
            LocaleScope scope(kEnglish);
            EXPECT_EQ(ParseReading(c.text), c.english) << c.text;
        }
        LocaleScope scope(kGerman);
        EXPECT_EQ(ParseReading(c.text), c.german) << c.text;
    }
}

// RoundToDigit rounds to a whole number of steps, with ties going to the even count: 12.25 / 0.5 =
// 24.5 → 24 → 12.0, 12.75 / 0.5 = 25.5 → 26 → 13.0, and both 13.5 and 14.5 give 14. A zero step, a
// NaN value and a negative value give 0.
TEST(Reading, RoundToDigit) {
    struct Case {
        float value, step, expected;
    };
    const Case cases[] = {
        {12.3f, 0.5f, 12.5f}, {12.25f, 0.5f, 12.0f},      {12.75f, 0.5f, 13.0f},       {13.5f, 1.0f, 14.0f},
        {14.5f, 1.0f, 14.0f}, {-1.0f, 0.5f, 0.0f},        {5.0f, 0.0f, 0.0f},          {0.0f, 0.1f, 0.0f},
        {0.26f, 0.1f, 0.3f},  {32767.0f, 1.0f, 32767.0f}, {std::nanf(""), 1.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(RoundToDigit(c.value, c.step), c.expected) << c.value << " / " << c.step;

    EXPECT_THROW(RoundToDigit(32767.5f, 1.0f), std::overflow_error); // ties to 32768
    EXPECT_THROW(RoundToDigit(40000.0f, 1.0f), std::overflow_error);
    // The limit applies to the number of steps, not to the value: 100 / 0.001 = 100000 steps
    // throws even though 100 is small, while 32767 steps of 1 still pass.
    EXPECT_THROW(RoundToDigit(100.0f, 0.001f), std::overflow_error);
    EXPECT_THROW(RoundToDigit(std::numeric_limits<float>::infinity(), 1.0f), std::overflow_error);
    // A NaN step throws, whereas a NaN value only yields 0.
    EXPECT_THROW(RoundToDigit(1.0f, std::nanf("")), std::overflow_error);
}

// FormatField5 right-aligns the value in exactly five characters. It gives "*****" for negatives,
// NaN, status codes and anything too wide, and treats -0.0 as zero.
TEST(Reading, FormatField5) {
    struct Case {
        float value;
        qint16 decimals;
        const char* expected;
    };
    // 3.7 with 4 decimals comes back as 4 with no fraction, while 0.0 with 3 decimals fills the
    // field as 0.000.
    const Case cases[] = {
        {2.5f, 1, "  2.5"},
        {100.0f, 1, "100.0"},
        {0.25f, 2, " 0.25"},
        {5.0f, 0, "    5"},
        {12.345f, 2, "12.35"},
        {3.7f, 4, "    4"},
        {0.0f, 3, "0.000"},
        {-0.0f, 0, "    0"},
        {-0.1f, 1, "*****"},
        {-101.0f, 0, "*****"},
        {99999.0f, 0, "99999"},
        // Numbers that need more than five characters are refused rather than cut to another value.
        {100000.0f, 0, "*****"},
        {12.345f, 3, "*****"},
        // A value that needs fewer decimals than asked keeps its value in fewer characters.
        {1000.0f, 1, " 1000"},
        {100.5f, 2, "100.5"},
        {1000.5f, 1, "*****"},
        {std::nanf(""), 0, "*****"},
    };
    // The field ignores the locale's separator, so the same expected text is checked under both
    // English and German.
    for (const auto& c : cases) {
        {
            LocaleScope scope(kEnglish);
            EXPECT_EQ(FormatField5(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
        }
        LocaleScope scope(kGerman);
        EXPECT_EQ(FormatField5(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
    }
}

// DecimalPattern gives "#0" plus one zero per decimal for 0 to 9, and an empty pattern outside
// that range.
TEST(Reading, DecimalPatternAndFormatting) {
    const char* patterns[] = {"#0",       "#0.0",      "#0.00",      "#0.000",      "#0.0000",
                              "#0.00000", "#0.000000", "#0.0000000", "#0.00000000", "#0.000000000"};
    for (qint16 d = 0; d <= 9; ++d)
        EXPECT_EQ(DecimalPattern(d), patterns[d]) << d;
    for (qint16 d : {-1, -101, 10})
        EXPECT_EQ(DecimalPattern(d), QString()) << d;

    // FormatPattern is checked only under German, where its output uses the comma.
    LocaleScope scope(kGerman);
    EXPECT_EQ(FormatPattern(1234.5, "#0.00"), "1234,50");
    EXPECT_EQ(FormatPattern(0.5, "#0"), "1");
    // -0.04 rounds to zero at one decimal and prints with no minus sign.
    EXPECT_EQ(FormatPattern(-0.04, "#0.0"), "0,0");
    EXPECT_EQ(FormatPattern(0.1f, ""), "0,1"); // the float's own digits, not the widened double's
    EXPECT_EQ(FormatPattern(-101.0f, ""), "-101");
}

// CountDecimals counts every character after the first dot. "  1.0 " gives 2 because the trailing
// space counts, and "1.2.3" gives 3 for "2.3".
TEST(Reading, CountDecimals) {
    const std::pair<const char*, qint16> cases[] = {
        {"0.05", 2}, {"100", 0}, {" 0.5", 1}, {"  1.0 ", 2}, {"1.2.3", 3}, {"", 0}, {".", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CountDecimals(text), expected) << text;
}

// A blank or empty name collapses the whole label to "----(---)". A negative full scale drops the
// number but keeps the unit, and the name keeps its own spaces.
TEST(Reading, GasLabelText) {
    LocaleScope scope(kEnglish);
    EXPECT_EQ(GasLabelText("CO  ", "ppm", 500.0f, 0), "CO  (500ppm)");
    EXPECT_EQ(GasLabelText("CO  ", "ppm", -1.0f, 0), "CO  (ppm)");
    EXPECT_EQ(GasLabelText("    ", "ppm", 500.0f, 0), "----(---)");
    EXPECT_EQ(GasLabelText("", "", -1.0f, 0), "----(---)");
    EXPECT_EQ(GasLabelText("CH4", "%LEL", 100.0f, 0), "CH4(100%LEL)");
    EXPECT_EQ(GasLabelText("O2", "vol%", 25.0f, 1), "O2(25.0vol%)");
    // This second scope is destroyed first and restores English, then the first scope restores the
    // original locale.
    LocaleScope german(kGerman);
    EXPECT_EQ(GasLabelText("O2", "vol%", 25.0f, 1), "O2(25,0vol%)");
}

// Each descriptor is 18 characters long. The stored number of decimals follows the step text, so
// steps of 0.5 and 0.1 give 1 and a step of 1 gives 0.
TEST(Reading, GasDescriptorFillsTheSlot) {
    struct Case {
        const char* descriptor;
        const char* name;
        float fullScale, step;
        qint16 point;
        const char* unit;
        const char* label;
    };
    const Case cases[] = {
        {"CO    500  0.5ppm ", "CO", 500.0f, 0.5f, 1, "ppm", "CO(500.0ppm)"},
        {"CO    500    1ppm ", "CO", 500.0f, 1.0f, 0, "ppm", "CO(500ppm)"},
        {"H2S  30.0  0.1ppm ", "H2S", 30.0f, 0.1f, 1, "ppm", "H2S(30.0ppm)"},
        {"CH4   100    1%LEL", "CH4", 100.0f, 1.0f, 0, "%LEL", "CH4(100%LEL)"},
        {"O2   25.0  0.1vol%", "O2", 25.0f, 0.1f, 1, "vol%", "O2(25.0vol%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // Parsing must give the same numbers under both locales, so the dot in a descriptor is not
        // read through the locale. The label is compared only in English because its text carries
        // the separator.
        for (const QLocale& l : {kEnglish, kGerman}) {
            LocaleScope scope(l);
            clsInstrument r;
            ParseGasDescriptor(c.descriptor, r, 0);
            EXPECT_EQ(r.GasName(0), c.name);
            EXPECT_TRUE(r.GasEnabled(0));
            EXPECT_FLOAT_EQ(r.GasFullScale(0), c.fullScale);
            EXPECT_FLOAT_EQ(r.GasDesit(0), c.step);
            EXPECT_EQ(r.GasPoint(0), c.point);
            EXPECT_EQ(r.GasUnit(0), c.unit);
            if (l == kEnglish) {
                EXPECT_EQ(GasLabel(r, 0), c.label);
            }
        }
    }
}

// A descriptor of 18 asterisks clears a filled slot back to its empty markers: no name, disabled,
// full scale -101, step 0 and point -101.
TEST(Reading, AbsentGasDescriptorEmptiesTheSlot) {
    clsInstrument r;
    ParseGasDescriptor("CO    500  0.5ppm ", r, 0);
    ParseGasDescriptor(QString(18, '*'), r, 0);
    EXPECT_EQ(r.GasName(0), QString());
    EXPECT_FALSE(r.GasEnabled(0));
    EXPECT_EQ(r.GasFullScale(0), -101.0f);
    EXPECT_EQ(r.GasDesit(0), 0.0f);
    EXPECT_EQ(r.GasPoint(0), -101);
    EXPECT_EQ(r.GasUnit(0), QString());
    EXPECT_EQ(GasLabel(r, 0), "----(---)");
}

// Every bad text, including 17 asterisks, must throw std::invalid_argument before anything is
// stored. The change flags are cleared first to show that the failed call does not set even a
// flag.
TEST(Reading, BadGasDescriptorThrowsAndChangesNothing) {
    const QStringList bad{"CO   abcd  0.5ppm ", "CO    500  x.5ppm ", "CO    500       pp", "CO", "",
                          QString(17, '*')};
    for (const QString& d : bad) {
        clsInstrument r;
        ParseGasDescriptor("H2S  30.0  0.1ppm ", r, 0);
        r.ClearChangeFlags();
        EXPECT_THROW(ParseGasDescriptor(d, r, 0), std::invalid_argument) << d.toStdString();
        EXPECT_EQ(r.GasName(0), "H2S") << d.toStdString();
        EXPECT_FLOAT_EQ(r.GasFullScale(0), 30.0f) << d.toStdString();
        EXPECT_FALSE(r.Change_GasPoint(0)) << d.toStdString();
        EXPECT_FALSE(r.Change_GasEnable(0)) << d.toStdString();
    }
}

// GasLabel gives the empty-slot label both for slot 1, which was never filled, and for -1.
TEST(Reading, GasLabelOfAnUnreachableSlot) {
    clsInstrument r;
    ParseGasDescriptor("CO    500  0.5ppm ", r, 0);
    EXPECT_EQ(GasLabel(r, 1), "----(---)");
    EXPECT_EQ(GasLabel(r, -1), "----(---)");
}

// HexToSingle takes hex digits in either case and reads only the first eight, so "42C80000FF"
// still gives 100. Shorter text, a non-hex character, a leading space or a 0x prefix throws.
TEST(Reading, HexToSingle) {
    const std::pair<const char*, float> cases[] = {
        {"42C80000", 100.0f}, {"C2CA0000", -101.0f}, {"42c80000", 100.0f},
        {"3F800000", 1.0f},   {"00000000", 0.0f},    {"42C80000FF", 100.0f},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HexToSingle(text), expected) << text;
    // The sign bit is checked on its own because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(HexToSingle("80000000")));

    for (const char* text : {"", "42C8000", "42C8000G", " 42C8000", "0x42C800", "42C8-000"})
        EXPECT_THROW(HexToSingle(text), std::invalid_argument) << text;
}

// Each listed interval in seconds maps to its position in the list. Any other value, such as 45, 0
// or a negative number, falls back to index 5, the same index as 300.
TEST(Reading, IntervalListIndex) {
    const std::pair<qint16, qint16> cases[] = {{10, 0},  {20, 1},  {30, 2}, {60, 3}, {180, 4},
                                               {300, 5}, {600, 6}, {45, 5}, {0, 5},  {-10, 5}};
    for (const auto& [seconds, index] : cases)
        EXPECT_EQ(IntervalListIndex(seconds), index) << seconds;
}

// The model code is matched case-sensitively. Only KR looks at the gas name: H2S gives 2, and any
// other name, empty included, gives 3.
TEST(Reading, SensorType) {
    struct Case {
        const char* model;
        const char* gas;
        qint16 type;
    };
    const Case cases[] = {{"KM", "CH4", 0}, {"KN", "O2", 1}, {"KR", "H2S", 2}, {"KR", "CO", 3},
                          {"KR", "", 3},    {"km", "", -1},  {"", "H2S", -1},  {"KX", "", -1}};
    for (const auto& c : cases) {
        clsInstrument r;
        r.setModelTyp(c.model);
        r.setGasName(0, c.gas);
        EXPECT_EQ(SensorType(r), c.type) << c.model << " " << c.gas;
    }
}

// CreateBlankImage writes the requested number of 0xFF bytes from the start of the file without
// truncating it. It returns true for a size of zero and false when the path cannot be opened as a
// file for writing.
TEST(Reading, CreateBlankImage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath("fresh.bin");
    ASSERT_TRUE(CreateBlankImage(fresh, 70000));
    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(70000, char(0xFF)));
    f.close();

    // An existing longer file is overwritten at its start and keeps its tail.
    const QString existing = dir.filePath("existing.bin");
    QFile e(existing);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write(QByteArray(20, 'A'));
    e.close();
    ASSERT_TRUE(CreateBlankImage(existing, 5));
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    EXPECT_EQ(e.readAll(), QByteArray(5, char(0xFF)) + QByteArray(15, 'A'));
    e.close();

    const QString empty = dir.filePath("empty.bin");
    EXPECT_TRUE(CreateBlankImage(empty, 0));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(QFile(empty).size(), 0);

    // A missing parent folder is not created, so this call fails.
    EXPECT_FALSE(CreateBlankImage(dir.filePath("missing/dir/image.bin"), 10));
    EXPECT_FALSE(CreateBlankImage(dir.path(), 10)); // a folder is not a file
}

} // namespace
