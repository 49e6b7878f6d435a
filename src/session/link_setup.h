// How both programs open the link: which port (named, IrDA endpoint, in-process, or the one
// USB-infrared adapter found), its settings, time-out and retries. A configured value outside the
// bounds, 0 included, means the default; no adapter found is said, never replaced by a guess.
#pragma once

#include "link/usb_adapters.h"
#include "records/config.h"
#include "session/outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class uclKtif;

namespace session {

// The first adapter of the table, for tests and examples.
inline constexpr quint16 AdapterVendorId = UsbInfraredAdapters[0].vendorId;
inline constexpr quint16 AdapterProductId = UsbInfraredAdapters[0].productId;

inline constexpr int DefaultRetry = 3;
inline constexpr int MinRetry = MinLinkRetry;
inline constexpr int MaxRetry = MaxLinkRetry;
inline constexpr int DefaultTimeout = 3; // seconds
inline constexpr int MinTimeout = MinLinkTimeout;
inline constexpr int MaxTimeout = MaxLinkTimeout;
inline constexpr const char* DefaultPortSettings = "921600,n,8,1";

// One serial port of the system.
struct PortEntry {
    QString path; // "/dev/ttyUSB0"
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    bool IsAdapter() const { return hasIds && IsUsbInfraredAdapter(vendorId, productId); }
};

QList<PortEntry> SystemPorts();
// Device paths of the adapters among the ports, in the order given.
QStringList AdapterPaths(const QList<PortEntry>& ports);
// "/dev/ttyS0, /dev/ttyUSB1" or "none", for messages.
QString PortListText(const QList<PortEntry>& ports);

// The retries and time-out the link gets: a given value (already checked by the caller) wins,
// else the configured one when it lies within the bounds, else the default.
int EffectiveRetry(qint16 configured, std::optional<int> given = {});
int EffectiveTimeout(qint16 configured, std::optional<int> given = {});

enum class PortKind {
    Adapter,  // the USB-infrared adapter found by its ids
    Named,    // a device path given by the user
    Irda,     // the IrDA stand-in at host:port
    InProcess // a transport installed by prepare (the simulator)
};

struct LinkRequest {
    PortKind kind = PortKind::Adapter;
    QString port;                          // Named
    QString irda;                          // Irda: "host:port"
    std::function<void(uclKtif&)> prepare; // InProcess
    QString target;                        // InProcess: how messages name it
    std::optional<QString> settings;
    std::optional<int> timeout;
    std::optional<int> retry;
    // Adapter with several found: returns the chosen path, or empty to give up. Without one the
    // request is refused with the list, since a script must say which.
    std::function<QString(const QStringList& adapters)> chooseAdapter;
    // The ports to look among; the system's when not set (tests set it).
    std::function<QList<PortEntry>()> enumerate;
};

struct LinkPlan {
    Outcome outcome;       // Done, or why the link cannot be set up (nothing was changed then)
    bool usage = false;    // the failure is the caller's request (bad settings text, several adapters)
    QString target;        // device path, endpoint or the in-process target, for messages
    QStringList available; // every port of the system when no adapter was found
};

// Sets the link up for the request (port closed first, not opened). Traffic-log rotation is the
// caller's start-up business.
LinkPlan ConfigureLink(uclKtif& link, const LinkRequest& request, const AppSettings& settings);

// Opens the port; a port that cannot be opened is a line error naming it.
Outcome OpenPort(uclKtif& link, const QString& target);

// Waits until the instrument answers the connect probe or the link gives up (its retries of
// probes, with a margin). NoAnswer when it does not.
Outcome WaitConnected(uclKtif& link, const QString& target);

} // namespace session
