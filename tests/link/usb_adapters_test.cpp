// The udev rule the package installs gives access to exactly the adapters detection looks for.
#include "link/usb_adapters.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

// Every non-blank, non-comment line of the installed rule must have exactly the form below. Its
// vendor:product pairs must equal the detection list as sets, so an adapter missing from either
// side fails.
TEST(UsbAdapters, TheUdevRuleCoversEveryDetectedAdapter) {
    QFile file(QStringLiteral(KM17_UDEV_RULES));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << KM17_UDEV_RULES;
    static const QRegularExpression rule(QStringLiteral(
        R"re(^SUBSYSTEM=="tty", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re"));
    QSet<QString> inRule;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const auto match = rule.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        inRule << match.captured(1) + QLatin1Char(':') + match.captured(2);
    }
    QSet<QString> detected;
    for (const UsbAdapterId& id : UsbInfraredAdapters)
        detected << QStringLiteral("%1:%2")
                        .arg(id.vendorId, 4, 16, QLatin1Char('0'))
                        .arg(id.productId, 4, 16, QLatin1Char('0'));
    EXPECT_EQ(inRule, detected);
    // The check matches the whole pair, so the same vendor with the next product number is
    // refused.
    EXPECT_TRUE(IsUsbInfraredAdapter(0x10C4, 0xEA60));
    EXPECT_FALSE(IsUsbInfraredAdapter(0x10C4, 0xEA61));
}
