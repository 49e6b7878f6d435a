#include "cli/link_session.h"

#include "cli/ports.h"
#include "link/pipe_transport.h"
#include "link/port_access.h"
#include "model/datetime.h"
#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <algorithm>

namespace cli {

LinkSession::LinkSession(const Options& options, const AppSettings& settings, const QString& folder) {
    link_.setLogFolder(folder);
    // The same start as the window program: rotate when the log is kept, then start afresh.
    if (settings.serialLog) link_.Log().Rotate();
    link_.Log().Reset();
    link_.setRetry(static_cast<qint16>(options.retry.value_or(settings.retry > 0 ? settings.retry : 3)));
    link_.setTimeout(
        static_cast<qint16>(options.timeout.value_or(settings.timeout > 0 ? settings.timeout : 3)));
    link_.setPortOpen(false);

    const QString portSettings = options.settings.value_or(
        settings.commSettings.isEmpty() ? QStringLiteral("921600,n,8,1") : settings.commSettings);
    Transport::ParsedSettings parsed;
    if (!Transport::ParseSettings(portSettings, parsed))
        throw Failure(
            ExitUsage,
            QStringLiteral("port settings \"%1\" are not valid (e.g. 115200,n,8,1)").arg(portSettings));

    QString port;
    switch (options.connection) {
    case Connection::Simulate: {
        simulator_ = std::make_unique<km17sim::Simulator>(options.simulate);
        auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
        QObject::connect(pipe.get(), &PipeTransport::written, simulator_.get(), &km17sim::Simulator::receive);
        QObject::connect(simulator_.get(), &km17sim::Simulator::transmit, pipe.get(),
                         &PipeTransport::deliver);
        link_.setTransport(std::move(pipe));
        link_.setSerialComm(true);
        target_ = QStringLiteral("the simulated %1 instrument").arg(options.simulate);
        return;
    }
    case Connection::Irda: {
        // Checked here as well as when parsed: a host that cannot be found is the caller's
        // mistake, and the link must not go looking elsewhere.
        RequireIrdaEndpoint(options.irda, true);
        link_.setIrdaEndpoint(options.irda);
        link_.setSerialComm(false);
        target_ = options.irda;
        return;
    }
    case Connection::Port:
        port = options.port;
        break;
    case Connection::Adapter: {
        const QStringList adapters = AdapterPaths(SystemPorts());
        if (adapters.isEmpty())
            throw Failure(ExitLink,
                          QStringLiteral("no USB-infrared adapter (%1) found; name a port with --port")
                              .arg(UsbInfraredAdapterNames()));
        // The window asks which one; a script must say.
        if (adapters.size() > 1)
            throw Failure(ExitUsage,
                          QStringLiteral("%1 USB-infrared adapters found (%2); name one with --port")
                              .arg(adapters.size())
                              .arg(adapters.join(QStringLiteral(", "))));
        port = adapters.first();
        break;
    }
    }
    link_.setSerialComm(true);
    link_.setPortName(port);
    link_.setRTSEnable(true);
    link_.setDTREnable(true);
    link_.setHandshaking(2);
    link_.setSettings(portSettings);
    target_ = port;
}

LinkSession::~LinkSession() {
    link_.setRunDensty(false);
    link_.setTimerEnabled(false);
    link_.setPortOpen(false);
}

void LinkSession::Connect() {
    link_.setPortOpen(true);
    if (!link_.PortOpen()) {
        if (link_.ActiveTransport()->AccessDenied()) {
            const QString group = DeviceGroup(target_);
            throw Failure(
                ExitLink,
                QStringLiteral("cannot open %1: permission denied. Install the km17 package, whose udev "
                               "rule gives the user at this computer the USB-infrared adapters, then "
                               "plug the adapter in again%2")
                    .arg(target_, group.isEmpty() ? QString()
                                                  : QStringLiteral("; or add your user to the group "
                                                                   "\"%1\" that owns the device (sudo "
                                                                   "usermod -aG %1 $USER), then log in "
                                                                   "again")
                                                        .arg(group)));
        }
        const QString reason = link_.ActiveTransport()->LastError();
        throw Failure(ExitLink,
                      QStringLiteral("cannot open %1%2")
                          .arg(target_, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    // The link probes Retry times, each probe waiting a second or its time-out.
    const qint64 limitMs = qint64(link_.Retry()) * std::max<qint64>(link_.Timeout() * 1000, 1200) + 3000;
    bool gaveUp = false;
    QObject guard;
    QObject::connect(&link_, &uclKtif::AlarmMessage, &guard, [&gaveUp] { gaveUp = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    link_.WaitWhile([&] { return !link_.Connected() && !gaveUp && elapsed.elapsed() < limitMs; });
    if (!link_.Connected())
        throw Failure(
            ExitLink,
            QStringLiteral("no answer from the instrument on %1; check port, cable and power").arg(target_));
    link_.setStatus(LinkStatus::Done);
}

} // namespace cli
