// One simulated instrument as a byte-stream peer: bytes from the host go in through receive(),
// replies come out through transmit(), always later from the event loop, paced and spoiled as
// the fault settings ask. The pty and TCP servers and in-process tests all drive this class.
#pragma once

#include "sim/faults.h"
#include "sim/firmware.h"
#include "sim/frame.h"
#include "sim/precise_timer.h"
#include "sim/sim_state.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <random>

namespace km17sim {

class Simulator : public QObject {
    Q_OBJECT
public:
    // model is "KM", "KN" or "KR"; gas picks the KR sensor ("CO" or "H2S").
    explicit Simulator(const QString& model, QObject* parent = nullptr);
    Simulator(const QString& model, const QString& gas, QObject* parent = nullptr);
    ~Simulator() override;

    SimState& state() { return state_; }
    const SimState& state() const { return state_; }
    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }

    // Factory state of a model, replacing everything the instrument remembers.
    void resetState(const QString& model, const QString& gas = {});
    // A state file may name a different model; its keys then apply to that model's defaults.
    bool loadState(const QString& path, QString* error = nullptr);
    bool applyState(const QJsonObject& json, QString* error = nullptr);
    bool saveState(const QString& path, QString* error = nullptr) const;
    QJsonObject stateJson() const;

    // Command lines received, oldest first, as "XP,R," or "A1,W, 50.0".
    QStringList commands() const { return commands_; }
    // Commands whose text starts with code ("XP", "XP,W"); all commands when code is empty.
    int commandCount(const QString& code = {}) const;
    int blockRequests(char kind) const { return kind == ctl::NAK ? nakRequests_ : ackRequests_; }
    // Frames refused for their check characters or their shape.
    int rejectedFrames() const { return rejected_; }
    // Starts counting commands afresh, also for the fault settings.
    void clearCounters();

    bool poweredOff() const { return poweredOff_; }
    bool vanished() const { return vanished_; }
    // Switches the instrument on again: answers again, work in progress forgotten, state kept.
    void restart();
    // A new host connection: half-received frames and a dump in progress are forgotten.
    void lineReset();
    // True while reply bytes are waiting to go out.
    bool sending() const { return !queue_.isEmpty(); }

    // How late each reply's last byte went out against the time the wire allows it (its start
    // after the turnaround, plus 10 bits a byte); early counts as zero.
    struct PacingStats {
        static constexpr qint64 kLimitNs = 50000; // what a benchmark may still call on time
        qint64 replies = 0;
        qint64 totalLateNs = 0;
        qint64 maxLateNs = 0;
        qint64 overLimit = 0; // replies later than kLimitNs
        double meanLateUs() const { return replies > 0 ? double(totalLateNs) / double(replies) / 1e3 : 0; }
        double maxLateUs() const { return double(maxLateNs) / 1e3; }
    };
    PacingStats pacingStats() const { return pacing_; }
    void clearPacingStats() { pacing_ = {}; }

    // The wall clock the instrument's clock runs from; tests may fix it.
    void setTimeSource(std::function<QDateTime()> now);
    QDateTime instrumentTime() const { return firmware_->instrumentTime(); }

public slots:
    void receive(const QByteArray& bytesFromHost);

signals:
    void transmit(const QByteArray& bytesToHost);
    // A command line arrived (also when it is then dropped or refused).
    void commandReceived(const QString& text);
    void poweredOffChanged(bool off);
    // The port went away (vanish fault); nothing is received or sent afterwards.
    void portVanished();
    // One line per frame in and out, for a traffic trace.
    void trace(const QString& line);

private:
    struct Segment {
        QByteArray bytes;
        qint64 notBeforeNs = 0;
        bool started = false;
        qint64 startNs = 0;
        int sent = 0;
        bool vanishAfter = false;
    };

    void handleFrame(const HostFrame& frame);
    void handleCommand(const QByteArray& text);
    void handleBlockRequest(char kind);
    void sendFrame(const QByteArray& frame, bool framed, bool vanishAfter = false);
    void pump();
    // True when a rule of rules applies to text and has uses left; counts the use.
    static bool ruleApplies(const QList<DropRule>& rules, QHash<int, int>& used, const QString& text);
    QByteArray addGarbage(const QByteArray& bytes);

    SimState state_;
    Faults faults_;
    std::function<QDateTime()> now_;
    std::unique_ptr<Firmware> firmware_;
    FrameReader reader_;

    QStringList commands_;
    int faultCount_ = 0; // commands counted for the fault settings
    int ackRequests_ = 0;
    int nakRequests_ = 0;
    int rejected_ = 0;
    int framedReplies_ = 0;
    QHash<int, int> dropUsed_; // index in faults_.drop -> times used
    QHash<int, int> nakUsed_;
    QHash<int, int> lineEndUsed_;

    bool poweredOff_ = false;
    bool vanished_ = false;
    QList<QByteArray> dumpBlocks_;
    int dumpIndex_ = -1;

    QList<Segment> queue_;
    PreciseTimer outTimer_;
    QTimer wakeTimer_;
    qint64 wireFreeNs_ = 0;
    PacingStats pacing_;

    std::mt19937 rng_;
    unsigned seededWith_ = 0;
    bool seeded_ = false;
};

} // namespace km17sim
