// Line behaviour of the simulated instrument: frame handling, list-dump sessions, pacing and
// the fault modes, around the command handlers of Firmware.
#include "sim/simulator.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

namespace km17sim {

namespace {
// The event loop wakes up some tens of microseconds after a timer's deadline. The last piece of
// a reply decides when the host can go on, so for it we wake this much early and spin the rest.
constexpr qint64 kSpinNs = 150000;
} // namespace

Simulator::Simulator(const QString& model, QObject* parent)
    : Simulator(model, QString(), parent) {}

Simulator::Simulator(const QString& model, const QString& gas, QObject* parent)
    : QObject(parent)
    , state_(SimState::defaults(SimState::isModel(model) ? model : QStringLiteral("KM"), gas))
    , now_([] { return QDateTime::currentDateTime(); }) {
    firmware_ = std::make_unique<Firmware>(state_, faults_, [this] { return now_(); });
    connect(&outTimer_, &PreciseTimer::timeout, this, &Simulator::pump);
    wakeTimer_.setSingleShot(true);
    connect(&wakeTimer_, &QTimer::timeout, this, &Simulator::restart);
}

Simulator::~Simulator() = default;

void Simulator::resetState(const QString& model, const QString& gas) {
    state_ = SimState::defaults(model, gas);
    firmware_->reset();
}

bool Simulator::applyState(const QJsonObject& json, QString* error) {
    const QString model = json.value(QStringLiteral("model")).toString();
    SimState next = model.isEmpty() || model == state_.model() ? state_ : SimState::defaults(model);
    if (!model.isEmpty() && !SimState::isModel(model)) {
        if (error) *error = QStringLiteral("model: expected KM, KN or KR");
        return false;
    }
    if (!next.apply(json, now_(), error)) return false;
    state_ = next;
    firmware_->reset();
    return true;
}

bool Simulator::loadState(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("%1: not a JSON object (%2)").arg(path, parseError.errorString());
        return false;
    }
    QString why;
    if (!applyState(doc.object(), &why)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

QJsonObject Simulator::stateJson() const {
    return state_.toJson(now_());
}

bool Simulator::saveState(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(stateJson()).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int Simulator::commandCount(const QString& code) const {
    if (code.isEmpty()) return commands_.size();
    int n = 0;
    for (const QString& c : commands_)
        if (c.startsWith(code)) ++n;
    return n;
}

void Simulator::clearCounters() {
    commands_.clear();
    faultCount_ = 0;
    ackRequests_ = nakRequests_ = rejected_ = framedReplies_ = 0;
    dropUsed_.clear();
    nakUsed_.clear();
    lineEndUsed_.clear();
    pacing_ = {};
}

void Simulator::restart() {
    // Bytes already on their way (the power-off reply) still go out.
    wakeTimer_.stop();
    reader_.clear();
    dumpBlocks_.clear();
    dumpIndex_ = -1;
    firmware_->reset();
    vanished_ = false;
    if (poweredOff_) {
        poweredOff_ = false;
        emit poweredOffChanged(false);
    }
}

void Simulator::lineReset() {
    reader_.clear();
    dumpBlocks_.clear();
    dumpIndex_ = -1;
}

void Simulator::setTimeSource(std::function<QDateTime()> now) {
    now_ = std::move(now);
}

void Simulator::receive(const QByteArray& bytesFromHost) {
    // Switched off or unplugged: the bytes fall on the floor.
    if (poweredOff_ || vanished_) return;
    reader_.feed(bytesFromHost);
    while (!poweredOff_ && !vanished_) {
        const auto frame = reader_.next();
        if (!frame) break;
        handleFrame(*frame);
    }
}

void Simulator::handleFrame(const HostFrame& frame) {
    using Kind = HostFrame::Kind;
    switch (frame.kind) {
    case Kind::Command:
        handleCommand(frame.body);
        break;
    case Kind::BlockRequest:
        handleBlockRequest(frame.body.at(0));
        break;
    case Kind::OtherAddress:
        // Another instrument's frame: not ours to answer.
        emit trace(QStringLiteral("R : frame for another address ignored"));
        break;
    case Kind::BadCheck:
    case Kind::Malformed:
        ++rejected_;
        emit trace(QStringLiteral("R : %1 frame refused")
                       .arg(frame.kind == Kind::BadCheck ? "bad check" : "malformed"));
        if (dumpIndex_ >= 0 && frame.terminator == ctl::ETB) {
            // A spoilt block request: send the current block again.
            sendFrame(dumpBlocks_.at(dumpIndex_), true);
        } else {
            sendFrame(Firmware::bareNak(), true);
        }
        break;
    }
}

bool Simulator::ruleApplies(const QList<DropRule>& rules, QHash<int, int>& used, const QString& text) {
    for (int i = 0; i < rules.size(); ++i) {
        const DropRule& rule = rules.at(i);
        if (rule.prefix.isEmpty() || !text.startsWith(rule.prefix)) continue;
        if (rule.times > 0 && used.value(i) >= rule.times) continue;
        ++used[i];
        return true;
    }
    return false;
}

void Simulator::handleCommand(const QByteArray& body) {
    const QString text = QString::fromLatin1(body);
    commands_.append(text);
    const int n = ++faultCount_;
    emit commandReceived(text);
    emit trace(QStringLiteral("R : ") + text);
    // A new command ends any list dump in progress.
    dumpBlocks_.clear();
    dumpIndex_ = -1;

    if (faults_.silenceAfter > 0 && n > faults_.silenceAfter) return;
    if (ruleApplies(faults_.drop, dropUsed_, text)) return;
    const bool vanish = faults_.vanishAfter > 0 && n == faults_.vanishAfter;
    const bool nakNow = faults_.nakEvery > 0 && n % faults_.nakEvery == 0;
    if (ruleApplies(faults_.nak, nakUsed_, text) || (nakNow && faults_.nakNamed)) {
        // A refusal that names the command: key, NAK and no fields.
        sendFrame(Firmware::namedNak(body), true, vanish);
        return;
    }
    if (nakNow) {
        sendFrame(Firmware::bareNak(), true, vanish);
        return;
    }
    const Reply reply = firmware_->handle(body);
    if (ruleApplies(faults_.lineEnd, lineEndUsed_, text)) {
        // The command was carried out; only its answer is lost to a bare line end.
        sendFrame(QByteArray(1, '\r'), false, vanish);
    } else if (reply.raw) {
        sendFrame(reply.frames.value(0), false, vanish);
    } else if (reply.frames.size() > 1) {
        dumpBlocks_ = reply.frames;
        dumpIndex_ = 0;
        sendFrame(dumpBlocks_.at(0), true, vanish);
    } else {
        sendFrame(reply.frames.value(0), true, vanish);
    }
    if (reply.powerOff) {
        poweredOff_ = true;
        reader_.clear();
        emit poweredOffChanged(true);
        if (faults_.wakeAfterMs > 0) wakeTimer_.start(faults_.wakeAfterMs);
    }
}

void Simulator::handleBlockRequest(char kind) {
    if (kind == ctl::NAK)
        ++nakRequests_;
    else
        ++ackRequests_;
    emit trace(QStringLiteral("R : %1 block request").arg(kind == ctl::NAK ? "NAK" : "ACK"));
    if (dumpIndex_ < 0) return; // no dump running: nothing to send
    if (kind == ctl::ACK) ++dumpIndex_;
    if (dumpIndex_ >= dumpBlocks_.size()) {
        dumpIndex_ = -1;
        dumpBlocks_.clear();
        return;
    }
    sendFrame(dumpBlocks_.at(dumpIndex_), true);
    if (dumpBlocks_.at(dumpIndex_).endsWith(ctl::EOT)) {
        // The last block needs no request; a NAK for it would come as a new EF command.
        dumpBlocks_.clear();
        dumpIndex_ = -1;
    }
}

QByteArray Simulator::addGarbage(const QByteArray& bytes) {
    if (faults_.garbageRate <= 0) return bytes;
    if (!seeded_ || seededWith_ != faults_.seed) {
        rng_.seed(faults_.seed);
        seededWith_ = faults_.seed;
        seeded_ = true;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        if (chance(rng_) < faults_.garbageRate) out += static_cast<char>(byte(rng_));
        out += c;
    }
    return out;
}

void Simulator::sendFrame(const QByteArray& frame, bool framed, bool vanishAfter) {
    QByteArray bytes = frame;
    if (framed) {
        ++framedReplies_;
        if (faults_.badCheckEvery > 0 && framedReplies_ % faults_.badCheckEvery == 0)
            bytes = spoilCheck(bytes);
    }
    emit trace(QStringLiteral("W : ") + QString::fromLatin1(frame.toPercentEncoding(" ,.*-:")));
    Segment s;
    s.bytes = addGarbage(bytes);
    s.notBeforeNs = monotonicNs() + qint64(std::max(0, faults_.turnaroundMs)) * 1000000;
    s.vanishAfter = vanishAfter;
    queue_.append(s);
    if (!outTimer_.isActive()) outTimer_.startAt(0); // from the event loop, never from receive()
}

void Simulator::pump() {
    if (queue_.isEmpty() || vanished_) return;
    Segment& seg = queue_.first();
    if (!seg.started) {
        // The line is free once the previous reply is out and the turnaround has passed.
        seg.started = true;
        seg.startNs = std::max(seg.notBeforeNs, wireFreeNs_);
    }
    const int remaining = seg.bytes.size() - seg.sent;
    int n = remaining;
    if (faults_.split > 0)
        n = std::min(n, faults_.split);
    else if (faults_.baud > 0)
        n = std::min(n, std::max(1, faults_.baud / 5000)); // about 2 ms of wire per piece
    const bool last = n == remaining;
    // From the reply's start, so that a late piece does not delay the ones after it.
    const qint64 due =
        seg.startNs + (faults_.baud > 0 ? std::llround((seg.sent + n) * 1e10 / faults_.baud) : 0);
    qint64 now = monotonicNs();
    if (due > now) {
        if (!last) return outTimer_.startAt(due);
        if (due - now > kSpinNs) return outTimer_.startAt(due - kSpinNs);
        while (now < due)
            now = monotonicNs();
    }

    const QByteArray piece = seg.bytes.mid(seg.sent, n);
    seg.sent += n;
    const bool vanish = last && seg.vanishAfter;
    if (last) {
        wireFreeNs_ = due;
        queue_.removeFirst();
        const qint64 late = std::max<qint64>(0, now - due);
        ++pacing_.replies;
        pacing_.totalLateNs += late;
        pacing_.maxLateNs = std::max(pacing_.maxLateNs, late);
        if (late > PacingStats::kLimitNs) ++pacing_.overLimit;
    }
    if (!queue_.isEmpty()) outTimer_.startAt(0);
    emit transmit(piece);
    if (vanish) {
        vanished_ = true;
        outTimer_.stop();
        queue_.clear();
        emit portVanished();
    }
}

} // namespace km17sim
