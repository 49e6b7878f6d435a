// One connection to one instrument for the length of a command: the link set up from the
// configuration and the options, the port opened, and the link's connect sequence waited for.
#pragma once

#include "cli/cli_options.h"
#include "link/ktif.h"
#include "records/config.h"

#include <memory>

namespace km17sim {
class Simulator;
}

namespace cli {

class LinkSession {
public:
    // Prepares the link; nothing is opened yet. Throws Failure when no port can be chosen.
    LinkSession(const Options& options, const AppSettings& settings, const QString& folder);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Opens the port and waits for the instrument to answer the connect probe, at most
    // Retry x Timeout and a margin. Throws Failure(ExitLink) when it cannot be reached.
    void Connect();

    uclKtif& Link() { return link_; }
    km17sim::Simulator* Simulator() const { return simulator_.get(); }
    // What the link talks to, for messages: a device path, an endpoint or the simulated model.
    QString Target() const { return target_; }

private:
    std::unique_ptr<km17sim::Simulator> simulator_;
    uclKtif link_;
    QString target_;
};

} // namespace cli
