// Ctrl-C and SIGTERM while km17ctl talks to an instrument: the signal only notes itself, and the
// event loop then asks the session to stop, so an exchange is never cut off half-way.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace cli {

class StopSignals : public QObject {
public:
    // Installs the handlers; onStop runs from the event loop with the signal's number.
    explicit StopSignals(std::function<void(int)> onStop);
    ~StopSignals() override; // restores the default handlers

    int Received() const { return received_; }

private:
    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

} // namespace cli
