// The transports under the link: the settings text, serial ports on real pseudo-terminals
// (open failures, busy ports, modem lines), the IrDA stand-in socket and the choice between them.
#include "link/irda_transport.h"
#include "link/ktif.h"
#include "link/line_errors.h"
#include "link/serial_transport.h"
#include "qt_print.h"
#include "support/fake_port.h"
#include "support/link_probe.h"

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
    // On any failure the slave name stays empty, and each test checks for that before relying on
    // the terminal.
    Pty() {
        // O_NOCTTY keeps the master from becoming the test process's controlling terminal.
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt must succeed before the link can open the slave side.
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return;
        slave_ = QString::fromLocal8Bit(ptsname(fd_));
    }
    ~Pty() {
        if (fd_ >= 0) close(fd_);
    }
    QString Slave() const { return slave_; }
    int Fd() const { return fd_; }
    void Write(const QByteArray& data) {
        // Asserts that the whole buffer went out in one write.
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

// Returns empty text when the log file was never written.
QString ReadLog(const uclKtif& link) {
    QFile file(link.Log().FilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Settings are baud, parity, data bits and stop bits. Parity is folded to lower case (N gives 'n')
// and 1.5 stop bits is accepted. A missing field, a non-numeric or zero baud, an unknown parity,
// nine data bits or three stop bits are refused.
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

// Checks the link's defaults and how a port name or a port number becomes the serial transport's
// device name.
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

    auto* serial = static_cast<SerialPortTransport*>(LinkProbe::Engine(link).SerialTransport());
    EXPECT_EQ(serial->DeviceName(), ""); // port 4 is only the reported default
    link.setPortOpen(true);
    EXPECT_FALSE(link.PortOpen());
    // An open with no device name leaves the port closed and logs why.
    EXPECT_TRUE(ReadLog(link).contains("Port Open Error. no serial port chosen"));
    link.setPortName("/dev/pts/77");
    EXPECT_EQ(serial->DeviceName(), "/dev/pts/77");
    // A port number maps to a USB serial device name: port 1 gives /dev/ttyUSB0.
    link.setCommPort(1);
    EXPECT_EQ(serial->DeviceName(), "/dev/ttyUSB0");

    // An invalid settings text is refused and logged with its text, and the previous settings stay
    // in force.
    link.setSettings("garbage");
    EXPECT_EQ(link.Settings(), "9600,n,8,1");
    EXPECT_TRUE(ReadLog(link).contains("Invalid Port Settings \"garbage\""));
}

// Neither a device that does not exist nor one another link already holds throws; each leaves the
// port closed and logs the device name.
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
    // holder keeps the slave open until the test ends, so the second open below finds the device
    // taken.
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

    // The first tick after opening moves the engine to Connecting and writes the RC,R, probe ended
    // by EOT.
    link.EngineTick();
    EXPECT_EQ(LinkProbe::Engine(link).Mode(), LinkMode::Connecting);
    EXPECT_EQ(pty.Read(), uclKtif::BuildFrame("RC,R,", Ctl::EOT).toLatin1());

    QStringList blocks;
    // Replacing Parse captures each whole block the link assembles, and returning true accepts it.
    LinkProbe::Engine(link).Parse = [&](QString& block, ParseContext&, ParserHost&) {
        blocks.append(block);
        return true;
    };
    const QString reply = uclKtif::BuildFrame("RC,R,17-SERIES,KR", Ctl::EOT);
    pty.Write(reply.toLatin1());
    // qWaitFor keeps the event loop running, which the serial port needs in order to deliver the
    // bytes written on the master side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocks.isEmpty(); }, 5000));
    EXPECT_EQ(blocks[0], reply);
    // A pseudo-terminal reports no line error counters, so nothing is counted.
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 0);
}

