// The shared name and identity character rules.
#include "model/validators.h"

#include <gtest/gtest.h>

// The identity set accepts '*' but not '_', '/', '<' or '>', and the name set is the other way
// round. Both accept letters, digits, space, '-' and backspace, and both refuse non-ASCII letters.
TEST(Validators, CharacterSets) {
    struct Case {
        char16_t c;
        bool identity;
        bool name;
    };
    const Case cases[] = {
        {u'A', true, true},        {u'z', true, true},        {u'7', true, true},   {u' ', true, true},
        {u'\b', true, true},       {u'*', true, false},       {u'-', true, true},   {u'_', false, true},
        {u'/', false, true},       {u'<', false, true},       {u'>', false, true},  {u'#', false, false},
        {u'.', false, false},      {u',', false, false},      {u';', false, false}, {u'\t', false, false},
        {u'\u00e9', false, false}, {u'\u30a2', false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIdentityChar(QChar(c.c)), c.identity) << int(c.c);
        EXPECT_EQ(IsNameChar(QChar(c.c)), c.name) << int(c.c);
    }
}

// An empty text passes. Otherwise every character must be a name character, so leading spaces and
// '_', '/', '<' and '>' are allowed.
TEST(Validators, NameText) {
    EXPECT_TRUE(IsNameText(QString()));
    EXPECT_TRUE(IsNameText(QStringLiteral("  GATE-1_A/B<>")));
    EXPECT_FALSE(IsNameText(QStringLiteral("GATE#1")));
    EXPECT_FALSE(IsNameText(QStringLiteral("A;B")));
    // Backspace is a key, never part of a name.
    EXPECT_FALSE(IsNameText(QStringLiteral("A\bB")));
}
