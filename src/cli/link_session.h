// One connection to one instrument for the length of a command: the options turned into the
// session's link request, the port opened, and the instrument's answer to the connect probe
// waited for.
#pragma once

#include "cli/cli_options.h"
#include "link/ktif.h"
#include "records/config.h"
#include "session/session.h"

#include <memory>

namespace km17sim {
class Simulator;
}

namespace cli {

class LinkSession {
public:
    // Prepares the link; nothing is opened yet. Throws Failure when no port can be chosen: with no
    // adapter found the message lists the serial ports there are.
    LinkSession(const Options& options, const AppSettings& settings, const QString& folder);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Opens the port and waits for the instrument to answer the connect probe. Throws
    // Failure(ExitLink) when it cannot be reached.
    void Connect();

    uclKtif& Link() { return link_; }
    session::Session& Session() { return *session_; }
    km17sim::Simulator* Simulator() const { return simulator_.get(); }
    // What the link talks to, for messages: a device path, an endpoint or the simulated model.
    QString Target() const { return session_->Target(); }

private:
    std::unique_ptr<km17sim::Simulator> simulator_;
    uclKtif link_;
    std::unique_ptr<session::Session> session_;
};

} // namespace cli
