// The transports under the link: the settings text, serial ports on real pseudo-terminals
// (open failures, busy ports, modem lines), the IrDA stand-in socket and the choice between them.
#include "link/fake_port.h"
#include "link/irda_transport.h"
#include "link/ktif.h"
#include "link/serial_transport.h"
#include "qt_print.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The master side of a pseudo-terminal, playing the instrument by hand.
class Pty {
public:
    Pty() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return;
        slave_ = QString::fromLocal8Bit(ptsname(fd_));
    }
    ~Pty() {
        if (fd_ >= 0) close(fd_);
    }
    QString Slave() const { return slave_; }
    void Write(const QByteArray& data) {
        ASSERT_EQ(::write(fd_, data.constData(), data.size()), data.size());
    }
    // What the link wrote, waiting up to timeoutMs for the first bytes.
    QByteArray Read(int timeoutMs = 2000) {
        QByteArray out;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, out.isEmpty() ? timeoutMs : 50) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, n);
        }
        return out;
    }

private:
    int fd_ = -1;
    QString slave_;
};

QString ReadLog(const uclKtif& link) {
    QFile file(link.Log().FilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(Transport, SettingsText) {
    struct Case {
        const char* text;
        bool valid;
        qint32 baud = 0;
        char parity = 0;
        int data = 0;
        double stop = 0;
    };
    const Case cases[] = {
        {"9600,n,8,1", true, 9600, 'n', 8, 1},
        {"921600,N,8,1", true, 921600, 'n', 8, 1},
        {"115200,e,7,2", true, 115200, 'e', 7, 2},
        {"4800,o,5,1.5", true, 4800, 'o', 5, 1.5},
        {"9600,n,8", false},
        {"fast,n,8,1", false},
        {"9600,x,8,1", false},
        {"9600,n,9,1", false},
        {"9600,n,8,3", false},
        {"0,n,8,1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Transport::ParsedSettings s;
        ASSERT_EQ(Transport::ParseSettings(c.text, s), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(s.Baud, c.baud) << c.text;
        EXPECT_EQ(s.Parity, c.parity) << c.text;
        EXPECT_EQ(s.DataBits, c.data) << c.text;
        EXPECT_EQ(s.StopBits, c.stop) << c.text;
    }
}

TEST(Transport, LinkDefaultsAndPortNames) {
    QTemporaryDir dir;
    uclKtif link;
    link.setLogFolder(dir.path());
    EXPECT_FALSE(link.IrdaActive()); // no endpoint: serial
    EXPECT_EQ(link.CommPort(), 4);
    EXPECT_EQ(link.Settings(), "9600,n,8,1");
    EXPECT_FALSE(link.DTREnable());
    EXPECT_FALSE(link.RTSEnable());
    EXPECT_TRUE(link.Enabled());
    EXPECT_TRUE(link.TimerEnabled());
    EXPECT_EQ(link.Status(), LinkStatus::NotConnected);
    EXPECT_EQ(link.Timeout(), 3);
    EXPECT_EQ(link.Retry(), 3);

    auto* serial = static_cast<SerialPortTransport*>(link.SerialTransport());
    EXPECT_EQ(serial->DeviceName(), "/dev/ttyUSB3");
    link.setPortName("/dev/pts/77");
    EXPECT_EQ(serial->DeviceName(), "/dev/pts/77");
    link.setCommPort(1);
    EXPECT_EQ(serial->DeviceName(), "/dev/ttyUSB0");

    link.setSettings("garbage");
    EXPECT_EQ(link.Settings(), "9600,n,8,1");
    EXPECT_TRUE(ReadLog(link).contains("Invalid Port Settings \"garbage\""));
}

TEST(Transport, OpeningAMissingOrBusyPortFailsQuietlyAndIsLogged) {
    QTemporaryDir dir;
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    link.setPortName("/dev/km17-no-such-port");
    EXPECT_NO_THROW(link.setPortOpen(true));
    EXPECT_FALSE(link.PortOpen());
    EXPECT_TRUE(ReadLog(link).contains("Port Open Error. /dev/km17-no-such-port"));

    Pty pty;
    ASSERT_FALSE(pty.Slave().isEmpty());
    uclKtif holder;
    holder.setTimerEnabled(false);
    holder.setLogFolder(dir.path());
    holder.setPortName(pty.Slave());
    holder.setPortOpen(true);
    ASSERT_TRUE(holder.PortOpen());

    link.setPortName(pty.Slave());
    link.setPortOpen(true);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_TRUE(ReadLog(link).contains("Port Open Error. " + pty.Slave()));
}

TEST(Transport, PseudoTerminalCountsAsLinesOnAndCarriesFrames) {
    QTemporaryDir dir;
    Pty pty;
    ASSERT_FALSE(pty.Slave().isEmpty());
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    link.setPortName(pty.Slave());
    link.setDTREnable(true); // a pseudo-terminal has no lines to drive: no error
    link.setRTSEnable(true);
    link.setPortOpen(true);
    ASSERT_TRUE(link.PortOpen());

    link.EngineTick();
    EXPECT_EQ(link.Mode(), LinkMode::Connecting);
    EXPECT_EQ(pty.Read(), uclKtif::BuildFrame("RC,R,", Ctl::EOT).toLatin1());

    QStringList blocks;
    link.Parse = [&](QString& block, ParseContext&, ParserHost&) {
        blocks.append(block);
        return true;
    };
    const QString reply = uclKtif::BuildFrame("RC,R,17-SERIES,KR", Ctl::EOT);
    pty.Write(reply.toLatin1());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocks.isEmpty(); }, 5000));
    EXPECT_EQ(blocks[0], reply);
    EXPECT_EQ(link.LineErrors(), 0);
}

TEST(Transport, IrdaStandInNeedsAnEndpointAndRaisesItsEvents) {
    QTemporaryDir dir;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    link.setIrdaEndpoint("nonsense");
    EXPECT_FALSE(link.IrdaActive());

    link.setIrdaEndpoint(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    EXPECT_TRUE(link.IrdaActive());
    link.setSerialComm(true);
    EXPECT_FALSE(link.IrdaActive()); // the serial port is forced
    link.setSerialComm(false);

    link.setPortOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.Mode() == LinkMode::Connecting; }, 5000));
    EXPECT_TRUE(ReadLog(link).contains("17-Series ...Conneted."));
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();

    link.EngineTick(); // first probe goes over the socket
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(peer->readAll(), uclKtif::BuildFrame("RC,R,", Ctl::EOT).toLatin1());

    QSignalSpy idle(&link, &uclKtif::StsIdle);
    link.Parse = [](QString&, ParseContext&, ParserHost&) { return true; };
    peer->write(uclKtif::BuildFrame("RC,R,17-SERIES,KR", Ctl::EOT).toLatin1());
    ASSERT_TRUE(idle.wait(5000));
    EXPECT_EQ(link.Status(), LinkStatus::Done);

    QSignalSpy errors(&link, &uclKtif::IrDAError);
    peer->abort();
    ASSERT_TRUE(errors.wait(5000));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_TRUE(ReadLog(link).contains("Soket Error["));
}

