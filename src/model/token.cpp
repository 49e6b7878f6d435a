// Splitting rules of clsToken; see token.h for how callers rely on them.
#include "model/token.h"

#include <stdexcept>

namespace {
enum CharClass { Ordinary = 0, Delimiter = 1, StringMark = 2, CommentMark = 3 };
}

// The count never passes MaxMarks, so entries from MaxMarks up are never filled by add.
void clsToken::add(MarkList& list, qint16& count, const QString& text) {
    if (count >= MaxMarks) return;
    list[count] = text;
    ++count;
}

// Empties every entry, including those stored beyond the count by write, so nothing stale is found
// after a later add.
void clsToken::clear(MarkList& list, qint16& count) {
    for (int i = 0; i < MaxMarks; ++i)
        list[i].clear();
    count = 0;
}

QString clsToken::read(const MarkList& list, qint16 count, qint16 index) {
    return index >= 0 && index < count ? list[index] : QString();
}

// The count is left alone: with two delimiters in use, setDelimiters(5, ";") stores ";" but
// setSource never treats ";" as a delimiter.
void clsToken::write(MarkList& list, qint16 index, const QString& text) {
    if (index >= 0 && index < MaxMarks) list[index] = text;
}

// Compares whole strings. setSource passes one character at a time, so a mark longer than one
// character never matches.
bool clsToken::holds(const MarkList& list, qint16 count, const QString& text) {
    for (int i = 0; i < count; ++i)
        if (list[i] == text) return true;
    return false;
}

void clsToken::AddDelimiters(const QString& DelimChara) {
    add(m_delimiters, m_delimiterCount, DelimChara);
}
void clsToken::AddStrings(const QString& DelimChara) {
    add(m_strings, m_stringCount, DelimChara);
}
void clsToken::AddComments(const QString& DelimChara) {
    add(m_comments, m_commentCount, DelimChara);
}

void clsToken::ClearDelimiters() {
    clear(m_delimiters, m_delimiterCount);
}
void clsToken::ClearStrings() {
    clear(m_strings, m_stringCount);
}
void clsToken::ClearComments() {
    clear(m_comments, m_commentCount);
}

QString clsToken::Delimiters(qint16 Index) const {
    return read(m_delimiters, m_delimiterCount, Index);
}
void clsToken::setDelimiters(qint16 Index, const QString& text) {
    write(m_delimiters, Index, text);
}
QString clsToken::StringRanges(qint16 Index) const {
    return read(m_strings, m_stringCount, Index);
}
void clsToken::setStringRanges(qint16 Index, const QString& text) {
    write(m_strings, Index, text);
}
QString clsToken::Comments(qint16 Index) const {
    return read(m_comments, m_commentCount, Index);
}
void clsToken::setComments(qint16 Index, const QString& text) {
    write(m_comments, Index, text);
}

QString clsToken::Tokens(qint16 IndexNo) const {
    // The last slot is write-only: a full line of 256 tokens reads back 255.
    return IndexNo >= 0 && IndexNo < MaxTokens - 1 ? m_tokens[IndexNo] : QString();
}

void clsToken::setTokens(qint16 IndexNo, const QString& text) {
    if (IndexNo < 0 || IndexNo >= MaxTokens)
        throw std::out_of_range("token index " + std::to_string(IndexNo) + " outside 0..255");
    m_tokens[IndexNo] = text;
}

// A later list overrides an earlier one, so a mark in several lists acts as the last of them.
int clsToken::classOf(const QString& c) const {
    // A character that is both a delimiter and a string mark acts as a string mark. One that is in
    // all three lists acts as a comment mark.
    int cls = Ordinary;
    if (holds(m_delimiters, m_delimiterCount, c)) cls = Delimiter;
    if (holds(m_strings, m_stringCount, c)) cls = StringMark;
    if (holds(m_comments, m_commentCount, c)) cls = CommentMark;
    return cls;
}

// Delimiter " ", string mark '"' and comment ';' split `a "b c" ; rest` into "a" and "b c" (count
// 2), with " rest" stored at index 2.
void clsToken::setSource(const QString& text) {
    m_source = text;
    // Only the count is reset. Tokens from an earlier, longer line stay readable above the new
    // count.
    m_tokenCount = 0;
    QString current;
    bool inString = false;

    // Stores before counting, so an overflowing store leaves TokenCount at 256.
    auto store = [this](const QString& token) {
        setTokens(m_tokenCount, token);
        ++m_tokenCount;
    };

    for (qsizetype p = 0; p < m_source.size(); ++p) {
        const QString c(m_source.at(p));
        switch (classOf(c)) {
        case Delimiter:
            // Inside a string, a delimiter is part of the token, so "b c" keeps its blank.
            if (inString) {
                current += c;
            } else {
                // Runs of delimiters, and a leading delimiter, produce no empty tokens.
                if (!current.isEmpty()) store(current);
                current.clear();
            }
            break;
        case StringMark:
            if (inString) store(current); // an empty string is still a token
            inString = !inString;
            current.clear();
            break;
        case CommentMark:
            // A comment mark inside a string is plain text and does not end the line.
            if (inString) {
                current += c;
                break;
            }
            // The comment is readable at TokenCount but not counted; a pending token is dropped.
            setTokens(m_tokenCount, m_source.mid(p + 1));
            return;
        default:
            current += c;
            break;
        }
    }
    // Text still pending at the end is stored, including an unclosed string: `"abc` gives the
    // token "abc".
    if (!current.isEmpty()) store(current);
}
