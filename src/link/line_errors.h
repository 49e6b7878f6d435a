// Serial line errors for the log. Qt's serial port reports no framing, parity, overrun or break
// errors, so they are read from the driver's cumulative error counters at the modem-line poll,
// and each kind that went up since the last poll becomes one of the link's line-error events.
#pragma once

#include <QList>
#include <optional>

struct LineErrorCounts {
    quint32 frame = 0;
    quint32 overrun = 0;
    quint32 parity = 0;
    quint32 brk = 0;
    quint32 bufferOverrun = 0;
};

// Where the counts come from; a device without counters (a pseudo-terminal) gives none.
class LineErrorSource {
public:
    virtual ~LineErrorSource() = default;
    virtual std::optional<LineErrorCounts> Read() = 0;
};

// The serial driver's counters of an open file descriptor (TIOCGICOUNT on Linux).
class DriverLineErrors : public LineErrorSource {
public:
    void setHandle(int fd) { fd_ = fd; }
    std::optional<LineErrorCounts> Read() override;

private:
    int fd_ = -1;
};

// Turns increases of the counts into event codes (Break, Frame, Overrun, RxOver, RxParity).
class LineErrorWatch {
public:
    // The next poll only takes the counts as they stand: errors from before an open are no news.
    void Reset() { last_.reset(); }
    // One event per kind that went up, however many errors of it a burst held.
    QList<int> Poll(const std::optional<LineErrorCounts>& now);

private:
    std::optional<LineErrorCounts> last_;
};