// The IrDA transport is a TCP socket to an endpoint text, and a local server plays the instrument.
TEST(Transport, IrdaStandInNeedsAnEndpointAndRaisesItsEvents) {
    QTemporaryDir dir;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    link.setIrdaEndpoint(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    // An endpoint alone selects IrDA, and setSerialComm(true) overrides it.
    EXPECT_TRUE(link.IrdaActive());
    link.setSerialComm(true);
    EXPECT_FALSE(link.IrdaActive()); // the serial port is forced
    link.setSerialComm(false);

    link.setPortOpen(true);
    // The socket connects asynchronously, so the test waits for the engine to reach Connecting
    // before checking the log.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return LinkProbe::Engine(link).Mode() == LinkMode::Connecting; }, 5000));
    EXPECT_TRUE(ReadLog(link).contains("17-Series ...Conneted."));
    // The connection may already be queued; otherwise the test waits for it.
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();

    link.EngineTick(); // first probe goes over the socket
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(peer->readAll(), uclKtif::BuildFrame("RC,R,", Ctl::EOT).toLatin1());

    // The spy exists before the reply is written, so the StsIdle raised on parsing it cannot be
    // missed.
    QSignalSpy idle(&link, &uclKtif::StsIdle);
    LinkProbe::Engine(link).Parse = [](QString&, ParseContext&, ParserHost&) { return true; };
    peer->write(uclKtif::BuildFrame("RC,R,17-SERIES,KR", Ctl::EOT).toLatin1());
    ASSERT_TRUE(idle.wait(5000));
    EXPECT_EQ(link.Status(), LinkStatus::Done);

    QSignalSpy errors(&link, &uclKtif::IrDAError);
    // Aborting the peer resets the connection, so the link raises IrDAError, fails the status and
    // logs the socket error.
    peer->abort();
    ASSERT_TRUE(errors.wait(5000));
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    EXPECT_TRUE(ReadLog(link).contains("Soket Error["));
}

// Each installed transport takes the slot of its kind. ActiveTransport returns the IrDA one only
// while it reports itself available, and the serial one otherwise.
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
    // The fake's open now fails with this text, and setPortOpen must return normally with the port
    // closed.
    fake->setOpenFailure("busy");
    link.setPortOpen(true);
    EXPECT_FALSE(link.PortOpen());

    // A stalled port holds back what it received.
    fake->setOpenFailure({});
    link.setPortOpen(true);
    // Connected mode with WaitRead makes a fed frame go straight to Parse.
    LinkProbe::Engine(link).setMode(LinkMode::Connected);
    link.setStatus(LinkStatus::WaitRead);
    QStringList blocks;
    LinkProbe::Engine(link).Parse = [&](QString& block, ParseContext&, ParserHost&) {
        blocks.append(block);
        return true;
    };
    // While stalled, the fake holds the frame back; clearing the stall delivers it as one block.
    fake->setStalled(true);
    fake->Feed(uclKtif::BuildFrame("XP,R,0001", Ctl::EOT));
    EXPECT_TRUE(blocks.isEmpty());
    fake->setStalled(false);
    EXPECT_EQ(blocks.size(), 1);
}

