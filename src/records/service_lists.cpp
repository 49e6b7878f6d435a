// The A/D converter values list.
#include "records/service_lists.h"

#include "model/instrument.h"

#include <array>

namespace {
// The captions of channels 0 to 3, in channel order, for one model type.
struct ModelChannels {
    const char* model;
    std::array<const char*, 4> names;
};

constexpr ModelChannels Channels[] = {
    {"KM", {"ch0 AMP1", "ch1 ---", "ch2 BAT", "ch3 TH"}},
    {"KN", {"ch0 AMP1", "ch1 BAT", "ch2 TH", "ch3 ---"}},
    {"KR", {"ch0 AMP1", "ch1 BAT", "ch2 TH", "ch3 AMP2"}},
};
} // namespace

std::vector<InfoLine> AnalogValueLines(const clsInstrument& record) {
    std::vector<InfoLine> lines;
    const QString model = record.ModelTyp();
    // Only the entry for the record's model adds lines; any other model returns an empty list.
    for (const ModelChannels& m : Channels) {
        if (model != QLatin1String(m.model)) continue;
        lines.push_back(
            {model + QStringLiteral("-17 Analog to Digital Converter Values List"), AnalogListColour});
        for (int ch = 0; ch < 4; ++ch) {
            // Right-aligned in four places; a longer value is shown whole rather than cut.
            const QString value = QString::number(record.AnalogValue(ch)).rightJustified(4, QLatin1Char(' '));
            // Captions are padded to 14 characters so the colons line up. Channel 0 of a KR reads
            // as a tab, "ch0 AMP1", six spaces, then ":  512mV".
            lines.push_back({QLatin1Char('\t') +
                                 QString::fromLatin1(m.names[ch]).leftJustified(14, QLatin1Char(' ')) +
                                 QStringLiteral(": ") + value + QStringLiteral("mV"),
                             AnalogListColour});
        }
    }
    return lines;
}
