/*
 * Checks clsToken, which splits its source text when setSource is called, using up to ten each of
 * delimiter, string and comment marks set beforehand. configure clears all three lists and adds
 * the new marks, so the order is always marks first, then source. counted reads tokens 0 to
 * TokenCount-1, and a comment, when one is found, is read at index TokenCount. The cases pin down
 * the splitting rules, the 256-slot limit, the bounds for reading and writing tokens, and which
 * entries of the mark lists are searched.
 */
#include "model/token.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

namespace {

struct Marks {
    QStringList delimiters, strings, comments;
};

void configure(clsToken& t, const Marks& m) {
    t.ClearComments();
    t.ClearDelimiters();
    t.ClearStrings();
    for (const auto& d : m.delimiters)
        t.AddDelimiters(d);
    for (const auto& s : m.strings)
        t.AddStrings(s);
    for (const auto& c : m.comments)
        t.AddComments(c);
}

QStringList counted(const clsToken& t) {
    QStringList out;
    for (qint16 i = 0; i < t.TokenCount(); ++i)
        out << t.Tokens(i);
    return out;
}

struct SplitCase {
    const char* what;
    Marks marks;
    QString source;
    QStringList tokens;
    QString comment; // read at index TokenCount; null when none is expected
};

const Marks kReply{{"\r", ","}, {}, {}};
const Marks kSettings{{","}, {}, {";"}};
const Marks kConfig{{"\t"}, {"'"}, {";"}};

// A character listed both as a delimiter and as a comment or string mark acts as the comment or
// string mark. Only single-character entries ever match.
TEST(Token, SplitsAsDocumented) {
    const SplitCase cases[] = {
        {"empty tokens vanish", kReply, "a,,b\r", {"a", "b"}, {}},
        {"empty source", kReply, "", {}, {}},
        {"leading and trailing delimiters", kReply, ",,a,", {"a"}, {}},
        {"comment ends the split, pending token dropped", kSettings, "a,b;rest", {"a"}, "rest"},
        {"comment only", kSettings, ";note", {}, "note"},
        {"comment after a delimiter", kSettings, "a,b,;x", {"a", "b"}, "x"},
        {"empty comment", kSettings, "a,;", {"a"}, ""},
        {"string keeps delimiters", kConfig, "key\t'a b\tc'", {"key", "a b\tc"}, {}},
        {"string mark discards text before it", kConfig, "x'y'z", {"y", "z"}, {}},
        {"doubled mark is one empty token", kConfig, "''", {""}, {}},
        {"comment mark inside a string", kConfig, "'a;b'\tc", {"a;b", "c"}, {}},
        {"unclosed string kept at end", kConfig, "a\t'b c", {"a", "b c"}, {}},
        {"no marks: whole line", Marks{}, "a,b;c 'd'", {"a,b;c 'd'"}, {}},
        {"delimiter that is also a comment mark acts as comment", Marks{{","}, {}, {","}}, "a,b", {}, "b"},
        {"delimiter that is also a string mark acts as string mark",
         Marks{{"'"}, {"'"}, {}},
         "a'b'c",
         {"b", "c"},
         {}},
        {"multi-character entry never matches", Marks{{",,"}, {}, {}}, "a,,b", {"a,,b"}, {}},
        {"any string mark closes a string", Marks{{" "}, {"'", "\""}, {}}, "'a b\" c", {"a b", "c"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clsToken t;
        configure(t, c.marks);
        t.setSource(c.source);
        EXPECT_EQ(t.Source(), c.source);
        EXPECT_EQ(counted(t), c.tokens);
        if (!c.comment.isNull()) {
            EXPECT_EQ(t.Tokens(t.TokenCount()), c.comment);
        }
    }
}

TEST(Token, NewInstanceHasNothingPreset) {
    clsToken t;
    EXPECT_EQ(t.TokenCount(), 0);
    EXPECT_EQ(t.Source(), QString());
    EXPECT_EQ(t.Delimiters(0), QString());
    t.setSource("a,b");
    EXPECT_EQ(counted(t), QStringList{"a,b"});
}

// setSource overwrites only as many slots as the new line fills, so "x" after "a,b,c" leaves b and
// c at 1 and 2, above the new count of 1.
TEST(Token, ShorterLineLeavesEarlierTokensAboveTheCount) {
    clsToken t;
    configure(t, kReply);
    t.setSource("a,b,c");
    t.setSource("x");
    EXPECT_EQ(t.TokenCount(), 1);
    EXPECT_EQ(t.Tokens(0), "x");
    EXPECT_EQ(t.Tokens(1), "b");
    EXPECT_EQ(t.Tokens(2), "c");
}

QString numberedLine(int n, const QString& tail = {}) {
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("t%1").arg(i);
    return parts.join(',') + tail;
}

// 256 tokens fill every slot without throwing. Index 255 is written, but Tokens(255) reads back
// empty.
TEST(Token, FullLineOf256Tokens) {
    clsToken t;
    configure(t, kSettings);
    t.setSource(numberedLine(256));
    EXPECT_EQ(t.TokenCount(), 256);
    EXPECT_EQ(t.Tokens(254), "t254");
    EXPECT_EQ(t.Tokens(255), QString()); // stored, but the last slot never reads back
}

// One token too many throws std::out_of_range, yet Source and the first 256 tokens stay set and
// the count stays at 256. Even a comment that follows 256 tokens throws.
TEST(Token, OverflowThrowsAndKeepsWhatWasStored) {
    const QString lines[] = {numberedLine(257), numberedLine(256, ",;comment"), numberedLine(300)};
    for (const auto& line : lines) {
        clsToken t;
        configure(t, kSettings);
        EXPECT_THROW(t.setSource(line), std::out_of_range);
        EXPECT_EQ(t.Source(), line);
        EXPECT_EQ(t.TokenCount(), 256);
        EXPECT_EQ(t.Tokens(0), "t0");
        EXPECT_EQ(t.Tokens(254), "t254");
    }
}

// Reads outside 0 to 254 return an empty string instead of throwing, whereas writes throw only
// outside 0 to 255.
TEST(Token, TokenIndexBounds) {
    clsToken t;
    t.setTokens(0, "first");
    t.setTokens(254, "near end");
    t.setTokens(255, "last");
    EXPECT_EQ(t.Tokens(0), "first");
    EXPECT_EQ(t.Tokens(254), "near end");
    for (qint16 i : {qint16(-1), qint16(255), qint16(256), qint16(32767)})
        EXPECT_EQ(t.Tokens(i), QString()) << i;
    for (qint16 i : {qint16(-1), qint16(256), qint16(-32768)})
        EXPECT_THROW(t.setTokens(i, "x"), std::out_of_range) << i;
    // TokenCount is a plain value: reads are never bounded by it.
    t.setTokenCount(7);
    EXPECT_EQ(t.TokenCount(), 7);
    EXPECT_EQ(t.Tokens(254), "near end");
}

// An eleventh Add is dropped, since only entries 0 to 9 exist. Both the first and the tenth
// delimiter split the source.
TEST(Token, MarkListsHoldTenEntries) {
    clsToken t;
    for (int i = 0; i < 11; ++i)
        t.AddDelimiters(QString::number(i));
    EXPECT_EQ(t.Delimiters(9), "9");
    EXPECT_EQ(t.Delimiters(10), QString());
    t.setSource("a0b9c");
    EXPECT_EQ(counted(t), (QStringList{"a", "b", "c"}));

    t.ClearDelimiters();
    EXPECT_EQ(t.Delimiters(0), QString());
    t.setSource("a0b");
    EXPECT_EQ(counted(t), QStringList{"a0b"});
}

// Each list has its own count, and only Add raises it. A set at or beyond that count does not read
// back and takes no part in splitting, so a comma set at 3 splits nothing, while a set below the
// count replaces the entry.
TEST(Token, WriteBeyondTheCountIsNotSearched) {
    struct Access {
        const char* name;
        void (clsToken::*add)(const QString&);
        QString (clsToken::*get)(qint16) const;
        void (clsToken::*set)(qint16, const QString&);
    };
    const Access lists[] = {
        {"delimiters", &clsToken::AddDelimiters, &clsToken::Delimiters, &clsToken::setDelimiters},
        {"strings", &clsToken::AddStrings, &clsToken::StringRanges, &clsToken::setStringRanges},
        {"comments", &clsToken::AddComments, &clsToken::Comments, &clsToken::setComments},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        clsToken t;
        (t.*l.add)("#");
        (t.*l.add)("$");
        (t.*l.set)(3, ",");
        EXPECT_EQ((t.*l.get)(3), QString());
        t.setSource("a,b");
        EXPECT_EQ(counted(t), QStringList{"a,b"});
        // An entry below the count can be replaced in place.
        (t.*l.set)(1, "|");
        EXPECT_EQ((t.*l.get)(1), "|");
        EXPECT_EQ((t.*l.get)(-1), QString());
    }
    // After the only delimiter is replaced, the comma no longer splits and the semicolon does.
    clsToken t;
    t.AddDelimiters(",");
    t.setDelimiters(0, ";");
    t.setSource("a,b;c");
    EXPECT_EQ(counted(t), (QStringList{"a,b", "c"}));
}

} // namespace
