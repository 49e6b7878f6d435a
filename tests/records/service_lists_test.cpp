/*
 * Checks AnalogValueLines, which turns a record's four analog values into a title line and one
 * tab-indented line per channel, with channel names that depend on the model and no lines at all
 * for an unknown or empty model.
 */
#include "records/service_lists.h"

#include "model/instrument.h"

#include <gtest/gtest.h>

namespace {
// Every returned line must carry AnalogListColour; only the texts are returned for comparison.
QStringList analogTexts(const QString& model, std::array<qint16, 4> values) {
    clsInstrument r;
    r.setModelTyp(model);
    for (int i = 0; i < 4; ++i)
        r.setAnalogValue(i, values[i]);
    QStringList out;
    for (const InfoLine& l : AnalogValueLines(r)) {
        EXPECT_EQ(l.colour, AnalogListColour);
        out << l.text;
    }
    return out;
}
} // namespace

TEST(AnalogValueList, LinesByModel) {
    // Values are right-aligned in four places before 'mV', so 5 becomes '    5mV'.
    EXPECT_EQ(
        analogTexts("KM", {5, 1234, 0, 3300}),
        (QStringList{"KM-17 Analog to Digital Converter Values List", "\tch0 AMP1      :    5mV",
                     "\tch1 ---       : 1234mV", "\tch2 BAT       :    0mV", "\tch3 TH        : 3300mV"}));
    const QStringList kr = analogTexts("KR", {0, 0, 0, 0});
    EXPECT_EQ(kr.first(), "KR-17 Analog to Digital Converter Values List");
    EXPECT_EQ(kr.last(), "\tch3 AMP2      :    0mV");
    EXPECT_EQ(analogTexts("KN", {0, 0, 0, 0}).at(4), "\tch3 ---       :    0mV");
    EXPECT_TRUE(analogTexts("XX", {1, 2, 3, 4}).isEmpty());
    EXPECT_TRUE(analogTexts("", {1, 2, 3, 4}).isEmpty());
    // A value wider than four places is shown whole.
    EXPECT_EQ(analogTexts("KN", {12345, -1, 0, 0}).mid(1, 2),
              (QStringList{"\tch0 AMP1      : 12345mV", "\tch1 BAT       :   -1mV"}));
}
