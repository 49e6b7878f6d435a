// The line splitter with any marks and any line: delimiters, string marks and comment marks of
// up to three characters (a mark longer than one character never matches, which is part of the
// contract), set through both the list calls and the indexed writes.
//
// Input: a count n, then n edits of [operation] [index] [length 0..3 in bits 0-1] and that many
// mark characters; the rest is the line, split as Latin-1 and again as UTF-8.
#include "model/token.h"
#include "fuzz_support.h"

#include <cstdint>
#include <stdexcept>

namespace {

QString Mark(fuzz::Input& in) {
    return QString::fromLatin1(in.Take(in.Byte() & 3));
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "token invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    clsToken token;
    const int edits = in.Byte();
    for (int i = 0; i < edits && !in.AtEnd(); ++i) {
        const uint8_t operation = in.Byte();
        const qint16 index = qint16(in.Byte() % (clsToken::MaxMarks + 6)) - 3;
        switch (operation % 10) {
        case 0:
        case 1:
            token.AddDelimiters(Mark(in));
            break;
        case 2:
            token.AddStrings(Mark(in));
            break;
        case 3:
            token.AddComments(Mark(in));
            break;
        case 4:
            token.setDelimiters(index, Mark(in));
            break;
        case 5:
            token.setStringRanges(index, Mark(in));
            break;
        case 6:
            token.setComments(index, Mark(in));
            break;
        case 7:
            token.ClearDelimiters();
            break;
        case 8:
            token.ClearStrings();
            break;
        case 9:
            token.ClearComments();
            break;
        }
        (void)token.Delimiters(index);
        (void)token.StringRanges(index);
        (void)token.Comments(index);
    }

    const QByteArray rest = in.Rest();
    // Both decodings: files are read as UTF-8 or the local code page, replies as Latin-1.
    for (const QString& line : {QString::fromLatin1(rest), QString::fromUtf8(rest)}) {
        bool overflowed = false;
        try {
            token.setSource(line);
        } catch (const std::out_of_range&) {
            overflowed = true;
        }
        Check(token.Source() == line, "Source keeps the line");
        Check(token.TokenCount() >= 0 && token.TokenCount() <= clsToken::MaxTokens, "TokenCount in range");
        Check(!overflowed || token.TokenCount() == clsToken::MaxTokens, "overflow leaves 256 tokens");
        // Every character of the line lands in at most one counted token.
        qsizetype total = 0;
        for (int i = 0; i < token.TokenCount(); ++i)
            total += token.Tokens(qint16(i)).size();
        Check(total <= line.size(), "counted tokens hold no more than the line");
        Check(token.Tokens(clsToken::MaxTokens - 1).isEmpty(), "the last slot reads empty");
        for (int i : {-32768, -1, clsToken::MaxTokens, 32767})
            Check(token.Tokens(qint16(i)).isEmpty(), "indices outside the list read empty");
    }
    return 0;
}
