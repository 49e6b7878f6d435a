// The USB-infrared adapters both programs look for when no port is named. The package's udev
// rule is generated from this table at build time, so keep one {0xVVVV, 0xPPPP} pair per line.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct UsbAdapterId {
    quint16 vendorId;
    quint16 productId;
};

inline constexpr UsbAdapterId UsbInfraredAdapters[] = {
    {0x10C4, 0xEA60},
};

constexpr bool IsUsbInfraredAdapter(quint16 vendorId, quint16 productId) {
    for (const UsbAdapterId& id : UsbInfraredAdapters)
        if (id.vendorId == vendorId && id.productId == productId) return true;
    return false;
}

// "VID_10C4&PID_EA60", the way the adapters are named to the user.
inline QString UsbInfraredAdapterNames() {
    QStringList names;
    for (const UsbAdapterId& id : UsbInfraredAdapters)
        names << QStringLiteral("VID_%1&PID_%2")
                     .arg(id.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(id.productId, 4, 16, QLatin1Char('0'))
                     .toUpper();
    return names.join(QStringLiteral(", "));
}
