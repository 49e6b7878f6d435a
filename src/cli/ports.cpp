#include "cli/ports.h"

#include <QSerialPortInfo>

namespace cli {

QList<PortEntry> SystemPorts() {
    QList<PortEntry> out;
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

} // namespace cli
