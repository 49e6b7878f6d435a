// A small host for driving the simulator in tests: its own framing, written apart from the
// simulator's, and a wait that runs the event loop until the reply has arrived.
#pragma once

#include "sim/simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace simtest {

inline constexpr char STX = 2, ETX = 3, EOT = 4, ACK = 6, NAK = 0x15, ETB = 0x17, SUB = 0x1A;

inline QByteArray check(const QByteArray& stxToEtx) {
    int sum = 0;
    for (char c : stxToEtx)
        sum += static_cast<unsigned char>(c);
    return QByteArray::number((256 - sum % 256) % 256, 16).toUpper().rightJustified(2, '0');
}

// The frame a host sends: STX "0001" text ETX check terminator.
inline QByteArray frame(const QByteArray& text, char terminator = EOT) {
    QByteArray f = STX + QByteArray("0001") + text + ETX;
    return f + check(f) + terminator;
}

// The acknowledgement a host sends for a list-dump block: built from its last frame.
inline QByteArray blockRequest(char kind, const QByteArray& lastFrame) {
    return frame(kind + lastFrame.mid(5, 5), ETB);
}

struct Parsed {
    bool valid = false; // STX, address, ETX and matching check characters
    QByteArray key;     // "XP,R,"
    char status = 0;    // ACK, NAK or SUB; 0 when the frame has none
    QByteArrayList fields;
    char terminator = 0;
    QByteArray text; // everything between address and ETX
};

inline Parsed parse(const QByteArray& f) {
    Parsed p;
    const int etx = f.indexOf(ETX);
    if (f.size() < 9 || f[0] != STX || f.mid(1, 4) != "0001" || etx < 0 || f.size() != etx + 4) return p;
    p.valid = f.mid(etx + 1, 2) == check(f.left(etx + 1));
    p.terminator = f[etx + 3];
    p.text = f.mid(5, etx - 5);
    QByteArray body = p.text;
    if (!body.isEmpty() && (body[0] == NAK || body[0] == ACK)) {
        p.status = body[0];
        return p; // a bare NAK frame
    }
    p.key = body.left(5);
    body = body.mid(5);
    if (!body.isEmpty() && (body[0] == ACK || body[0] == NAK || body[0] == SUB)) {
        p.status = body[0];
        body = body.mid(1);
    }
    if (!body.isEmpty()) p.fields = body.split(',');
    return p;
}

class Host {
public:
    explicit Host(km17sim::Simulator& sim)
        : sim_(sim) {
        QObject::connect(&sim_, &km17sim::Simulator::transmit, &sim_, [this](const QByteArray& b) {
            buffer += b;
            ++arrivals;
        });
    }

    // Runs the event loop until done() holds or the time-out passes.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
        if (done()) return true;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(
            &sim_, &km17sim::Simulator::transmit, &loop,
            [&] {
                if (done()) loop.quit();
            },
            Qt::QueuedConnection);
        // Also for conditions that no reply announces, such as a wake-up.
        QTimer recheck;
        QObject::connect(&recheck, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        recheck.start(5);
        timeout.start(timeoutMs);
        loop.exec();
        return done();
    }

    // The next block from the buffer, up to and including its EOT or ETB.
    QByteArray nextBlock(int timeoutMs = 2000) {
        auto end = [this] {
            const int a = buffer.indexOf(EOT), b = buffer.indexOf(ETB);
            return a < 0 ? b : (b < 0 ? a : std::min(a, b));
        };
        if (!waitUntil([&] { return end() >= 0; }, timeoutMs)) return {};
        const QByteArray block = buffer.left(end() + 1);
        buffer.remove(0, block.size());
        return block;
    }

    QByteArray bytes(int count, int timeoutMs = 2000) {
        waitUntil([&] { return buffer.size() >= count; }, timeoutMs);
        const QByteArray out = buffer.left(count);
        buffer.remove(0, out.size());
        return out;
    }

    void send(const QByteArray& bytes) { sim_.receive(bytes); }

    // One command and its reply block.
    Parsed ask(const QByteArray& text) {
        lastFrame = frame(text);
        send(lastFrame);
        return parse(nextBlock());
    }

    // True when the simulator has nothing to send for what it received so far.
    bool quiet() {
        QCoreApplication::processEvents();
        return !sim_.sending() && buffer.isEmpty();
    }

    QByteArray buffer;
    QByteArray lastFrame;
    int arrivals = 0;

private:
    km17sim::Simulator& sim_;
};

} // namespace simtest
