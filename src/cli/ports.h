// Serial port enumeration without widgets: the ports command and the adapter search used when no
// connection option is given, by the same vendor and product id as the window program.
#pragma once

#include "link/usb_adapters.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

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
// Device paths of the USB-infrared adapters among the ports, in the order given.
QStringList AdapterPaths(const QList<PortEntry>& ports);

} // namespace cli
