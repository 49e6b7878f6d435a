// A one-shot timer on the monotonic clock with nanosecond deadlines. QTimer rounds to whole
// milliseconds, which at 921600 baud is several replies' worth of wire time.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace km17sim {

// Nanoseconds on the monotonic clock the timer's deadlines are given in.
qint64 monotonicNs();

class PreciseTimer : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(QObject* parent = nullptr);
    ~PreciseTimer() override;

    // Fires once, from the event loop, at deadlineNs (monotonicNs()) or as soon as possible when
    // that has passed. Replaces any deadline set before.
    void startAt(qint64 deadlineNs);
    void stop();
    bool isActive() const { return active_; }

signals:
    void timeout();

private:
    void expired();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
};

} // namespace km17sim
