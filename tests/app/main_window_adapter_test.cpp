// The main window finding and opening the USB adapter, and saying why one cannot be opened.
#include "main_window_fixture.h"

#include "link/usb_adapters.h"
#include "records/config.h"
#include "support/fake_port.h"

#include <QFileInfo>
#include <unistd.h>

TEST_F(MainWindowTest, TwoAdaptersOpenTheChosenOne) {
    // Both ports report the adapter's vendor and product ids, so the window has to ask which one
    // to open.
    options.enumeratePorts = [] {
        using session::AdapterProductId, session::AdapterVendorId;
        return QList<session::PortEntry>{
            {QStringLiteral("/dev/ttyUSB4"), {}, {}, {}, true, AdapterVendorId, AdapterProductId},
            {QStringLiteral("/dev/ttyUSB7"), {}, {}, {}, true, AdapterVendorId, AdapterProductId},
        };
    };
    QStringList offered;
    // The chooser's answer of 2 picks /dev/ttyUSB7. The configuration then stores the number 7
    // taken from the end of the name.
    options.choosePort = [&](const QStringList& ports) { return offered = ports, 2; };
    options.folder = dir.path();
    window = std::make_unique<frmMain>(options);
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(window->Link().PortName(), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_TRUE(window->Link().SerialComm());
    EXPECT_EQ(AppConfig().settings.irCommPort, 7);
}

// The fault: with the adapter gone at the next detection (after "Power Off"), the link kept the
// old device path and opened whatever sat there now.
TEST_F(MainWindowTest, NoAdapterAtTheNextDetectionOpensNothing) {
    bool plugged = true;
    // The enumeration reads plugged on each call, so the next detection sees the adapter gone.
    options.enumeratePorts = [&] {
        if (!plugged) return QList<session::PortEntry>{};
        return QList<session::PortEntry>{{QStringLiteral("/dev/ttyUSB4"),
                                          {},
                                          {},
                                          {},
                                          true,
                                          session::AdapterVendorId,
                                          session::AdapterProductId}};
    };
    options.folder = dir.path();
    window = std::make_unique<frmMain>(options);
    EXPECT_EQ(window->Link().PortName(), QStringLiteral("/dev/ttyUSB4"));
    plugged = false;
    // After the adapter is gone, the port name is cleared and nothing is opened.
    window->DetectAndOpenPort();
    EXPECT_EQ(window->Link().PortName(), QString());
    EXPECT_FALSE(window->Link().PortOpen());
}

TEST_F(MainWindowTest, AnAdapterThisUserMayNotOpenSaysHowToGetAccess) {
    // A device of an ordinary group, and one of root's group, which nobody should be told to join.
    const QString device = dir.filePath("ttyUSB0");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // When running as root, the file is given group id 65534 so it is not group 0, which the next
    // assertion requires.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(device).constData(), 0, 65534), 0);
    }
    const QString group = QFileInfo(device).group();
    ASSERT_NE(QFileInfo(device).groupId(), 0u);

    // Each case gives a device, whether opening it is denied, a text the information log must
    // contain, and a text it must not contain.
    const struct {
        QString device;
        bool denied;
        QString expected; // empty: no hint at all
        QString absent;
    } cases[] = {
        {device, true, "group \"" + group + "\" that owns the device (sudo usermod -aG " + group, "~"},
        {"/dev/null", true, "/dev/null cannot be opened: permission denied.", "usermod"},
        {device, false, "", "permission denied"},
    };
    for (const auto& c : cases) {
        options.folder = dir.path();
        // The fake port takes the place of the real transport and fails to open with the case's
        // message and denial flag.
        options.prepareLink = [&c](uclKtif& link) {
            auto port = std::make_unique<FakePort>();
            port->setPortName(c.device);
            port->setOpenFailure(c.device + QStringLiteral(": cannot open"), c.denied);
            link.setTransport(std::move(port));
        };
        // A new window is built for each case, replacing the previous one.
        window = std::make_unique<frmMain>(options);
        const QString info = window->InfoText();
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(info.contains(c.expected)) << info.toStdString();
            // Every case that expects a hint must also mention a udev rule.
            EXPECT_TRUE(info.contains(QStringLiteral("udev rule"))) << info.toStdString();
        }
        EXPECT_FALSE(info.contains(c.absent)) << info.toStdString();
    }
}
