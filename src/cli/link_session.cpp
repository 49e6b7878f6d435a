#include "cli/link_session.h"

#include "link/pipe_transport.h"
#include "sim/simulator.h"

#include <QObject>

namespace cli {

LinkSession::LinkSession(const Options& options, const AppSettings& settings, const QString& folder) {
    link_.setLogFolder(folder);
    // The same start as the window program: rotate when the log is kept, then start afresh.
    if (settings.serialLog) link_.Log().Rotate();
    link_.Log().Reset();
    session_ = std::make_unique<session::Session>(link_, folder);
    session_->ApplySettings(settings);

    session::LinkRequest request;
    request.settings = options.settings;
    request.timeout = options.timeout;
    request.retry = options.retry;
    switch (options.connection) {
    case Connection::Simulate:
        simulator_ = std::make_unique<km17sim::Simulator>(options.simulate);
        request.kind = session::PortKind::InProcess;
        request.target = QStringLiteral("the simulated %1 instrument").arg(options.simulate);
        request.prepare = [this](uclKtif& link) {
            auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
            QObject::connect(pipe.get(), &PipeTransport::written, simulator_.get(),
                             &km17sim::Simulator::receive);
            QObject::connect(simulator_.get(), &km17sim::Simulator::transmit, pipe.get(),
                             &PipeTransport::deliver);
            link.setTransport(std::move(pipe));
        };
        break;
    case Connection::Irda:
        // Checked here as well as when parsed: a host that cannot be found is the caller's
        // mistake, and the link must not go looking elsewhere.
        RequireIrdaEndpoint(options.irda, true);
        request.kind = session::PortKind::Irda;
        request.irda = options.irda;
        break;
    case Connection::Port:
        request.kind = session::PortKind::Named;
        request.port = options.port;
        break;
    case Connection::Adapter:
        // The window asks which one of several; a script must say.
        request.kind = session::PortKind::Adapter;
        break;
    }
    const session::LinkPlan plan = session_->Configure(request, settings);
    if (!plan.outcome.Ok()) {
        QString message = plan.outcome.message;
        if (request.kind == session::PortKind::Adapter) message += QStringLiteral("; name one with --port");
        throw Failure(plan.usage ? ExitUsage : ExitLink, message);
    }
}

LinkSession::~LinkSession() {
    link_.setRunDensty(false);
    link_.setTimerEnabled(false);
    link_.setPortOpen(false);
}

void LinkSession::Connect() {
    session::Outcome outcome = session_->Open();
    if (outcome.Ok()) outcome = session_->WaitConnected();
    if (!outcome.Ok()) throw Failure(ExitLink, outcome.message);
}

} // namespace cli
