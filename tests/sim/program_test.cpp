// The km17sim program as other tests and users start it: a pty or a TCP port on the first output
// line, its options, and the state file written when it is told to stop.
#include "sim_harness.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace simtest;

namespace {

QString program() {
    const QString dir = qEnvironmentVariable("KM17_BIN_DIR");
    if (!dir.isEmpty() && QFile::exists(dir + "/km17sim")) return dir + "/km17sim";
#ifdef KM17SIM_PATH
    if (QFile::exists(QStringLiteral(KM17SIM_PATH))) return QStringLiteral(KM17SIM_PATH);
#endif
    return {};
}

#define REQUIRE_PROGRAM()                                                                                    \
    if (program().isEmpty()) GTEST_SKIP() << "km17sim not found (KM17_BIN_DIR)"

QString firstLine(QProcess& p) {
    while (!p.canReadLine())
        if (!p.waitForReadyRead(5000)) return {};
    return QString::fromLatin1(p.readLine()).trimmed();
}

int openPort(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads until an EOT arrives or the time-out passes.
QByteArray readReply(int fd, int timeoutMs = 3000) {
    QByteArray out;
    while (!out.endsWith(EOT)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<int>(n));
    }
    return out;
}

Parsed exchange(int fd, const QByteArray& text) {
    const QByteArray f = frame(text);
    if (::write(fd, f.constData(), f.size()) != f.size()) return {};
    return parse(readReply(fd));
}

} // namespace

TEST(SimProgram, PtyServesFramesAcrossReopenAndSavesStateOnSigterm) {
    REQUIRE_PROGRAM();
    QTemporaryDir dir;
    const QString statePath = dir.filePath("out.json");
    QProcess sim;
    sim.start(program(), {"--model", "KR", "--pty", "--save-state", statePath});
    const QString device = firstLine(sim);
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();

    int fd = openPort(device);
    ASSERT_GE(fd, 0);
    const Parsed probe = exchange(fd, "RC,R,");
    EXPECT_TRUE(probe.valid);
    EXPECT_EQ(probe.fields, (QByteArrayList{"17-SERIES", "KR"}));
    ::close(fd);

    // A host closes and opens the port again, as after a power-off.
    fd = openPort(device);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "XZ,W," + QByteArray("FIELD TEAM").leftJustified(16, ' ')).status, ACK);
    ::close(fd);

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    QFile saved(statePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject state = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_EQ(state.value("model").toString(), "KR");
    EXPECT_EQ(state.value("UserID").toString(), "FIELD TEAM");
}

TEST(SimProgram, TcpServesOnLoopbackAndExitsWhenThePortVanishes) {
    REQUIRE_PROGRAM();
    QTemporaryDir dir;
    const QString statePath = dir.filePath("in.json");
    QFile in(statePath);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(R"({"model": "KN", "UserID": "FROM FILE"})");
    in.close();

    QProcess sim;
    sim.start(program(), {"--state", statePath, "--tcp", "0", "--vanish-after", "1"});
    const QString endpoint = firstLine(sim);
    ASSERT_TRUE(endpoint.startsWith("127.0.0.1:")) << endpoint.toStdString();
    const quint16 port = endpoint.section(':', 1).toUShort();
    ASSERT_GT(port, 0);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(frame("XZ,R,"));
    QByteArray reply;
    while (!reply.endsWith(EOT) && socket.waitForReadyRead(3000))
        reply += socket.readAll();
    EXPECT_EQ(parse(reply).fields.value(0), QByteArray("FROM FILE").leftJustified(16, ' '));
    ASSERT_TRUE(sim.waitForFinished(5000)); // the port went away after the first reply
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(SimProgram, HelpDocumentsEveryOptionAndBadOptionsFailClearly) {
    REQUIRE_PROGRAM();
    QProcess help;
    help.start(program(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromLatin1(help.readAllStandardOutput());
    for (const char* option : {"--model",
                               "--gas",
                               "--pty",
                               "--tcp",
                               "--state",
                               "--save-state",
                               "--baud",
                               "--turnaround",
                               "--silence-after",
                               "--nak-every",
                               "--nak-named",
                               "--nak",
                               "--line-end",
                               "--garbage-rate",
                               "--seed",
                               "--split",
                               "--drop",
                               "--bad-check",
                               "--bad-check-every",
                               "--vanish-after",
                               "--wake-after",
                               "--zero-sub",
                               "--confirm-nak",
                               "--zero-result",
                               "--span-result",
                               "--alarm-echo",
                               "--reading-text",
                               "--trace"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;

    const QStringList bad[] = {
        {"--model", "KX"},
        {"--bogus"},
        {},
        {"--model", "KM", "--baud", "fast"},
        {"--model", "KM", "--pty", "--tcp", "0"},
        {"--model", "KM", "--garbage-rate", "2"},
        {"--model", "KM", "--drop", "X"},
        {"--model", "KM", "--gas", "H2S"},
        {"--model", "KR", "--tcp", "70000"},
        {"--state", "/nonexistent/state.json"},
        {"--model", "KM", "--alarm-echo", "loud"},
        {"--model", "KM", "--reading-text", "A,B"},
        {"--model", "KM", "--reading-text", "OVER:x"},
    };
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(program(), args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().startsWith("km17sim: ")) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}
