/*
 * Per-character tests for identity texts and names, and a whole-text test for names. The character
 * tests also let Backspace through so they can filter keystrokes, while IsNameText, which checks
 * stored text, does not accept it.
 */
#include "model/validators.h"

namespace {
// Character code 8, accepted only by the per-key tests IsIdentityChar and IsNameChar.
constexpr char16_t Backspace = 8;

// Only ASCII letters and digits: the instrument's display has no other characters.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isNameSymbol(QChar c) {
    switch (c.unicode()) {
    case u' ':
    case u'-':
    case u'_':
    case u'/':
    case u'>':
    case u'<':
        return true;
    default:
        return false;
    }
}
} // namespace

bool IsIdentityChar(QChar c) {
    const char16_t u = c.unicode();
    return u == Backspace || isAsciiAlnum(c) || u == u' ' || u == u'*' || u == u'-';
}

bool IsNameChar(QChar c) {
    return c.unicode() == Backspace || isAsciiAlnum(c) || isNameSymbol(c);
}

bool IsNameText(const QString& text) {
    for (const QChar c : text)
        if (!isAsciiAlnum(c) && !isNameSymbol(c)) return false;
    return true;
}
