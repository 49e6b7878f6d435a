// The one line splitter of the program: instrument replies, configuration lines and settings-file
// lines all go through it. Each user configures its own delimiters, string marks and comment
// marks, then assigns the line to Source, which splits it at once.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

class clsToken {
public:
    static constexpr int MaxTokens = 256;
    static constexpr int MaxMarks = 10;

    // Appends one mark; with MaxMarks entries in use the call is ignored.
    void AddDelimiters(const QString& DelimChara);
    void AddStrings(const QString& DelimChara);
    void AddComments(const QString& DelimChara);

    void ClearDelimiters();
    void ClearStrings();
    void ClearComments();

    // Reads give the entry below the list's count, else empty text. Writes reach entries
    // 0..MaxMarks-1 without changing the count, so an entry beyond the count is never searched.
    QString Delimiters(qint16 Index) const;
    void setDelimiters(qint16 Index, const QString& text);
    QString StringRanges(qint16 Index) const;
    void setStringRanges(qint16 Index, const QString& text);
    QString Comments(qint16 Index) const;
    void setComments(qint16 Index, const QString& text);

    qint16 TokenCount() const { return m_tokenCount; }
    void setTokenCount(qint16 n) { m_tokenCount = n; }

    // Reads give entries 0..254 (255 always reads empty) regardless of TokenCount: entries at
    // and above TokenCount keep whatever an earlier split left there. A write outside 0..255
    // throws std::out_of_range.
    QString Tokens(qint16 IndexNo) const;
    void setTokens(qint16 IndexNo, const QString& text);

    QString Source() const { return m_source; }
    // Stores the line and splits it. A 257th token throws std::out_of_range; the line, the 256
    // tokens stored before it and TokenCount 256 remain. A comment's text is stored at index
    // TokenCount without being counted.
    void setSource(const QString& text);

private:
    using MarkList = std::array<QString, MaxMarks + 1>;

    static void add(MarkList& list, qint16& count, const QString& text);
    static void clear(MarkList& list, qint16& count);
    static QString read(const MarkList& list, qint16 count, qint16 index);
    static void write(MarkList& list, qint16 index, const QString& text);
    static bool holds(const MarkList& list, qint16 count, const QString& text);
    int classOf(const QString& c) const;

    QString m_source;
    std::array<QString, MaxTokens> m_tokens;
    qint16 m_tokenCount = 0;
    MarkList m_delimiters;
    qint16 m_delimiterCount = 0;
    MarkList m_strings;
    qint16 m_stringCount = 0;
    MarkList m_comments;
    qint16 m_commentCount = 0;
};
