// A row of instruments put in front of the adapter one after another, as on a production line:
// each keeps its own state and its own fault rules, and the next one takes the current one's
// place when it is switched off or when the host has left it alone for a while.
#pragma once

#include "sim/faults.h"
#include "sim/sim_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace km17sim {

class Simulator;

struct RowEntry {
    QString serial;
    QString model; // empty: the model the simulator was started with
};

// "A,B,KR17-3:KR": serial numbers, each optionally with its model. False with a reason when the
// list cannot be used.
bool parseRow(const QString& text, QList<RowEntry>& out, QString* error);

class InstrumentRow : public QObject {
    Q_OBJECT
public:
    // Puts the first instrument in place. faults are the rules for the whole row; a rule naming
    // a serial number applies to that instrument only. silenceMs 0: only a power-off moves on.
    InstrumentRow(Simulator& sim, const QList<RowEntry>& entries, const Faults& faults, int silenceMs,
                  QObject* parent = nullptr);

    int current() const { return current_; }
    int size() const { return int(states_.size()); }
    // Puts the next instrument in place, keeping what the current one now holds; false at the end.
    bool next();
    // Every instrument as it is now, the one in place included.
    QList<SimState> states() const;

signals:
    void swapped(int index, const QString& serial);

private:
    void place(int index);

    Simulator& sim_;
    Faults faults_;
    QList<SimState> states_;
    int current_ = 0;
    int commandsSincePlaced_ = 0;
    QTimer silence_;
};

} // namespace km17sim
