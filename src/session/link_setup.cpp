/*
 * Turns a link request and the stored settings into a configured link, then opens the port and
 * waits for the instrument to answer. The calls run in order: ConfigureLink first, then OpenPort
 * with the plan's target, then WaitConnected, which reads the retry and time-out that
 * ConfigureLink set. The port-listing helpers feed the adapter search and its messages. Each
 * failure comes back as an Outcome value carrying a kind and a message naming the port.
 */
#include "session/link_setup.h"

#include "link/ktif.h"
#include "link/port_access.h"
#include "records/config.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPortInfo>
#include <algorithm>

namespace session {

QList<PortEntry> SystemPorts() {
    QList<PortEntry> out;
    // Ids count only when both vendor and product are present; otherwise hasIds stays false and
    // IsAdapter never matches the port.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.path = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        e.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendorId = info.vendorIdentifier();
        e.productId = info.productIdentifier();
        out << e;
    }
    return out;
}

QStringList AdapterPaths(const QList<PortEntry>& ports) {
    QStringList out;
    for (const PortEntry& p : ports)
        if (p.IsAdapter()) out << p.path;
    return out;
}

QString PortListText(const QList<PortEntry>& ports) {
    QStringList paths;
    for (const PortEntry& p : ports)
        paths << p.path;
    // An empty list reads "none", so a message never ends in a bare colon.
    return paths.isEmpty() ? QStringLiteral("none") : paths.join(QStringLiteral(", "));
}

// A given value is returned unchecked; a configured one is kept only within the inclusive bounds,
// else DefaultRetry, 3.
int EffectiveRetry(qint16 configured, std::optional<int> given) {
    if (given) return *given;
    return configured >= MinRetry && configured <= MaxRetry ? configured : DefaultRetry;
}

// Same rule as the retry count; an out-of-range configured value becomes DefaultTimeout, 3
// seconds.
int EffectiveTimeout(qint16 configured, std::optional<int> given) {
    if (given) return *given;
    return configured >= MinTimeout && configured <= MaxTimeout ? configured : DefaultTimeout;
}

LinkPlan ConfigureLink(uclKtif& link, const LinkRequest& request, const AppSettings& settings) {
    LinkPlan plan;
    // The request's text wins, then the configured text; when both are empty, DefaultPortSettings
    // "921600,n,8,1" is used.
    const QString portSettings = request.settings.value_or(
        settings.commSettings.isEmpty() ? QString::fromLatin1(DefaultPortSettings) : settings.commSettings);
    Transport::ParsedSettings parsed;
    // Checked before the link is touched, so this failure leaves it unchanged; usage marks the
    // request as the cause.
    if (!Transport::ParseSettings(portSettings, parsed)) {
        plan.usage = true;
        plan.outcome = Outcome::Failure(
            OutcomeKind::LineError,
            QStringLiteral("port settings \"%1\" are not valid (e.g. 115200,n,8,1)").arg(portSettings));
        return plan;
    }

    QString port;
    // This switch only chooses the port or target and may return a failure; the link is not
    // changed until after it.
    switch (request.kind) {
    case PortKind::InProcess:
        plan.target = request.target.isEmpty() ? QStringLiteral("the in-process instrument") : request.target;
        break;
    case PortKind::Irda:
        plan.target = request.irda;
        break;
    case PortKind::Named:
        port = request.port;
        break;
    case PortKind::Adapter: {
        // The request's enumerate lets tests supply the ports; otherwise the system's list is
        // read.
        const QList<PortEntry> ports = request.enumerate ? request.enumerate() : SystemPorts();
        const QStringList adapters = AdapterPaths(ports);
        // With no adapter, every port path goes into plan.available and the message; another port
        // is never picked instead.
        if (adapters.isEmpty()) {
            for (const PortEntry& p : ports)
                plan.available << p.path;
            plan.outcome = Outcome::Failure(
                OutcomeKind::LineError, QStringLiteral("no USB-infrared adapter (%1) found; serial ports: %2")
                                            .arg(UsbInfraredAdapterNames(), PortListText(ports)));
            return plan;
        }
        // One adapter is taken directly. With several, the chooser decides, and an empty answer
        // counts as cancelled. Without a chooser the request is refused as a usage error listing
        // the adapters.
        if (adapters.size() == 1) {
            port = adapters.first();
        } else if (request.chooseAdapter) {
            port = request.chooseAdapter(adapters);
            if (port.isEmpty()) {
                plan.outcome =
                    Outcome::Failure(OutcomeKind::Cancelled, QStringLiteral("no adapter was chosen"));
                return plan;
            }
        } else {
            plan.usage = true;
            plan.outcome = Outcome::Failure(OutcomeKind::LineError,
                                            QStringLiteral("%1 USB-infrared adapters found (%2); name one")
                                                .arg(adapters.size())
                                                .arg(adapters.join(QStringLiteral(", "))));
            return plan;
        }
        break;
    }
    }

    // From here on the link is changed. It is left closed, and OpenPort opens it later.
    link.setPortOpen(false);
    link.setRetry(static_cast<qint16>(EffectiveRetry(settings.retry, request.retry)));
    link.setTimeout(static_cast<qint16>(EffectiveTimeout(settings.timeout, request.timeout)));
    // In-process and IrDA links return here with the target from the first switch; prepare runs
    // before serial comm is turned on.
    switch (request.kind) {
    case PortKind::InProcess:
        if (request.prepare) request.prepare(link);
        link.setSerialComm(true);
        return plan;
    case PortKind::Irda:
        link.setIrdaEndpoint(request.irda);
        link.setSerialComm(false);
        return plan;
    case PortKind::Named:
    case PortKind::Adapter:
        break;
    }
    // Only named and adapter ports get the settings text, RTS, DTR and handshaking; their target
    // becomes the device path.
    link.setSerialComm(true);
    link.setPortName(port);
    link.setRTSEnable(true);
    link.setDTREnable(true);
    link.setHandshaking(2);
    link.setSettings(portSettings);
    plan.target = port;
    return plan;
}

