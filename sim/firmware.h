// What the instrument does with one command line: checks it, changes its state and builds the
// reply. No I/O and no timing here; the Simulator adds the line behaviour around it.
#pragma once

#include "sim/faults.h"
#include "sim/sim_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <functional>

namespace km17sim {

// One plain setting: its command code, the state key, its field format (defined with the handlers).
struct SettingRow;

struct Reply {
    QList<QByteArray> frames; // one reply frame, or the blocks of a list dump in order
    bool raw = false;         // frames[0] is a binary block sent outside the framing
    bool powerOff = false;    // the instrument switches itself off after this reply
    bool refused = false;     // the command was refused (NAK)
};

class Firmware {
public:
    Firmware(SimState& state, const Faults& faults, std::function<QDateTime()> now);

    // text is the command line between the address and the ETX, such as "XP,W,003C".
    Reply handle(const QByteArray& text);
    // Forgets work in progress (calibration, pending confirms), as a power cycle does.
    void reset();

    QDateTime instrumentTime() const;
    // The live reading the next "DN,R," reports, without advancing it.
    double liveReading() const;

    // Reply helpers shared with the Simulator.
    static QByteArray bareNak();
    // "XP,R," NAK for a command line that has a key; the bare NAK otherwise.
    static QByteArray namedNak(const QByteArray& text);
    static QByteArray formatField5(double value, int decimals);
    static QByteArray hexFloat(double value);

private:
    using Fields = QList<QByteArray>;
    struct Command {
        QByteArray text; // the whole line, "XP,W,003C"
        QByteArray code; // "XP"
        char access;     // 'R', 'W', 'C' or 'E'
        QByteArray key;  // "XP,W,"
        Fields fields;
    };
    using Handler = std::function<Reply(Firmware&, const Command&)>;
    // One handler per command, by "XP,R"; a command with none is refused.
    static const QHash<QByteArray, Handler>& handlers();

    Reply ok(const QByteArray& key, const QByteArray& fields = {}) const;
    Reply nak(const QByteArray& key) const;
    Reply echo(const QByteArray& text) const;

    // Plain settings, alarm points and the texts of four digits.
    Reply readSetting(const SettingRow& s, const Command& c);
    Reply writeSetting(const SettingRow& s, const Command& c);
    QByteArray settingField(const SettingRow& s) const;
    Reply readGasValue(Key key, const Command& c);
    Reply writeGasValue(Key key, const Command& c);
    Reply writeFourDigits(Key key, const Command& c);
    // Commands with several fields or an action.
    Reply writeClock(const Command& c);
    Reply writeDescriptor(const Command& c);
    Reply readPassword(const Command& c);
    Reply writePassword(const Command& c);
    Reply writeBump(const Command& c);
    Reply readLeakCheck(const Command& c);
    Reply writeLeakCheck(const Command& c);
    Reply startZero(const Command& c);
    Reply pollZero(const Command& c);
    Reply span(const Command& c);
    Reply oxygenCalibration(const Command& c);
    Reply readAnalog(const Command& c);
    Reply readLive(const Command& c);
    Reply readSelectedGases(const Command& c);
    Reply writeSelectedGases(const Command& c);
    Reply gasLibraryEntry(const Command& c);
    Reply startClear(const Command& c);
    Reply pollClear(const Command& c);
    Reply powerOff(const Command& c);

    Reply listDump(const QByteArray& key, const QByteArray& data) const;
    Reply flashBlock(const Command& c);
    QByteArray bumpFields() const;
    QByteArray historyField(Key date, Key before, Key after) const;
    QByteArray gasEntryFields(const QJsonObject& e, bool selected) const;
    bool parseGasEntry(const Fields& fields, int at, bool selected, QJsonObject& e) const;
    int gasPoint() const;
    double resolution() const;
    QString gasName() const;
    void restoreDefaults();

    SimState& state_;
    const Faults& faults_;
    std::function<QDateTime()> now_;

    // Zero calibration: SUB replies left before the status; -1 when none was started.
    int zeroSubLeft_ = -1;
    char zeroStatus_ = 0;
    // Pending confirm polls by code ("XC", "XY", "UX"): NAK replies left.
    QHash<QByteArray, int> confirmLeft_;
    int readingStep_ = 0;
};

} // namespace km17sim
