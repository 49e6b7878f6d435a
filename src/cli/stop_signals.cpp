/*
 * Uses a self-pipe. The handler writes the signal number as one byte, and a QSocketNotifier on the
 * read end passes it to onStop from the event loop. The pipe is created once and reused by later
 * instances.
 */
#include "cli/stop_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

int pipeFds[2] = {-1, -1};

extern "C" void NoteSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe in a handler; a full pipe already holds a stop request.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)) {
    // If the pipe cannot be created, no handler is installed.
    if (pipeFds[0] < 0 && ::pipe(pipeFds) != 0) return;
    for (const int fd : pipeFds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) {
            // Only the first signal number is kept; later signals call onStop again with that
            // first number.
            if (received_ == 0) received_ = byte;
        }
        if (received_ != 0 && onStop_) onStop_(received_);
    });
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes interrupted system calls resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace cli
