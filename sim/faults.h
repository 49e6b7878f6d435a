// Timing, fault injection and the instrument's own delays, settable from tests and the command line.
#pragma once

#include <QList>
#include <QString>

namespace km17sim {

struct DropRule {
    QString prefix;      // "XP" drops every XP command, "XP,W" only its writes
    int times = 0;       // how many to drop; 0 drops every one
    QString serial = {}; // only on the instrument with this serial number (a row of them); empty: every one
};

struct Faults {
    // Line timing.
    int baud = 0;         // pace replies at this rate, 10 bits a byte; 0 sends at once
    int turnaroundMs = 0; // delay between a command's last byte and the reply's first

    // Faults; 0 switches each off. Commands are counted from 1 in arrival order.
    int silenceAfter = 0;    // answer the first N commands, then nothing
    int nakEvery = 0;        // refuse every Nth command with a bare NAK frame
    bool nakNamed = false;   // nakEvery refusals repeat the command key, as "XP,R," NAK
    QList<DropRule> nak;     // commands refused with "XP,R," NAK, not executed
    QList<DropRule> lineEnd; // commands executed but answered with a line end alone
    double garbageRate = 0;  // chance per sent byte that a random byte goes out before it
    unsigned seed = 1;       // seed of the garbage bytes
    int split = 0;           // send replies in pieces of at most N bytes
    QList<DropRule> drop;    // commands received but never answered nor executed
    int badCheckEvery = 0;   // every Nth framed reply carries wrong check characters (1: all)
    int vanishAfter = 0;     // the port goes away after the reply to the Nth command
    int wakeAfterMs = 0;     // after "RO,W," switch on again after this long; 0 stays off

    // The instrument's own pace.
    int zeroSub = 2;       // "SZ,C," polls answered with SUB before the status
    int confirmNak = 0;    // "XC,C,", "XY,C," and "UX,C," polls answered with NAK before ACK
    char zeroResult = '0'; // status of a finished zero calibration ('0' is success)
    char spanResult = '0'; // status of a span calibration

    // The alarm test "RA,W," is an action. false: the instrument keeps the code it was sent and
    // echoes it; true: its register stays as it was and the reply carries that unchanged value.
    bool alarmEchoRegister = false;
    // Live readings: after readingTextAfter numbers, "DN,R," answers readingText (such as OVER or
    // *****) instead of a number. Empty: numbers only.
    QString readingText;
    int readingTextAfter = 0;
};

} // namespace km17sim
