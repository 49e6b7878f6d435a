/*
 * Reads the --serials list into entries and runs a row of instruments through one Simulator.
 * InstrumentRow keeps one SimState per instrument. Placing an instrument copies its state into the
 * simulator, and moving on first saves the simulator's state back into the row. The row moves on
 * when the simulator reports itself powered off. If silenceMs is above 0, it also moves on when
 * the silence timer runs out: each received command restarts that timer, and it only acts after at
 * least one command. Each placement narrows the NAK, drop and line-end rules to the placed
 * instrument, clears the simulator's counters and restarts it.
 */
#include "sim/instrument_row.h"

#include "sim/simulator.h"

namespace km17sim {

namespace {

// A rule with an empty serial applies to every instrument; otherwise only an exact serial match
// keeps it.
QList<DropRule> rulesFor(const QList<DropRule>& rules, const QString& serial) {
    QList<DropRule> out;
    for (const DropRule& rule : rules)
        if (rule.serial.isEmpty() || rule.serial == serial) out.append(rule);
    return out;
}

} // namespace

bool parseRow(const QString& text, QList<RowEntry>& out, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QList<RowEntry> entries;
    // Each comma-separated item is "SERIAL" or "SERIAL:MODEL", and the model is upper-cased. For
    // example, "A,B:kn" gives A with an empty model and B with KN.
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QStringList parts = item.split(QLatin1Char(':'));
        RowEntry e{parts.value(0).trimmed(), parts.value(1).trimmed().toUpper()};
        // What the instrument's serial number field carries: 20 printable characters.
        const bool printable = std::all_of(e.serial.begin(), e.serial.end(),
                                           [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
        // An item with more than one colon is rejected here, along with an empty, over-long or
        // non-printable serial.
        if (parts.size() > 2 || e.serial.isEmpty() || e.serial.size() > 20 || !printable)
            return fail(QStringLiteral("--serials needs serial numbers of 1 to 20 printable characters, "
                                       "each optionally followed by :MODEL, not \"%1\"")
                            .arg(item));
        if (parts.size() == 2 && !SimState::isModel(e.model))
            return fail(QStringLiteral("--serials: the model of %1 must be KM, KN or KR").arg(e.serial));
        for (const RowEntry& earlier : entries)
            if (earlier.serial == e.serial)
                return fail(QStringLiteral("--serials names %1 twice").arg(e.serial));
        entries.append(e);
    }
    // out is assigned only when the whole list is valid, so a failed parse leaves it as it was.
    out = entries;
    return true;
}

InstrumentRow::InstrumentRow(Simulator& sim, const QList<RowEntry>& entries, const Faults& faults,
                             int silenceMs, QObject* parent)
    : QObject(parent)
    , sim_(sim)
    , faults_(faults) {
    for (const RowEntry& e : entries) {
        // An entry with no model, or with the started model, begins from the simulator's current
        // state, which may come from a loaded state file. Any other model begins from that model's
        // defaults. The serial number is overwritten in both cases.
        SimState s =
            e.model.isEmpty() || e.model == sim.state().model() ? sim.state() : SimState::defaults(e.model);
        s.set(Key::SerialNo, e.serial);
        states_.append(s);
    }
    silence_.setSingleShot(true);
    silence_.setInterval(silenceMs);
    connect(&silence_, &QTimer::timeout, this, [this] {
        // Only an instrument the host has talked to is taken away.
        if (commandsSincePlaced_ > 0) next();
    });
    // Every command restarts the single-shot timer, so it fires only after silenceMs with no
    // command at all.
    connect(&sim_, &Simulator::commandReceived, this, [this, silenceMs] {
        ++commandsSincePlaced_;
        if (silenceMs > 0) silence_.start();
    });
    connect(&sim_, &Simulator::poweredOffChanged, this, [this](bool off) {
        // After the power-off reply has gone out, the operator puts the next one in place.
        if (off) QTimer::singleShot(0, this, [this] { next(); });
    });
    if (!states_.isEmpty()) place(0);
}

bool InstrumentRow::next() {
    // At the last instrument nothing changes and false is returned, so the row stays on it.
    if (current_ + 1 >= states_.size()) return false;
    // The simulator holds the live state, so it must be stored back before place overwrites it.
    states_[current_] = sim_.state();
    place(current_ + 1);
    return true;
}

QList<SimState> InstrumentRow::states() const {
    QList<SimState> out = states_;
    // The stored copy of the instrument in place may be stale; the simulator's live state replaces
    // it.
    if (!out.isEmpty()) out[current_] = sim_.state();
    return out;
}

void InstrumentRow::place(int index) {
    current_ = index;
    commandsSincePlaced_ = 0;
    silence_.stop();
    const SimState& s = states_[index];
    // The state goes in first, then the filtered faults; the counters are cleared and the
    // simulator restarted only after both are in.
    sim_.state() = s;
    Faults f = faults_;
    const QString serial = s.text(Key::SerialNo);
    f.nak = rulesFor(faults_.nak, serial);
    f.drop = rulesFor(faults_.drop, serial);
    f.lineEnd = rulesFor(faults_.lineEnd, serial);
    sim_.faults() = f;
    // A new instrument: its own counts, nothing of the last one's work in progress.
    sim_.clearCounters();
    sim_.restart();
    emit swapped(index, serial);
}

} // namespace km17sim