Outcome OpenPort(uclKtif& link, const QString& target) {
    // The open is requested and then confirmed through PortOpen, since setting the flag alone does
    // not prove the port opened.
    link.setPortOpen(true);
    if (link.PortOpen()) return Outcome::Success();
    // A refused permission gets its own message, naming the owning group when DeviceGroup finds
    // one.
    if (link.ActiveTransport() && link.ActiveTransport()->AccessDenied()) {
        const QString group = DeviceGroup(target);
        return Outcome::Failure(
            OutcomeKind::LineError,
            QStringLiteral("cannot open %1: permission denied. Install the km17 package, whose udev rule "
                           "gives the user at this computer the USB-infrared adapters, then plug the "
                           "adapter in again%2")
                .arg(target, group.isEmpty() ? QString()
                                             : QStringLiteral("; or add your user to the group \"%1\" that "
                                                              "owns the device (sudo usermod -aG %1 $USER), "
                                                              "then log in again")
                                                   .arg(group)));
    }
    // Other failures append the transport's last error after a colon, or nothing when it is empty
    // or no transport exists.
    const QString reason = link.ActiveTransport() ? link.ActiveTransport()->LastError() : QString();
    return Outcome::Failure(OutcomeKind::LineError,
                            QStringLiteral("cannot open %1%2")
                                .arg(target, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

Outcome WaitConnected(uclKtif& link, const QString& target) {
    // The link probes Retry times, each probe waiting a second or its time-out.
    const qint64 limitMs = qint64(link.Retry()) * std::max<qint64>(link.Timeout() * 1000, 1200) + 3000;
    bool gaveUp = false;
    // The guard is the connection's context, so the connection is dropped when the guard goes out
    // of scope at return, before the captured local gaveUp dies.
    QObject guard;
    QObject::connect(&link, &uclKtif::AlarmMessage, &guard, [&gaveUp] { gaveUp = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    // The wait ends on a connection, any AlarmMessage from the link, or the time limit, whichever
    // comes first.
    link.WaitWhile([&] { return !link.Connected() && !gaveUp && elapsed.elapsed() < limitMs; });
    // The failure names the command "RC,R" so callers can report which exchange went unanswered.
    if (!link.Connected())
        return Outcome::Failure(
            OutcomeKind::NoAnswer,
            QStringLiteral("no answer from the instrument on %1; check port, cable and power").arg(target),
            QStringLiteral("RC,R"));
    link.setStatus(LinkStatus::Done);
    return Outcome::Success();
}

} // namespace session
