// One reply of any shape into the response parser with a record attached, in either link state.
// The first byte chooses the state; the rest is the reply as the link would hand it over.
#include "fuzz_support.h"
#include "link/parser.h"

#include <cstdint>

namespace {

class Host : public ParserHost {
public:
    explicit Host(const ParseContext& context)
        : context_(context) {}
    void AddLog(const QString& text) override { logged += text.size(); }
    void RaiseOnConnect() override {}
    void RaiseDensty(float value) override { last = value; }
    // Reads the whole page as the dump list writer would.
    void WriteDumpPage() override {
        for (const DumpLine& line : context_.DumpPage)
            logged += line.Hex.size() + line.Address % 7;
    }
    qsizetype logged = 0;
    float last = 0;

private:
    const ParseContext& context_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const QByteArray bytes = fuzz::Bytes(data + 1, size - 1);

    clsInstrument record;
    ParseContext context;
    context.Instrument = (mode & 0x04) ? nullptr : &record;
    context.Connected = mode & 0x01;
    context.DumpSlot = (mode >> 3) % 20 - 2; // a few slots the page does not have, too
    // The clock write is answered with an echo of the frame sent.
    context.LastSentFrame = (mode & 0x80) ? QString::fromLatin1(bytes) : QString::fromLatin1(bytes.left(24));
    Host host(context);

    // The link decodes Latin-1; other callers may hand over any text.
    QString reply = (mode & 0x02) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    ParseResponse(reply, context, host);
    return 0;
}
