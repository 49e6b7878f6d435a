// The parser fixture: replies framed as an instrument frames them, and a host that records
// what the parser hands back.
#pragma once

#include "link/parser.h"

#include "model/text_table.h"

#include <QLocale>
#include <QStringList>
#include <array>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace parser_test {

constexpr QChar STX{2}, ETX{3}, EOT{4}, ACK{6}, NAK{21}, SUB{26};
inline const QString FormatError = "<<< Format error >>>";
inline const QString ResponseError = "<<< Response error >>>";

// A reply as the instrument frames it:
//   STX, "0001", the command ("XP,R,"), [status], the fields, ETX, two check characters, EOT.
// Replies to writes and confirms carry their status (ACK, NAK or SUB) right after the command, at
// position 11; a read reply has none, so its position 11 is the first character of field 0. The
// check characters are computed as for an outgoing frame, though the parser only strips them.
inline QString Frame(const QString& command, const QString& fields = {}, QChar status = {}) {
    QString frame = STX + QString("0001") + command;
    if (!status.isNull()) frame += status;
    frame += fields + ETX;
    int sum = 0;
    for (QChar c : frame)
        sum += c.unicode();
    frame += QString("%1").arg((256 - sum % 256) % 256, 2, 16, QChar('0')).toUpper() + EOT;
    return frame;
}

class HostSpy : public ParserHost {
public:
    explicit HostSpy(const ParseContext& context)
        : context_(context) {}
    void AddLog(const QString& text) override { log << text; }
    void RaiseOnConnect() override { ++connects; }
    void RaiseDensty(float value) override { densty.push_back(value); }
    void WriteDumpPage() override { pages.push_back(context_.DumpPage); }

    QStringList log;
    int connects = 0;
    std::vector<float> densty;
    std::vector<std::array<DumpLine, 16>> pages;

private:
    const ParseContext& context_;
};

class Parser : public ::testing::Test {
protected:
    void SetUp() override {
        SetTextLanguage("EN");
        context.Instrument = &record;
    }

    bool Parse(QString reply) { return ParseResponse(reply, context, host); }
    bool Parse(const QString& command, const QString& fields, QChar status = {}) {
        return Parse(Frame(command, fields, status));
    }

    static const PropertyInfo& Info(const char* name) {
        const PropertyInfo* p = clsInstrument::FindProperty(name);
        if (!p) throw std::logic_error(std::string("no property ") + name);
        return *p;
    }
    QString Value(const char* name, int index = 0) const { return Info(name).get(record, index).toString(); }
    bool Flag(const char* name, int index = 0) const { return Info(name).changed(record, index); }
    // Stores a value through the accessor, raising its flag as an edit would.
    void Edit(const char* name, const QVariant& value, int index = 0) {
        Info(name).set(record, index, value);
    }

    clsInstrument record;
    ParseContext context;
    HostSpy host{context};
};

// A decimal-comma locale for the duration of one test.
struct GermanLocale {
    QLocale saved;
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(saved); }
};

} // namespace parser_test
