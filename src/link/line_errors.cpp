// Driver error counters and their mapping to line-error events.
#include "link/line_errors.h"

#include "link/transport.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

// Reads the driver's cumulative error counters. Without a handle (fd_ starts at -1), after a
// failed ioctl, or on a non-Linux build it returns nullopt, and Poll then leaves its baseline
// alone.
std::optional<LineErrorCounts> DriverLineErrors::Read() {
#ifdef __linux__
    if (fd_ < 0) return std::nullopt;
    serial_icounter_struct counts{};
    if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return std::nullopt;
    LineErrorCounts out;
    out.frame = quint32(counts.frame);
    out.overrun = quint32(counts.overrun);
    out.parity = quint32(counts.parity);
    out.brk = quint32(counts.brk);
    out.bufferOverrun = quint32(counts.buf_overrun);
    return out;
#else
    return std::nullopt;
#endif
}

QList<int> LineErrorWatch::Poll(const std::optional<LineErrorCounts>& now) {
    QList<int> codes;
    // A failed read returns before last_ is updated, so the old baseline stays. With frame at 3,
    // then a failed read, then frame at 5, one Frame event is still reported.
    if (!now) return codes;
    // The first poll after Reset has no last_, so it only stores the counts and reports nothing.
    if (last_) {
        const LineErrorCounts& was = *last_;
        // A count below the last one means the driver started again: a new baseline, no news.
        const auto rose = [](quint32 before, quint32 after) { return after > before; };
        // Codes come out in this fixed order (Break, Frame, Overrun, RxOver, RxParity), whichever
        // rose first.
        if (rose(was.brk, now->brk)) codes << CommCode::Break;
        if (rose(was.frame, now->frame)) codes << CommCode::Frame;
        if (rose(was.overrun, now->overrun)) codes << CommCode::Overrun;
        if (rose(was.bufferOverrun, now->bufferOverrun)) codes << CommCode::RxOver;
        if (rose(was.parity, now->parity)) codes << CommCode::RxParity;
    }
    last_ = now;
    return codes;
}
