// A timerfd watched by the event loop: the kernel wakes us at the deadline to the microsecond,
// with no timer slack, and the expiry still arrives as an ordinary event-loop callback.
#include "sim/precise_timer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace km17sim {

qint64 monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

PreciseTimer::PreciseTimer(QObject* parent)
    : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) qFatal("km17sim: timerfd_create failed (errno %d)", errno);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PreciseTimer::expired);
}

PreciseTimer::~PreciseTimer() {
    delete notifier_;
    ::close(fd_);
}

void PreciseTimer::startAt(qint64 deadlineNs) {
    // A zero value would disarm the timer; a deadline in the past expires at once.
    const qint64 at = std::max<qint64>(deadlineNs, 1);
    itimerspec spec{};
    spec.it_value.tv_sec = at / 1000000000;
    spec.it_value.tv_nsec = at % 1000000000;
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    active_ = true;
}

void PreciseTimer::stop() {
    const itimerspec off{};
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &off, nullptr);
    active_ = false;
}

void PreciseTimer::expired() {
    quint64 expirations = 0;
    // Re-arming in between may already have consumed the expiry: then there is nothing to do.
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
    active_ = false;
    emit timeout();
}

} // namespace km17sim