// An endpoint is host:port, with an IPv6 host in brackets. The port must be plain decimal digits
// from 1 to 65535, and the host must be present and contain no spaces. ParseEndpoint returns empty
// text on success and the problem otherwise.
TEST(Transport, IrdaEndpointText) {
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        quint16 port = 0;
    } cases[] = {
        {"127.0.0.1:5000", "127.0.0.1", 5000},
        {"bridge.local:1", "bridge.local", 1},
        {"[::1]:65535", "::1", 65535},
        {"127.0.0.1:0", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:99999", nullptr},
        {"127.0.0.1:+80", nullptr},
        {"127.0.0.1:80 ", nullptr},
        {"127.0.0.1:", nullptr},
        {":5000", nullptr},
        {"::1:5000", nullptr},
        {"my host:5000", nullptr},
        {"nonsense", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        QString host;
        quint16 port = 0;
        const QString problem = IrdaSocketTransport::ParseEndpoint(c.text, &host, &port);
        EXPECT_EQ(problem.isEmpty(), c.host != nullptr) << c.text << ": " << problem.toStdString();
        if (!c.host) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // CheckEndpoint also looks the host up, and a name under .invalid cannot resolve, so it
    // reports the host as unknown.
    EXPECT_EQ(IrdaSocketTransport::CheckEndpoint("localhost:5000"), "");
    EXPECT_EQ(IrdaSocketTransport::CheckEndpoint("km17-no-such-host.invalid:5000"), "its host is unknown");
}

// The fault: a named IrDA endpoint that could not be used made the link turn to the serial
// port, so another instrument there received the probes and the writes.
TEST(Transport, AnUnusableIrdaEndpointNeverFallsBackToTheSerialPort) {
    // Each endpoint here is one ParseEndpoint refuses. A second pseudo-terminal sits on the serial
    // side and must receive nothing from the open, the ticks or a forced DataSend.
    QTemporaryDir dir;
    Pty other;
    ASSERT_FALSE(other.Slave().isEmpty());
    for (const char* endpoint : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:99999", "nonsense"}) {
        uclKtif link;
        link.setTimerEnabled(false);
        link.setLogFolder(dir.path());
        link.setPortName(other.Slave()); // an instrument on the serial side too
        link.setIrdaEndpoint(endpoint);
        link.setSerialComm(false);
        // The endpoint text still selects IrDA even though it cannot be used, and the serial
        // transport stays closed.
        EXPECT_TRUE(link.IrdaActive()) << endpoint;
        link.setPortOpen(true);
        EXPECT_FALSE(link.PortOpen()) << endpoint;
        EXPECT_FALSE(LinkProbe::Engine(link).SerialTransport()->IsOpen()) << endpoint;
        for (int i = 0; i < 3; ++i)
            link.EngineTick();
        link.DataSend(uclKtif::BuildFrame("A2,W,   40,", Ctl::EOT), true);
        EXPECT_EQ(other.Read(50), QByteArray()) << endpoint;
        // The logged open error names each refused endpoint.
        EXPECT_TRUE(ReadLog(link).contains(
            QStringLiteral("Port Open Error. IrDA endpoint \"%1\" cannot be used").arg(endpoint)))
            << endpoint;
    }
}

TEST(Transport, LineErrorCountsBecomeOneEventPerKind) {
    using Counts = LineErrorCounts;
    // Starts from the baseline counts and applies one change. The fields run frame, overrun,
    // parity, break, buffer overrun.
    const auto with = [](auto set) {
        Counts c{10, 20, 30, 40, 50};
        set(c);
        return c;
    };
    const struct {
        const char* what;
        std::optional<Counts> now;
        QList<int> codes;
    } steps[] = {
        {"baseline", Counts{10, 20, 30, 40, 50}, {}},
        {"unchanged", Counts{10, 20, 30, 40, 50}, {}},
        {"frame", with([](Counts& c) { c.frame = 11; }), {CommCode::Frame}},
        {"a burst of overruns",
         with([](Counts& c) {
             c.frame = 11;
             c.overrun = 27;
         }),
         {CommCode::Overrun}},
        {"parity and break",
         with([](Counts& c) {
             c.frame = 11;
             c.overrun = 27;
             c.parity = 31;
             c.brk = 41;
         }),
         {CommCode::Break, CommCode::RxParity}},
        {"buffer overrun",
         with([](Counts& c) {
             c.frame = 11;
             c.overrun = 27;
             c.parity = 31;
             c.brk = 41;
             c.bufferOverrun = 51;
         }),
         {CommCode::RxOver}},
        {"no counters", std::nullopt, {}},
        {"driver started again", Counts{0, 0, 0, 0, 0}, {}},
        {"after the restart", Counts{1, 0, 0, 0, 0}, {CommCode::Frame}},
    };
    // The first poll only sets the baseline. After that, each kind whose counter rose yields one
    // code however far it rose, so overrun going from 20 to 27 gives a single Overrun, and Break
    // comes before RxParity. A missing reading yields nothing, and lower counts after a restart
    // become the new baseline, so frame going from 0 to 1 reports Frame.
    LineErrorWatch watch;
    for (const auto& s : steps)
        EXPECT_EQ(watch.Poll(s.now), s.codes) << s.what;

    // After a reset (a port opened again) the counts as they stand are no news.
    watch.Reset();
    EXPECT_EQ(watch.Poll(Counts{99, 99, 99, 99, 99}), QList<int>{}) << "after reset";

    // A pseudo-terminal has no counters.
    Pty pty;
    // With no handle, and with a pseudo-terminal's handle, Read yields no counts.
    DriverLineErrors driver;
    EXPECT_FALSE(driver.Read());
    driver.setHandle(pty.Fd());
    EXPECT_FALSE(driver.Read());
}

namespace {
// Reads through the pointer on every call, so the test can change the counts between ticks. The
// counts must outlive the transport that owns this source.
class ScriptedCounts : public LineErrorSource {
public:
    explicit ScriptedCounts(LineErrorCounts* counts)
        : counts_(counts) {}
    std::optional<LineErrorCounts> Read() override { return *counts_; }

private:
    LineErrorCounts* counts_;
};
} // namespace

// The fault: framing, parity and overrun errors on a real adapter never reached the log, and an
// exchange they garbled could still end as a success.
TEST(Transport, DriverLineErrorsReachTheLogAndFailTheExchange) {
    QTemporaryDir dir;
    Pty pty;
    ASSERT_FALSE(pty.Slave().isEmpty());
    uclKtif link;
    link.setTimerEnabled(false);
    link.setLogFolder(dir.path());
    link.setPortName(pty.Slave());
    link.setPortOpen(true);
    ASSERT_TRUE(link.PortOpen());
    // Each tick polls the line error counters.
    link.EngineTick(); // the real driver on a pseudo-terminal: no counters, no events
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 0);

    LineErrorCounts counts{5, 5, 5, 5, 5};
    auto* serial = static_cast<SerialPortTransport*>(LinkProbe::Engine(link).SerialTransport());
    // The scripted source replaces the driver's, and its reading at the next tick becomes the
    // baseline.
    serial->setLineErrorSource(std::make_unique<ScriptedCounts>(&counts));
    LinkProbe::Engine(link).setMode(LinkMode::Connected);
    link.setStatus(LinkStatus::WaitWrite);
    link.EngineTick(); // baseline
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 0);

    // Break going from 5 to 6 counts one line error and logs it, leaving the exchange as it was.
    counts.brk = 6;
    link.EngineTick();
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 1);
    EXPECT_EQ(link.Status(), LinkStatus::WaitWrite); // a break alone fails nothing

    // Frame going from 5 to 9 and parity from 5 to 6 raise two events in one tick, bringing the
    // total to 3 and failing the exchange. The second tick finds no change, and overrun stays at
    // 5, so no overrun line is logged.
    counts.frame = 9;
    counts.parity = 6;
    link.EngineTick();
    link.EngineTick(); // nothing new
    EXPECT_EQ(LinkProbe::Engine(link).LineErrors(), 3);
    EXPECT_EQ(link.Status(), LinkStatus::Failed);
    const QString log = ReadLog(link);
    EXPECT_EQ(log.count("Break Signal Found. Date = "), 1);
    EXPECT_EQ(log.count("Flame Error. Date = "), 1);
    EXPECT_EQ(log.count("Parity Error. Date = "), 1);
    EXPECT_EQ(log.count("Port Over Run."), 0);
}
