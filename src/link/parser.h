// The response parser: checks one complete reply of the instrument and stores its fields into
// the record. It is a plain function of (reply, record, link state) so that it can be tested and
// fuzzed without a transport; the link owns a ParseContext and implements ParserHost.
#pragma once

#include "model/instrument.h"

#include <QString>
#include <array>

// What the parser may do to the link besides changing its state.
class ParserHost {
public:
    virtual ~ParserHost() = default;
    virtual void AddLog(const QString& text) = 0; // a line for the traffic log
    virtual void RaiseOnConnect() = 0;            // the link reached its connected state
    virtual void RaiseDensty(float value) = 0;    // a live reading arrived
    virtual void WriteDumpPage() = 0;             // the 16-line dump page buffer is full
};

struct DumpLine {
    qint32 Address = 0;
    QString Hex; // 32 hexadecimal characters
};

// The link's state that replies read or change.
struct ParseContext {
    clsInstrument* Instrument = nullptr;
    QString ZeroStatus;
    QString SpanStatus;
    bool WriteConfirmed = false; // set by the confirm replies
    QString ReturnedText;        // set by the SN write reply
    bool Connected = false;      // entered on the first RC reply
    QString LastSentFrame;       // the complete frame sent last, for the clock write echo
    std::array<DumpLine, 16> DumpPage{};
    int DumpSlot = 0; // next slot of DumpPage to fill
};

// Returns true when the reply is accepted. The reply text is modified in place.
bool ParseResponse(QString& reply, ParseContext& context, ParserHost& host);
