// The frame rules as pure functions: check characters, cutting blocks out of what arrived, and
// the block requests that follow a frame.
#include "link/framing.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

const QString STX(Ctl::STX), ETX(Ctl::ETX), EOT(Ctl::EOT), ETB(Ctl::ETB), CR(Ctl::CR), NAK(Ctl::NAK),
    ACK(Ctl::ACK);

} // namespace

TEST(Framing, CheckCharactersOfReceivedBlocks) {
    const QString good = Framing::BuildFrame("XP,R,0005", Ctl::EOT);
    QString lower = good;
    lower.replace(lower.size() - 3, 2, lower.mid(lower.size() - 3, 2).toLower());
    QString changed = good;
    changed[12] = QLatin1Char('6'); // a digit changed on the line, the check left as it was
    struct Case {
        QString block;
        bool intact;
    };
    const Case cases[] = {
        {good, true},
        {Framing::BuildFrame("EF,R,1", Ctl::ETB), true},
        {QStringLiteral("noise") + good, true}, // the check starts at the last STX before ETX
        {lower, true},
        {changed, false},
        {STX + "0001XP,R,5" + EOT, false}, // no ETX and no check
        {ETX + "FB" + EOT, false},         // no STX
        {EOT, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Framing::CheckCharactersMatch(c.block), c.intact) << c.block;
}

TEST(Framing, BlocksAreCutAtTheFirstEnd) {
    struct Case {
        QString buffer;
        QString block; // empty: nothing to cut yet
        QString rest;
        bool lineEndOnly;
    };
    const Case cases[] = {
        {"A" + ETB + "B" + EOT, "A" + ETB, "B" + EOT, false},
        {"A" + EOT + "B" + ETB, "A" + EOT, "B" + ETB, false},
        {STX + "0001XP,R,1", "", STX + "0001XP,R,1", false},
        {STX + "0001LI,R,a" + CR + "b", "", STX + "0001LI,R,a" + CR + "b", false}, // a reply under way
        {CR, "", CR, true},
        {"x" + CR + "\n", "", "x" + CR + "\n", true},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Framing::LineEndOnly(c.buffer), c.lineEndOnly) << c.buffer;
        QString buffer = c.buffer;
        EXPECT_EQ(Framing::CutBlock(buffer), c.block) << c.buffer;
        EXPECT_EQ(buffer, c.rest) << c.buffer;
    }
}

TEST(Framing, CommandsRequestsAndRefusals) {
    const QString command = Framing::BuildFrame("EF,R,", Ctl::EOT);
    const QString ack = Framing::BlockRequest(Ctl::ACK, command);
    EXPECT_EQ(ack, Framing::BuildFrame(ACK + "EF,R,", Ctl::ETB));
    // The next request repeats the request before it, not the command.
    EXPECT_EQ(Framing::BlockRequest(Ctl::NAK, ack), Framing::BuildFrame(NAK + ACK + "EF,R", Ctl::ETB));
    // IH carries two characters more.
    EXPECT_EQ(Framing::BlockRequest(Ctl::ACK, Framing::BuildFrame("IH,R,01", Ctl::EOT)),
              Framing::BuildFrame(ACK + "IH,R,01", Ctl::ETB));

    EXPECT_EQ(Framing::CommandOf(command), "EF,R");
    EXPECT_EQ(Framing::CommandOf(ack), "");
    EXPECT_EQ(Framing::CommandOf("EF,R,"), "");

    EXPECT_TRUE(Framing::IsRefusal(Framing::BuildFrame("XP,R," + NAK, Ctl::EOT)));
    EXPECT_TRUE(Framing::IsRefusal(Framing::BuildFrame(NAK, Ctl::EOT)));
    EXPECT_FALSE(Framing::IsRefusal(Framing::BuildFrame("XP,R,0005", Ctl::EOT)));
}
