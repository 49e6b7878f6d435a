// The text table: escapes, arguments, both languages and the shipped resource itself.
#include "model/text_table.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Restores automatic language selection after each test.
class TextTable : public ::testing::Test {
protected:
    // Passing an empty code returns to automatic language selection, so a language forced in one
    // test does not carry over into the next.
    void TearDown() override { SetTextLanguage(QString()); }
};

// A single ExpandText case holds the raw text, the arguments for ~1 to ~9 and the expected result.
struct EscapeCase {
    const char* text;
    QStringList args;
    const char* expected;
};

// ~C and ~T, in either case, become CRLF and tab. ~1 to ~9 insert arguments counted from 1 and
// expand to nothing when the argument is missing. Any other character after a tilde is dropped
// together with the tilde.
TEST(TextExpand, Escapes) {
    const EscapeCase cases[] = {
        {"plain", {}, "plain"},
        {"a~Cb", {}, "a\r\nb"},
        {"a~cb", {}, "a\r\nb"},
        {"a~Tb~tc", {}, "a\tb\tc"},
        {"~1 and ~2", {"x", "y"}, "x and y"},
        {"~2~1", {"x", "y"}, "yx"},
        {"(~1)", {}, "()"},          // missing argument
        {"~1-~3", {"x", "y"}, "x-"}, // argument beyond the list
        {"~0|", {"x"}, "|"},         // arguments count from 1
        {"~10", {"x"}, "x0"},        // one digit only
        {"a~xb~~c", {}, "abc"},      // unknown escapes vanish with their character
        {"end~", {}, "end"},         // a lone tilde at the end
        {"~1", {"~C~2"}, "~C~2"},    // arguments are not expanded again
        {"~c~1", {"17-Series"}, "\r\n17-Series"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandText(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}

// Text 101 holds the language's own code, so loading it shows which language the lookup is using.
// Codes are accepted in lower case and reported in upper case.
TEST_F(TextTable, LanguageMarkerFollowsTheLanguage) {
    SetTextLanguage("EN");
    EXPECT_EQ(TextLanguage(), "EN");
    EXPECT_EQ(LoadText(101), "EN");
    SetTextLanguage("jp");
    EXPECT_EQ(TextLanguage(), "JP");
    EXPECT_EQ(LoadText(101), "JP");
    EXPECT_EQ(LoadText(99), QString::fromUtf8("既に起動しています。"));
}

// Without a forced choice the environment decides; an unsupported code means automatic.
TEST_F(TextTable, EnvironmentForcesTheLanguage) {
    // The old value is put back at the end, and EXPECT failures do not leave the test early, so
    // that line is reached.
    const QByteArray saved = qgetenv("KM17_LANG");
    for (const char* value : {"JP", "jp", "EN"}) {
        qputenv("KM17_LANG", value);
        // FR is not a supported code, so the environment value decides the language.
        SetTextLanguage("FR");
        EXPECT_EQ(TextLanguage(), QString::fromLatin1(value).toUpper()) << value;
        EXPECT_EQ(LoadText(101), TextLanguage());
    }
    qputenv("KM17_LANG", "JP");
    SetTextLanguage("EN");
    EXPECT_EQ(TextLanguage(), "EN") << "an explicit choice wins over the environment";
    qputenv("KM17_LANG", saved);
}

TEST_F(TextTable, QuotedTextsVerbatim) {
    SetTextLanguage("EN");
    EXPECT_EQ(LoadText(99), "It has already started.");
    EXPECT_EQ(LoadText(5011), "17-Series - Setup Program for User");
    EXPECT_EQ(LoadText(5347), "17-Series Power off and Serial port off line.\r\nReady?");
    EXPECT_EQ(LoadText(5379), "FRAM Dump List Download\r\nReady?");
    EXPECT_EQ(LoadText(5514), "---StartUp Connect Sequence Finished---\r\n");
    EXPECT_EQ(LoadText(5590), "A date is injustice. Make it accurate time, and try again  download.");
    EXPECT_EQ(LoadText(8032), "Calibration Time(60-120sec) after Bump Test Failed");
    EXPECT_EQ(LoadText(20013), "TWA/A-1H");
}

// Numbers, several strings or a list fill ~1 onwards. With no argument, or an empty one, the slot
// expands to nothing.
TEST_F(TextTable, ArgumentsOfEveryKind) {
    SetTextLanguage("EN");
    EXPECT_EQ(LoadText(5412, 3), "Connect Sequence 17-Series ...(3)");
    EXPECT_EQ(LoadText(5412), "Connect Sequence 17-Series ...()");
    EXPECT_EQ(LoadText(5570, QString("2024/01/02"), "00:01:05"),
              "--- Dump List Download Finished. ---(2024/01/02[Time = 00:01:05])");
    EXPECT_EQ(LoadText(5388, QStringList{"A123  ... OK"}), "LoggerArea Check A123  ... OK");
    EXPECT_EQ(LoadText(5463, ""), "Dump List Download () Start.");
    // Shown numbers take the locale's decimal separator.
    const QLocale saved;
    // The default locale is switched by hand and restored afterwards, so later tests still see the
    // original locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(LoadText(5412, 1.5), "Connect Sequence 17-Series ...(1,5)");
    QLocale::setDefault(saved);
}

// Zero, a negative number and a number absent from the table all load an empty string in both
// languages, even when an argument is passed.
TEST_F(TextTable, UnknownNumberIsEmpty) {
    for (const QString lang : {"EN", "JP"}) {
        SetTextLanguage(lang);
        EXPECT_TRUE(LoadText(0).isEmpty());
        EXPECT_TRUE(LoadText(-1, 5).isEmpty());
        EXPECT_TRUE(LoadText(12345).isEmpty());
    }
}

// Every row of the shipped table is complete and unique, so no lookup silently falls back.
TEST_F(TextTable, ResourceRowsAreComplete) {
    LoadText(101); // registers the resource
    // Each data line must have exactly three tab-separated fields: a positive, unique number and
    // two non-empty texts with no carriage return.
    QFile file(":/texts/texts.tsv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith("number\t")) << "header line";
    QSet<int> seen;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() && i == lines.size() - 1) break; // final newline
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 3) << "line " << i + 1;
        bool ok = false;
        const int number = fields[0].toInt(&ok);
        EXPECT_TRUE(ok && number > 0) << "line " << i + 1;
        EXPECT_FALSE(seen.contains(number)) << "duplicate " << number;
        seen.insert(number);
        EXPECT_FALSE(fields[1].trimmed().isEmpty()) << number;
        EXPECT_FALSE(fields[2].trimmed().isEmpty()) << number;
        EXPECT_FALSE(line.contains('\r')) << number;
        // The family name stays untranslated.
        if (fields[1].contains("17-Series")) {
            EXPECT_TRUE(fields[2].contains("17-Series")) << number;
        }
    }
    EXPECT_TRUE(seen.contains(99));
    EXPECT_TRUE(seen.contains(101));
}

} // namespace