TEST(Transport, InstalledTransportsTakeTheirSlot) {
    QTemporaryDir dir;
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    auto serial = std::make_unique<FakePort>();
    FakePort* fake = serial.get();
    link.setTransport(std::move(serial));
    EXPECT_EQ(link.ActiveTransport(), fake);

    auto irda = std::make_unique<FakePort>(TransportKind::Irda);
    irda->setAvailable(false);
    FakePort* fakeIrda = irda.get();
    link.setTransport(std::move(irda));
    EXPECT_EQ(link.ActiveTransport(), fake);
    fakeIrda->setAvailable(true);
    EXPECT_EQ(link.ActiveTransport(), fakeIrda);

    // A failing open is no exception and leaves the port closed.
    link.setSerialComm(true);
    fake->setOpenFailure("busy");
    link.setPortOpen(true);
    EXPECT_FALSE(link.PortOpen());

    // A stalled port holds back what it received.
    fake->setOpenFailure({});
    link.setPortOpen(true);
    link.setMode(LinkMode::Connected);
    link.setStatus(LinkStatus::WaitRead);
    QStringList blocks;
    link.Parse = [&](QString& block, ParseContext&, ParserHost&) {
        blocks.append(block);
        return true;
    };
    fake->setStalled(true);
    fake->Feed(uclKtif::BuildFrame("XP,R,0001", Ctl::EOT));
    EXPECT_TRUE(blocks.isEmpty());
    fake->setStalled(false);
    EXPECT_EQ(blocks.size(), 1);
}
